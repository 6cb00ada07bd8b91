// pag-db: makes the schema, writes the demo data or the benchmark data; backs up, copies and
// administers a database.
//   pag-db init|demo|generate --database URL [--installments N]
//   pag-db operator|company|branch ... (RegistryCommands.h), admin (= operator admin)
//   pag-db unlock --database URL --operator OP
//   pag-db backup --database sqlite:PATH --to FILE
//   pag-db copy --from URL --to URL
//   pag-db import|export ... (Import.cpp)
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <cstdio>
#include <exception>

#include "RegistryCommands.h"
#include "core/Cli.h"
#include "core/Database.h"
#include "core/Values.h"
#include "schema/DemoData.h"
#include "schema/Generator.h"
#include "schema/LoginLock.h"
#include "schema/Maintenance.h"
#include "schema/Migrations.h"

#include "Import.h"  // import and export

#include "Output.h"

namespace {

// Copies one whole database into another and prints the row count of each table and the two
// apportionment totals. Errors are left to the caller as exceptions, so reaching the end means
// success.
int Copy(const QString& from, const QString& to) {
    // Qt keeps its connections by name, so two databases open at the same time need two different
    // names.
    QSqlDatabase source = OpenDatabase(from, QStringLiteral("pagdb-from"));
    QSqlDatabase target = OpenDatabase(to, QStringLiteral("pagdb-to"));
    const TCopyReport r = CopyDatabase(source, target);
    // The negative width pads the table name on the right to 14 characters, and the positive one
    // pads the count on the left to 9, which makes two aligned columns.
    for (const TTableCount& t : r.tables)
        Out(QStringLiteral("  %1 %2").arg(t.table, -14).arg(t.rows, 9));
    // The addresses are printed in redacted form because a PostgreSQL URL can carry a password.
    Out(QStringLiteral("%1 linha(s) copiada(s) de %2 para %3; contagens conferidas; rateio por "
                       "centro de custo %4, por cliente %5.")
            .arg(r.rows)
            .arg(RedactDatabaseUrl(from), RedactDatabaseUrl(to))
            .arg(FormatFloat(QStringLiteral("#,##0.00"), r.costCentreTotal),
                 FormatFloat(QStringLiteral("#,##0.00"), r.clientTotal)));
    return 0;
}

// Serves init, demo and generate. All three bring the schema up to date and report its version;
// init stops there, and the other two go on to write data.
int Run(const QString& command, const QString& url, qint64 installments) {
    QSqlDatabase db = OpenDatabase(url, QStringLiteral("pagdb"));
    const int applied = ApplyMigrations(db);
    Out(QStringLiteral("Esquema na versão %1 (%2 migração(ões) aplicada(s)).")
            .arg(SchemaVersion(db))
            .arg(applied));
    // The password comes only from the environment: never from the command line, never built
    // in, and it is stored only as a hash.
    const QString password = qEnvironmentVariable("PAG_PASSWORD");
    // Init needs no password and passes this test. A variable that is unset and one that is empty
    // look the same here, and both are refused. The migrations have been applied by this time, so
    // the schema is up to date even when the command ends with code 2.
    if ((command == u"demo" || command == u"generate") && password.isEmpty()) {
        Err(
            QStringLiteral("defina a senha dos operadores na variável de ambiente PAG_PASSWORD "
                           "(ela não é aceita na linha de comando)."));
        return 2;
    }
    if (command == u"demo") {
        WriteDemoData(db, password);
        Out(
            QStringLiteral("Dados de demonstração gravados (operadores DEMO e RESTRITO com a "
                           "senha de PAG_PASSWORD)."));
    } else if (command == u"generate") {
        // The current date is passed in from here, as is a callback that shows the progress.
        const TGenerateResult r = GenerateBenchmarkData(
            db, installments, QDate::currentDate(),
            [](qint64 done) {
                // The carriage return makes each count overwrite the one before. Progress goes to
                // stderr, so it does not mix with a summary redirected from standard output.
                std::fprintf(stderr, "\r%lld parcelas", static_cast<long long>(done));
            },
            password);
        // Ends the progress line, which has no line break of its own, before the summary is
        // printed.
        std::fputs("\n", stderr);
        // The rate is cut to a whole number: 1000000 instalments in 40 s give 25000 per second. A
        // measured time of zero gives 0 and avoids the division.
        Out(QStringLiteral("%1 parcelas em %2 documentos, %3 linhas de rateio, em %4 s (%5 "
                           "parcelas/s).")
                .arg(r.installments)
                .arg(r.documents)
                .arg(r.costCentreLines)
                .arg(r.seconds, 0, 'f', 1)
                .arg(r.seconds > 0 ? static_cast<qint64>(r.installments / r.seconds) : 0));
    }
    return 0;
}

}  // namespace

