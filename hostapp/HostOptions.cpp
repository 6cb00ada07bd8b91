/*
 * Gathers the host program's start options from layers, each replacing what the one before gave:
 * the system's host.conf, the user's, the --settings file and last the command line.
 * ReadHostOptions does the merging and checks the syntax, but does not demand that an option be
 * given. MissingHostOptions then names the gaps by their host.conf keys, and those same keys drive
 * MissingHostOptionsText, which words them for the user, and RememberHostOptions, which saves the
 * values to the user's file.
 */
#include "HostOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include "core/Cli.h"

#ifndef PAG_SYSCONFDIR
// Must stay a string literal, because it is joined to the rest of the path at compile time.
#define PAG_SYSCONFDIR "/etc"
#endif

namespace {

// One layer: the keys present in the file replace what the layers before gave.
bool ReadFile(const QString& file, THostOptions& out, QString& error) {
    // QSettings reports no error for a file that does not exist, so ReadHostOptions checks for
    // existence before calling this.
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        error = QStringLiteral("arquivo de configuração inválido: %1").arg(file);
        return false;
    }
    // The current value is passed as the default, which is how a key absent from this file keeps
    // the earlier layer's value.
    out.database = ini.value(QStringLiteral("database"), out.database).toString();
    // QSettings reads an unquoted "a:1,b:2" as a list
    if (ini.contains(QStringLiteral("server")) &&
        !ParseServerList(ini.value(QStringLiteral("server")).toStringList().join(u','),
                         out.servers)) {
        error = QStringLiteral(
                    "endereço do servidor inválido em %1: %2 (use HOST:PORTA ou "
                    "HOST:PORTA,HOST:PORTA...).")
                    .arg(file, ini.value(QStringLiteral("server")).toStringList().join(u','));
        return false;
    }
    out.company = ini.value(QStringLiteral("company"), out.company).toString();
    out.branch = ini.value(QStringLiteral("branch"), out.branch).toString();
    out.operatorCode = ini.value(QStringLiteral("operator"), out.operatorCode).toString();
    // A text that is not a number becomes 0 here, and ReadHostOptions later turns that into the
    // default wait.
    out.timeoutMs = ini.value(QStringLiteral("timeout"), out.timeoutMs).toInt();
    out.tls = ini.value(QStringLiteral("tls"), out.tls).toBool();
    out.tlsCaFile = ini.value(QStringLiteral("tlsCaFile"), out.tlsCaFile).toString();
    return true;
}

}  // namespace

THostConfigFiles DefaultHostConfigFiles() {
    THostConfigFiles f;
    // A variable that is set but empty gives an empty path, which ReadHostOptions skips: that
    // switches the system layer off.
    f.system = qEnvironmentVariableIsSet("PAG_HOST_SYSTEM_CONF")
                   ? qEnvironmentVariable("PAG_HOST_SYSTEM_CONF")
                   : QStringLiteral(PAG_SYSCONFDIR "/pag20000/host.conf");
    f.user = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                 .filePath(QStringLiteral("pag20000/host.conf"));
    return f;
}

// Reads "a:1, b:2" into two addresses, ignoring blanks around each. One bad or repeated address
// refuses the whole text. The list is built aside, so `out` keeps its old servers on failure.
bool ParseServerList(const QString& text, QList<TServerAddress>& out) {
    QList<TServerAddress> list;
    for (const QString& part : text.split(QLatin1Char(','))) {
        TServerAddress a;
        if (!ParseServerAddress(part.trimmed(), a.host, a.port) || list.contains(a)) return false;
        list << a;
    }
    out = list;
    return true;
}

// Joins the servers back into the comma form. A host with a colon in it, as in IPv6, gets brackets
// to keep it apart from the port: ::1 with port 80 gives "[::1]:80".
QString FormatServerList(const QList<TServerAddress>& servers) {
    QStringList parts;
    for (const TServerAddress& a : servers)
        parts << (a.host.contains(u':') ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2"))
                     .arg(a.host)
                     .arg(a.port);
    return parts.join(u',');
}

// Expects exactly four parts, so a comma inside a value makes the filter invalid. The first three
// stay texts and may be empty; the fourth must be a real ISO date, so 30 February fails. `out`
// changes only on success.
bool ParseExternalFilter(const QString& text, QVariantList& out) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return false;
    const QDate due = QDate::fromString(parts.at(3).trimmed(), Qt::ISODate);
    if (!due.isValid()) return false;
    out = QVariantList{parts.at(0).trimmed(), parts.at(1).trimmed(), parts.at(2).trimmed(),
                       QVariant(due)};
    return true;
}

