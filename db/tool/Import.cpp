/*
 * Parses the command line of the import and export commands, moves CSV data in or out of the
 * database and turns the outcome into an exit code. RunCsvCommand does the parsing and hands the
 * parser and the URL to Import or Export. Both check their own options before they open the
 * database, so a usage fault returns 2 with the database untouched. Both then apply pending
 * migrations, run the transfer with a progress bar on standard error and print the result.
 * Exceptions thrown on the way end in RunCsvCommand, which reports them and returns 1.
 */
#include "Import.h"

#include <unistd.h>

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLocale>
#include <QSqlDatabase>
#include <cstdio>
#include <exception>

#include "core/Database.h"
#include "schema/CsvImport.h"
#include "schema/Migrations.h"

#include "Output.h"

namespace {

// Built on first use and then shared, so the counts and times printed here use the same separators
// whatever the machine's locale.
const QLocale& PtBr() {
    static const QLocale l(QLocale::Portuguese, QLocale::Brazil);
    return l;
}

// "12.345 linhas em 1,2 s (10.287 linhas/s)"
QString Rate(qint64 rows, double seconds) {
    // The rate comes from the unrounded time and is truncated: 12345 rows in 1.2 s give 10287.5,
    // shown as 10.287. A time of zero would divide by zero, so the row count itself stands in for
    // the rate.
    const qint64 perSecond = seconds > 0 ? static_cast<qint64>(rows / seconds) : rows;
    return QStringLiteral("%1 linhas em %2 s (%3 linhas/s)")
        .arg(PtBr().toString(rows), PtBr().toString(seconds, 'f', 1), PtBr().toString(perSecond));
}

// A bar on standard error, only when it is a terminal and the work has lasted half a second,
// redrawn at most ten times a second.
class Progress {
  public:
    // Keeps the pointer, not a copy, so `what` must outlive the bar; the callers pass literals.
    // The clock starts here, after the migrations have run, so their time does not count towards
    // the half second.
    explicit Progress(const char* what) : what_(what), tty_(isatty(fileno(stderr)) == 1) {
        timer_.start();
    }
    // Also runs when the transfer throws: unwinding erases the bar before RunCsvCommand's handler
    // prints the error, which would otherwise land on the bar's line.
    ~Progress() { Done(); }
    // Meant to be called as often as the work likes. The last call (done >= total) skips the 100
    // ms limit so that the bar can reach 100%, but not the half-second one. A total of zero or
    // less draws nothing, which also protects the divisions below.
    void operator()(qint64 done, qint64 total) {
        // only for work that lasts: a small file draws no bar
        if (!tty_ || total <= 0 || timer_.elapsed() < 500 ||
            (timer_.elapsed() < last_ + 100 && done < total))
            return;
        last_ = timer_.elapsed();
        const int width = 30;
        // Multiplies before dividing, since done / total alone would be 0 in integers until the
        // end: 500 of 2000 gives 30 * 500 / 2000 = 7 marks and 25%. The min keeps `filled` within
        // the width, so the count of dots cannot go negative when done exceeds total.
        const int filled = static_cast<int>(width * std::min(done, total) / total);
        std::fprintf(stderr, "\r%s [%s%s] %3d%%", what_, QByteArray(filled, '#').constData(),
                     QByteArray(width - filled, '.').constData(),
                     static_cast<int>(100 * std::min(done, total) / total));
        std::fflush(stderr);
        drawn_ = true;
    }
    void Done() {
        // Returns to the start of the line and erases to its end. Clearing drawn_ makes a second
        // call do nothing, so calling Done and then letting the destructor run is fine.
        if (drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

  private:
    const char* what_;
    bool tty_;
    bool drawn_ = false;
    QElapsedTimer timer_;
    // Far enough below zero that the 100 ms limit cannot hold back the first drawing.
    qint64 last_ = -1000;
};

int Import(const QCommandLineParser& p, const QString& url) {
    const QStringList from = p.values(QStringLiteral("from"));
    const QStringList tables = p.values(QStringLiteral("table"));
    // Files and tables are paired by position, the first --from with the first --table and so on,
    // so the two lists must be equally long: two files with one table are refused.
    if (from.isEmpty() || from.size() != tables.size()) {
        Err(QStringLiteral("import precisa de um --table NOME para cada --from ARQUIVO.csv."));
        return 2;
    }
    TImportOptions o;
    // Left out or "auto", the option changes nothing and TImportOptions keeps its default.
    const QString enc = p.value(QStringLiteral("encoding")).toLower();
    if (enc == u"utf-8" || enc == u"utf8")
        o.encoding = TCsvEncoding::Utf8;
    else if (enc == u"windows-1252" || enc == u"cp1252")
        o.encoding = TCsvEncoding::Windows1252;
    else if (!enc.isEmpty() && enc != u"auto") {
        Err(QStringLiteral("--encoding deve ser auto, utf-8 ou windows-1252."));
        return 2;
    }
    QList<TImportFile> files;
    // Every table name is checked before the database is opened, so one wrong name among several
    // files stops the whole import. Names are lowercased first, so "FILIAL" and "filial" are the
    // same.
    for (qsizetype i = 0; i < from.size(); ++i) {
        if (!CsvTableNames().contains(tables[i].toLower())) {
            Err(QStringLiteral("tabela desconhecida: %1 (as tabelas são: %2).")
                    .arg(tables[i], CsvTableNames().join(QStringLiteral(", "))));
            return 2;
        }
        files << TImportFile{from[i], tables[i].toLower()};
    }
    QSqlDatabase db = OpenDatabase(url, QStringLiteral("pagdb"));
    // The migrations commit on their own, so they stay applied even when the files are then
    // refused.
    ApplyMigrations(db);
    Progress bar("importando");
    // The callback holds `bar` by reference and `o` outlives it, so it must not be called after
    // ImportCsv has returned.
    o.progress = [&bar](qint64 done, qint64 total) { bar(done, total); };
    const TImportReport r = ImportCsv(db, files, o);
    bar.Done();
    if (!r.written) {
        for (const TImportProblem& e : r.problems) Err(e.Message());
        // `problems` may hold fewer entries than were counted: with 250 found and 100 listed, this
        // line reports the other 150.
        if (r.problemCount > r.problems.size())
            Err(QStringLiteral("… e mais %1 erro(s) não listado(s).")
                    .arg(PtBr().toString(r.problemCount - r.problems.size())));
        Err(QStringLiteral("%1 erro(s), %2 linha(s) recusada(s); nada foi gravado.")
                .arg(PtBr().toString(r.problemCount), PtBr().toString(r.refusedRows)));
        return 1;
    }
    for (const TImportCounts& c : r.tables)
        Out(QStringLiteral("%1 (%2): %3 linha(s): %4 incluída(s), %5 alterada(s), %6 sem "
                           "mudança.")
                .arg(c.file, c.table, PtBr().toString(c.rows), PtBr().toString(c.inserted),
                     PtBr().toString(c.updated), PtBr().toString(c.unchanged)));
    Out(Rate(r.rows, r.seconds) + u'.');
    return 0;
}

int Export(const QCommandLineParser& p, const QString& url) {
    const QString table = p.value(QStringLiteral("table")).toLower();
    const QString to = p.value(QStringLiteral("to"));
    // value() gives the last of repeated options, so the count is checked too: a second --table is
    // refused instead of silently replacing the first.
    if (table.isEmpty() || to.isEmpty() || p.values(QStringLiteral("table")).size() != 1) {
        Err(QStringLiteral("export precisa de --table NOME e --to ARQUIVO.csv."));
        return 2;
    }
    if (!CsvTableNames().contains(table)) {
        Err(QStringLiteral("tabela desconhecida: %1 (as tabelas são: %2).")
                .arg(table, CsvTableNames().join(QStringLiteral(", "))));
        return 2;
    }
    QSqlDatabase db = OpenDatabase(url, QStringLiteral("pagdb"));
    ApplyMigrations(db);
    Progress bar("exportando");
    const TExportReport r =
        ExportCsv(db, table, to, [&bar](qint64 done, qint64 total) { bar(done, total); });
    bar.Done();
    Out(QStringLiteral("%1 gravado: ").arg(to) + Rate(r.rows, r.seconds) + u'.');
    return 0;
}

}  // namespace

bool IsCsvCommand(const QString& command) {
    return command == u"import" || command == u"export";
}

int RunCsvCommand(const QStringList& arguments) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral(
            "Importa ou exporta os dados de uma empresa em arquivos CSV (';', 1.234,56, "
            "dd/mm/aaaa).\n"
            "  import  --from ARQUIVO.csv --table NOME [--from ... --table ...] --database URL\n"
            "          confere todas as linhas e grava todos os arquivos numa transação, ou nada\n"
            "  export  --table NOME --to ARQUIVO.csv --database URL\n"
            "Tabelas, na ordem em que uma cita a outra:\n  ") +
        CsvTableNames().mid(0, 6).join(QStringLiteral(", ")) + QStringLiteral(",\n  ") +
        CsvTableNames().mid(6).join(QStringLiteral(", ")));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("comando"), QStringLiteral("import ou export"));
    p.addOptions({
        {QStringLiteral("database"), QStringLiteral("sqlite:CAMINHO ou postgresql://..."),
         QStringLiteral("URL")},
        {QStringLiteral("from"), QStringLiteral("arquivo CSV a importar (repetível)"),
         QStringLiteral("ARQUIVO")},
        {QStringLiteral("table"),
         QStringLiteral("tabela do arquivo: ") + CsvTableNames().join(QStringLiteral(", ")),
         QStringLiteral("NOME")},
        {QStringLiteral("to"), QStringLiteral("arquivo CSV a criar (export)"),
         QStringLiteral("ARQUIVO")},
        {QStringLiteral("encoding"),
         QStringLiteral("codificação dos arquivos: auto (padrão: UTF-8 se for válido, senão "
                        "Windows-1252), utf-8 ou windows-1252"),
         QStringLiteral("COD")},
    });
    // parse() is used because process() would print Qt's own message and exit by itself; this way
    // the fault is worded here and returns 2. With no unknown option names, the fault is of
    // another kind, such as an option without its value.
    if (!p.parse(arguments)) {
        const QStringList unknown = p.unknownOptionNames();
        if (unknown.isEmpty())
            Err(QStringLiteral("argumentos inválidos: %1").arg(p.errorText()));
        else
            Err(QStringLiteral("opção desconhecida: --%1")
                    .arg(unknown.join(QStringLiteral(", --"))));
        return 2;
    }
    // showHelp ends the process, so nothing below runs. It comes before the other checks so that
    // --help works without a command or a database.
    if (p.isSet(QStringLiteral("help"))) p.showHelp(0);
    const QStringList args = p.positionalArguments();
    if (args.size() != 1 || !IsCsvCommand(args.first())) {
        Err(
            QStringLiteral("uso: pag-db import --from ARQUIVO.csv --table NOME --database URL\n"
                           "       pag-db export --table NOME --to ARQUIVO.csv --database URL"));
        return 2;
    }
    if (!p.isSet(QStringLiteral("database"))) {
        Err(QStringLiteral("falta --database URL."));
        return 2;
    }
    try {
        return args.first() == u"import" ? Import(p, p.value(QStringLiteral("database")))
                                         : Export(p, p.value(QStringLiteral("database")));
    } catch (const std::exception& e) {
        Err(QString::fromUtf8(e.what()));
        return 1;
    }
}