// Commands with a parser of their own are picked out first, and the rest are parsed here. Import
// and export are recognised only as the first argument, while the registry commands are found
// behind options too.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pag-db"));
    // Qt's own texts (the option parser's among them) in Portuguese for every command
    cli::InstallPortuguese();
    // import and export have options of their own
    if (argc > 1 && IsCsvCommand(QString::fromLocal8Bit(argv[1])))
        return RunCsvCommand(QCoreApplication::arguments());
    // Has to come before the parser below, which does not know options such as --name or --company
    // and would reject them.
    if (IsRegistryCommand(QCoreApplication::arguments()))
        return RunRegistryCommand(QCoreApplication::arguments());
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Banco de dados do controle de rateio das contas a pagar.\n"
                       "  init      aplica as migrações do esquema\n"
                       "  demo      aplica as migrações e grava os dados de demonstração\n"
                       "            (senha dos operadores em PAG_PASSWORD)\n"
                       "  generate  aplica as migrações e grava dados para benchmarks\n"
                       "            (senha dos operadores em PAG_PASSWORD)\n"
                       "  operator  operadores: add, passwd, list, relate, admin, deactivate\n"
                       "  company   empresas: add, list;  branch  filiais: add, list\n"
                       "            (pag-db operator --help)\n"
                       "  admin     o mesmo que operator admin\n"
                       "  unlock    desbloqueia o login de um operador (--operator OP)\n"
                       "  backup    cópia de segurança consistente de um banco SQLite em uso\n"
                       "            (--database sqlite:CAMINHO --to ARQUIVO)\n"
                       "  copy      copia um banco inteiro para outro, vazio, de SQLite para\n"
                       "            PostgreSQL ou de volta (--from URL --to URL), e confere\n"
                       "  import    carrega arquivos CSV de uma empresa (pag-db import --help)\n"
                       "  export    grava uma tabela num arquivo CSV (pag-db export --help)"));
    p.addHelpOption();
    p.addPositionalArgument(
        QStringLiteral("comando"),
        QStringLiteral("init, demo, generate, operator, company, branch, admin, "
                       "unlock, backup ou copy"));
    const QCommandLineOption dbOpt(QStringLiteral("database"),
                                   QStringLiteral("sqlite:CAMINHO ou postgresql://..."),
                                   QStringLiteral("URL"));
    // The default value lets the number check further down pass when the option is not given.
    const QCommandLineOption nOpt(QStringLiteral("installments"),
                                  QStringLiteral("parcelas a gerar (padrão 1000000)"),
                                  QStringLiteral("N"), QStringLiteral("1000000"));
    const QCommandLineOption opOpt(QStringLiteral("operator"), QStringLiteral("operador (unlock)"),
                                   QStringLiteral("OP"));
    const QCommandLineOption fromOpt(
        QStringLiteral("from"), QStringLiteral("banco de origem (copy)"), QStringLiteral("URL"));
    const QCommandLineOption toOpt(
        QStringLiteral("to"),
        QStringLiteral("arquivo da cópia (backup) ou banco de destino (copy)"),
        QStringLiteral("DESTINO"));
    p.addOption(dbOpt);
    p.addOption(nOpt);
    p.addOptions({opOpt, fromOpt, toOpt});
    // A failed parse returns the usage code with a pointer to the help. Whoever tries --password
    // is also told where the password is read from.
    if (!p.parse(QCoreApplication::arguments())) {
        Err(cli::ParseErrorText(p) +
            (p.unknownOptionNames().contains(QStringLiteral("password"))
                 ? QStringLiteral(" (a senha vem só da variável PAG_PASSWORD)")
                 : QString()) +
            QStringLiteral(". ") + cli::SeeHelp(QStringLiteral("pag-db")));
        return cli::kUsage;
    }
    // addHelpOption defines both --help and --help-all. Either one ends the process here, before a
    // command is demanded.
    if (p.isSet(QStringLiteral("help")) || p.isSet(QStringLiteral("help-all"))) p.showHelp(0);
    const QStringList args = p.positionalArguments();
    const QString command = args.value(0);
    static const QStringList commands{QStringLiteral("init"),     QStringLiteral("demo"),
                                      QStringLiteral("generate"), QStringLiteral("unlock"),
                                      QStringLiteral("backup"),   QStringLiteral("copy")};
    // Exactly one word is accepted, so "init demo" is refused, as is an empty command line, for
    // which value(0) gives an empty string. The registry commands and the CSV commands are absent
    // from the list because they have returned by now.
    if (args.size() != 1 || !commands.contains(command)) {
        Err(
            QStringLiteral("uso: pag-db init|demo|generate --database URL [--installments N]\n"
                           "       pag-db operator|company|branch ... (pag-db operator --help)\n"
                           "       pag-db unlock --database URL --operator OP\n"
                           "       pag-db backup --database sqlite:CAMINHO --to ARQUIVO\n"
                           "       pag-db copy --from URL --to URL\n"
                           "       pag-db import|export --help"));
        return 2;
    }
    // Handled ahead of the --database test, as copy names its two databases with --from and --to.
    if (command == u"copy") {
        if (!p.isSet(fromOpt) || !p.isSet(toOpt)) {
            Err(cli::MissingOption(QStringLiteral("--from URL e --to URL")));
            return 2;
        }
        try {
            return Copy(p.value(fromOpt), p.value(toOpt));
        } catch (const std::exception& e) {
            Err(QString::fromUtf8(e.what()));
            return 1;
        }
    }
    if (!p.isSet(dbOpt)) {
        Err(cli::MissingOption(QStringLiteral("--database URL")));
        return 2;
    }
    bool ok = false;
    // The number is checked for every command that gets this far, even those that do not use it.
    // Text such as "1e6" is not an integer for toLongLong, so ok is false; zero and negative
    // numbers are refused as well.
    const qint64 n = p.value(nOpt).toLongLong(&ok);
    if (!ok || n <= 0) {
        Err(QStringLiteral("--installments deve ser um número inteiro positivo."));
        return 2;
    }
    try {
        // Backup works from the URL and the file name and returns without reaching ApplyMigrations
        // in this function.
        if (command == u"backup") {
            if (!p.isSet(toOpt)) {
                Err(cli::MissingOption(QStringLiteral("--to ARQUIVO")));
                return 2;
            }
            BackupSqlite(p.value(dbOpt), p.value(toOpt));
            Out(QStringLiteral("Cópia de segurança gravada em %1 (integridade conferida).")
                    .arg(p.value(toOpt)));
            return 0;
        }
        if (command == u"unlock") {
            if (!p.isSet(opOpt)) {
                Err(cli::MissingOption(QStringLiteral("--operator OP")));
                return 2;
            }
            // The schema is brought up to date first, so that UnlockOperator works on the current
            // tables.
            QSqlDatabase db = OpenDatabase(p.value(dbOpt), QStringLiteral("pagdb"));
            ApplyMigrations(db);
            const QString op = p.value(opOpt);
            // Every case returns, so unlock does not reach Run below; a new result value needs a
            // case that returns too. An operator who was not locked counts as success, and only an
            // unknown one gives code 1.
            switch (UnlockOperator(db, op, QDateTime::currentSecsSinceEpoch())) {
                case TUnlockResult::UnknownOperator:
                    Err(cli::UnknownOperator(op));
                    return 1;
                case TUnlockResult::Unlocked:
                    Out(QStringLiteral("Operador %1 desbloqueado.").arg(op));
                    return 0;
                case TUnlockResult::NotLocked:
                    Out(QStringLiteral("Operador %1 não estava bloqueado; falhas de login "
                                       "esquecidas.")
                            .arg(op));
                    return 0;
            }
        }
        // What is left at this point is init, demo or generate.
        return Run(command, p.value(dbOpt), n);
    } catch (const std::exception& e) {
        // Failures of backup, unlock and Run end up here with code 1; the usage errors among them
        // return 2 directly and do not throw.
        Err(QString::fromUtf8(e.what()));
        return 1;
    }
}
