/*
 * Builds the host's options from an INI file and the command line. ReadHostOptions writes straight
 * into `out`, file values first and switches over them, and then checks that a database, a server
 * port and an operator came out of the two. The two parsers fill their output on success alone, so
 * a rejected text leaves the earlier value in place. Problems come back as text for the caller to
 * show.
 */
#include "HostOptions.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>

// Collects into a local list and hands it over at the end. "a:1,b:2" gives two entries in that
// order; "a:1,a:1" is refused as a repeat.
bool ParseServerList(const QString& text, QList<TServerAddress>& out) {
    QList<TServerAddress> list;
    for (const QString& part : text.split(QLatin1Char(','))) {
        TServerAddress a;
        if (!ParseServerAddress(part, a.host, a.port) || list.contains(a)) return false;
        list << a;
    }
    out = list;
    return true;
}

// Needs exactly four parts, so a document number with a comma in it is refused. "1,
// 20,55,2024-03-31" gives the strings "1", "20" and "55" and a QDate; the first three are trimmed
// but may be empty.
bool ParseExternalFilter(const QString& text, QVariantList& out) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return false;
    const QDate due = QDate::fromString(parts.at(3).trimmed(), Qt::ISODate);
    if (!due.isValid()) return false;
    out = QVariantList{parts.at(0).trimmed(), parts.at(1).trimmed(), parts.at(2).trimmed(),
                       QVariant(due)};
    return true;
}

bool ReadHostOptions(const QStringList& arguments, THostOptions& out, QString& error) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Aplicação hospedeira do módulo de rateio de contas a pagar."));
    p.addHelpOption();
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("Banco de dados (sqlite:ARQUIVO ou postgresql://...)."),
        QStringLiteral("URL"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Servidor de aplicação; vários, separados por "
                                                   "vírgula, são usados em rodízio."),
                                    QStringLiteral("HOST:PORTA[,HOST:PORTA...]"));
    const QCommandLineOption company(QStringLiteral("company"), QStringLiteral("Empresa."),
                                     QStringLiteral("C"));
    const QCommandLineOption branch(QStringLiteral("branch"), QStringLiteral("Filial."),
                                    QStringLiteral("B"));
    const QCommandLineOption oper(QStringLiteral("operator"), QStringLiteral("Operador."),
                                  QStringLiteral("OP"));
    const QCommandLineOption filter(
        QStringLiteral("filter"),
        QStringLiteral("Filtro externo: empresa,fornecedor,documento,AAAA-MM-DD."),
        QStringLiteral("C,S,D,DATA"));
    const QCommandLineOption shot(QStringLiteral("screenshot"),
                                  QStringLiteral("Grava a tela aberta em PNG e termina."),
                                  QStringLiteral("ARQUIVO"));
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("Arquivo de configuração (INI)."),
                                      QStringLiteral("ARQUIVO"));
    const QCommandLineOption script(
        QStringLiteral("script"),
        QStringLiteral("Executa as ações do roteiro na tela aberta e termina."),
        QStringLiteral("ARQUIVO"));
    p.addOptions({database, server, company, branch, oper, filter, shot, settings, script});
    // parse() returns on an error where process() would end the program, so the message reaches
    // the caller; help then has to be handled by hand below.
    if (!p.parse(arguments)) {
        error = p.errorText();
        return false;
    }
    // Help also returns false, with the help text in `error`, so the caller stops before opening
    // anything.
    if (p.isSet(QStringLiteral("help"))) {
        error = p.helpText();
        return false;
    }
    if (!p.positionalArguments().isEmpty()) {
        error = QStringLiteral("Argumento inesperado: %1").arg(p.positionalArguments().first());
        return false;
    }

    // settings file first; the command line wins. A password is never read from it.
    if (p.isSet(settings)) {
        const QString file = p.value(settings);
        // QSettings does not complain about a missing file, it just yields defaults, so the check
        // is made here.
        if (!QFileInfo::exists(file)) {
            error = QStringLiteral("Arquivo de configuração não encontrado: %1").arg(file);
            return false;
        }
        QSettings ini(file, QSettings::IniFormat);
        // The current value is passed as the default, so a key absent from the file leaves the
        // option as it was.
        out.database = ini.value(QStringLiteral("database"), out.database).toString();
        // QSettings reads an unquoted "a:1,b:2" as a list
        if (ini.contains(QStringLiteral("server")) &&
            !ParseServerList(ini.value(QStringLiteral("server")).toStringList().join(u','),
                             out.servers)) {
            error = QStringLiteral("Endereço do servidor inválido no arquivo de configuração.");
            return false;
        }
        out.company = ini.value(QStringLiteral("company"), out.company).toString();
        out.branch = ini.value(QStringLiteral("branch"), out.branch).toString();
        out.operatorCode = ini.value(QStringLiteral("operator"), out.operatorCode).toString();
        // A text that is not a number becomes 0 here, which the last check turns into 30000.
        out.timeoutMs = ini.value(QStringLiteral("timeout"), out.timeoutMs).toInt();
        out.tls = ini.value(QStringLiteral("tls"), out.tls).toBool();
        out.tlsCaFile = ini.value(QStringLiteral("tlsCaFile"), out.tlsCaFile).toString();
    }
    if (p.isSet(database)) out.database = p.value(database);
    // A list on the command line replaces the file's list as a whole: a:1,b:2 in the file and
    // --server c:3 leave c:3 alone.
    if (p.isSet(server) && !ParseServerList(p.value(server), out.servers)) {
        error = QStringLiteral(
                    "Endereço do servidor inválido: %1 (use HOST:PORTA ou "
                    "HOST:PORTA,HOST:PORTA...).")
                    .arg(p.value(server));
        return false;
    }
    // Copies the first server into the single host and port fields, after both sources have had
    // their say. With no server given the port keeps its starting value, normally 0, and is
    // refused below.
    if (!out.servers.isEmpty()) {
        out.serverHost = out.servers.first().host;
        out.serverPort = out.servers.first().port;
    }
    if (p.isSet(company)) out.company = p.value(company);
    if (p.isSet(branch)) out.branch = p.value(branch);
    if (p.isSet(oper)) out.operatorCode = p.value(oper);
    if (p.isSet(shot)) out.screenshot = p.value(shot);
    if (p.isSet(script)) out.script = p.value(script);
    // The filter stays unset when the switch is absent, so "no filter" can be told from a filter
    // with empty parts.
    if (p.isSet(filter)) {
        QVariantList f;
        if (!ParseExternalFilter(p.value(filter), f)) {
            error =
                QStringLiteral(
                    "Filtro externo inválido: %1 (use EMPRESA,FORNECEDOR,DOCUMENTO,AAAA-MM-DD).")
                    .arg(p.value(filter));
            return false;
        }
        out.filter = f;
    }

    // The checks come after the merge, so each required value may come from either source. Company
    // and branch are not checked and may stay empty.
    if (out.database.isEmpty()) {
        error = QStringLiteral("Informe o banco de dados (--database URL).");
        return false;
    }
    if (out.serverPort <= 0) {
        error = QStringLiteral("Informe o servidor de aplicação (--server HOST:PORTA).");
        return false;
    }
    if (out.operatorCode.isEmpty()) {
        error = QStringLiteral("Informe o operador (--operator OP).");
        return false;
    }
    // Zero, negative or unreadable timeouts fall back to the default.
    if (out.timeoutMs <= 0) out.timeoutMs = 30000;
    return true;
}