// `text` receives the help or the error message and is left alone on Ok. After UsageError `out`
// may already hold values from the layers read before the failure, so use it only when the result
// is Ok.
THostRead ReadHostOptions(const QStringList& arguments, const THostConfigFiles& files,
                          THostOptions& out, QString& text) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Aplicação hospedeira do módulo de rateio de contas a pagar.\n"
                       "Lê /etc/pag20000/host.conf e depois ~/.config/pag20000/host.conf "
                       "(server, database,\ncompany, branch, operator); a linha de comando "
                       "prevalece. O que faltar é pedido\nnuma janela e lembrado no arquivo "
                       "do usuário; a senha é pedida ao entrar e nunca é\ngravada.\n"
                       "Códigos de saída: 0 terminou bem, 1 falhou, 2 erro de uso."));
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
                                     QStringLiteral("EMPRESA"));
    const QCommandLineOption branch(QStringLiteral("branch"), QStringLiteral("Filial."),
                                    QStringLiteral("FILIAL"));
    const QCommandLineOption oper(QStringLiteral("operator"), QStringLiteral("Operador."),
                                  QStringLiteral("OP"));
    const QCommandLineOption filter(
        QStringLiteral("filter"),
        QStringLiteral("Filtro externo: empresa,fornecedor,documento,AAAA-MM-DD."),
        QStringLiteral("E,F,D,DATA"));
    const QCommandLineOption shot(QStringLiteral("screenshot"),
                                  QStringLiteral("Grava a tela aberta em PNG e termina."),
                                  QStringLiteral("ARQUIVO"));
    const QCommandLineOption settings(
        QStringLiteral("settings"),
        QStringLiteral("Mais um arquivo de configuração (INI), lido depois dos host.conf."),
        QStringLiteral("ARQUIVO"));
    const QCommandLineOption script(
        QStringLiteral("script"),
        QStringLiteral("Executa as ações do roteiro na tela aberta e termina."),
        QStringLiteral("ARQUIVO"));
    p.addOptions({database, server, company, branch, oper, filter, shot, settings, script});
    // parse, unlike process, neither prints nor ends the program; that is why errors and the help
    // options are handled by hand below.
    if (!p.parse(arguments)) {
        text = cli::ParseErrorText(p) + QStringLiteral(". ") +
               cli::SeeHelp(QStringLiteral("pag-host"));
        return THostRead::UsageError;
    }
    // Answered before the files are read, so a broken host.conf does not keep the help from
    // showing.
    if (p.isSet(QStringLiteral("help")) || p.isSet(QStringLiteral("help-all"))) {
        text = p.helpText();
        return THostRead::Help;
    }
    if (!p.positionalArguments().isEmpty()) {
        text = cli::UnexpectedArgument(p.positionalArguments().first());
        return THostRead::UsageError;
    }

    // the system's file, the user's, --settings, then the command line. A password is never
    // read from a file.
    QStringList layers;
    // The order in this list is the precedence: a later file overrides an earlier one. Either file
    // may be absent without error.
    for (const QString& f : {files.system, files.user})
        if (!f.isEmpty() && QFileInfo::exists(f)) layers << f;
    if (p.isSet(settings)) {
        const QString file = p.value(settings);
        // A file named by the user must exist, unlike the two default ones.
        if (!QFileInfo::exists(file)) {
            text = QStringLiteral("arquivo de configuração não encontrado: %1").arg(file);
            return THostRead::UsageError;
        }
        layers << file;
    }
    for (const QString& f : layers)
        if (!ReadFile(f, out, text)) return THostRead::UsageError;

    // isSet, not a test for empty text, decides: "--company=" replaces the file's company with an
    // empty one, which MissingHostOptions then reports.
    if (p.isSet(database)) out.database = p.value(database);
    if (p.isSet(server) && !ParseServerList(p.value(server), out.servers)) {
        text = QStringLiteral(
                   "endereço do servidor inválido: %1 (use HOST:PORTA ou "
                   "HOST:PORTA,HOST:PORTA...).")
                   .arg(p.value(server));
        return THostRead::UsageError;
    }
    // serverHost and serverPort repeat the first server. They are set after the last layer that
    // can change the list, or they could name a server that a later layer replaced.
    if (!out.servers.isEmpty()) {
        out.serverHost = out.servers.first().host;
        out.serverPort = out.servers.first().port;
    }
    if (p.isSet(company)) out.company = p.value(company);
    if (p.isSet(branch)) out.branch = p.value(branch);
    if (p.isSet(oper)) out.operatorCode = p.value(oper);
    // The screenshot, the script and the filter come from the command line alone; ReadFile has no
    // keys for them.
    if (p.isSet(shot)) out.screenshot = p.value(shot);
    if (p.isSet(script)) out.script = p.value(script);
    if (p.isSet(filter)) {
        QVariantList f;
        if (!ParseExternalFilter(p.value(filter), f)) {
            text = QStringLiteral(
                       "filtro externo inválido: %1 (use EMPRESA,FORNECEDOR,DOCUMENTO,"
                       "AAAA-MM-DD).")
                       .arg(p.value(filter));
            return THostRead::UsageError;
        }
        out.filter = f;
    }
    // Covers zero, negative and unreadable timeouts from the files; there is no command line
    // option for it.
    if (out.timeoutMs <= 0) out.timeoutMs = 30000;
    return THostRead::Ok;
}

// Returns host.conf keys in a fixed order, empty when nothing is missing. A value of blanks alone
// counts as missing. The server test also looks at serverPort, so code that fills `servers` by
// itself must set that too.
QStringList MissingHostOptions(const THostOptions& o) {
    QStringList keys;
    if (o.servers.isEmpty() || o.serverPort <= 0) keys << QStringLiteral("server");
    if (o.database.trimmed().isEmpty()) keys << QStringLiteral("database");
    if (o.company.trimmed().isEmpty()) keys << QStringLiteral("company");
    if (o.branch.trimmed().isEmpty()) keys << QStringLiteral("branch");
    if (o.operatorCode.trimmed().isEmpty()) keys << QStringLiteral("operator");
    return keys;
}

QString MissingHostOptionsText(const QStringList& keys) {
    static const QHash<QString, QString> option{
        {QStringLiteral("server"), QStringLiteral("--server HOST:PORTA")},
        {QStringLiteral("database"), QStringLiteral("--database URL")},
        {QStringLiteral("company"), QStringLiteral("--company EMPRESA")},
        {QStringLiteral("branch"), QStringLiteral("--branch FILIAL")},
        {QStringLiteral("operator"), QStringLiteral("--operator OP")}};
    QStringList shown;
    // A key without an entry in the table is shown as it is.
    for (const QString& k : keys) shown << option.value(k, k);
    QString text = cli::MissingOption(shown.join(QStringLiteral(", ")));
    // Drops the last character, as the sentence goes on with the host.conf keys and gets its full
    // stop there.
    text.chop(1);
    return text + QStringLiteral(" (ou as chaves %1 no host.conf).").arg(keys.join(u','));
}

// Writes just the keys listed; other entries in the user's file stay. A key that matches no branch
// is passed over in silence.
bool RememberHostOptions(const QString& userFile, const THostOptions& o, const QStringList& keys,
                         QString& error) {
    // QSettings is given a folder that exists; mkpath also succeeds when it was there already.
    if (!QDir().mkpath(QFileInfo(userFile).absolutePath())) {
        error = QStringLiteral("não foi possível criar a pasta de %1").arg(userFile);
        return false;
    }
    QSettings ini(userFile, QSettings::IniFormat);
    for (const QString& k : keys) {
        // These names must match the ones ReadFile looks up and MissingHostOptions returns, or a
        // saved value would not be found at the next start.
        if (k == u"server") {
            ini.setValue(k, FormatServerList(o.servers));
        } else if (k == u"database") {
            // a PostgreSQL URL may hold a password; that is never written down
            if (!QUrl(o.database).password().isEmpty()) continue;
            ini.setValue(k, o.database);
        } else if (k == u"company") {
            ini.setValue(k, o.company);
        } else if (k == u"branch") {
            ini.setValue(k, o.branch);
        } else if (k == u"operator") {
            ini.setValue(k, o.operatorCode);
        }
    }
    // setValue only changes memory; sync writes the file now, so that the status below tells
    // whether the writing worked.
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        error = QStringLiteral("não foi possível gravar %1").arg(userFile);
        return false;
    }
    return true;
}
