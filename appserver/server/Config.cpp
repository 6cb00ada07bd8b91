/*
 * Turns the command line and an optional INI file into a checked TServerConfig. Settings from both
 * sources meet as text in one table keyed by the names of the file's keys, where a later insert
 * replaces an earlier one. Only the merged table is checked, so a value meets the same name and
 * range rules wherever it came from. Fields whose key is absent keep the value the caller's
 * TServerConfig already held. The checks that compare two settings come last, once both are in
 * place, and the first failure ends the work with a message for the user.
 */
#include "server/Config.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>

#include "core/Cli.h"
#include "core/Wire.h"
#include "server/DbRoute.h"

namespace {

// Reads a whole decimal number between `min` and `max`, both included. Blanks around it are
// dropped, but empty text or trailing characters fail: " 90 " gives 90, "90s" is refused. On
// failure `out` is left untouched.
bool ToInt(const QString& text, qint64 min, qint64 max, qint64* out) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < min || v > max) return false;
    *out = v;
    return true;
}

// Printed after the parser's own option list. The literal holds accented UTF-8 text, so it must be
// converted with fromUtf8. The defaults quoted here are typed by hand: a change to a default in
// TServerConfig has to be repeated here.
const char* kHelpEpilogue =
    "\n"
    "Arquivo de configuração (INI, seção [server]): database, listen, port, idle_timeout (s),\n"
    "drain_timeout (s), request_key_days (30: por quanto tempo a chave de pedido de uma\n"
    "gravação é guardada), log_level (error|warning|info|debug), tls_certificate, tls_key,\n"
    "trace, max_connections, max_frame_bytes (até 16 MiB), max_items, max_rows, max_list_keys,\n"
    "max_login_attempts.\n"
    "Antes do login: login_timeout (s, 10), max_pending_logins (32): com todas as vagas tomadas,\n"
    "uma conexão nova toma o lugar da que aguarda há mais tempo no endereço que tem mais\n"
    "conexões aguardando, ou da mais antiga do seu próprio endereço quando ele já tem\n"
    "max_pending_per_address (8).\n"
    "Tentativas de senha: login_delay_ms (250), que dobra a cada falha recente até\n"
    "login_delay_max_ms (8000) para um operador num endereço de onde já entrou, e até\n"
    "login_stranger_delay_max_ms (300000) para todos os outros endereços juntos;\n"
    "login_lock_failures (100) dentro de login_lock_window (s, 900) bloqueiam o operador por\n"
    "login_lock_time (s, 900), ou até `pag-db unlock`;\n"
    "max_password_checks (4) conferências de senha ao mesmo tempo.\n"
    "PostgreSQL com standby: db_reconnect_timeout (s, 0: uma tentativa), por quanto tempo uma\n"
    "sessão tenta reconectar-se ao primário depois de perder a conexão; read_replicas (URL\n"
    "postgresql:// dos standbys, vazio: tudo no primário) serve as listas longas.\n"
    "A linha de comando prevalece sobre o arquivo; --set CHAVE=VALOR dá qualquer configuração.\n"
    "\n"
    "--trace ARQUIVO é um auxílio de diagnóstico, desligado por padrão: acrescenta ao ARQUIVO\n"
    "uma linha JSON por requisição feita depois de um login bem-sucedido, {\"time\",\n"
    "\"operator\", \"method\", \"params\"}, com os parâmetros exatamente como recebidos. Os\n"
    "pedidos de login nunca são registrados.\n"
    "\n"
    "A primeira linha da saída padrão é \"listening on ENDEREÇO:PORTA\" quando as conexões\n"
    "passam a ser aceitas (--port 0 escolhe uma porta livre). SIGTERM ou SIGINT param de\n"
    "aceitar conexões, deixam terminar as requisições em curso (por no máximo drain_timeout\n"
    "segundos, 30 por padrão), fecham o banco e terminam com o código 0.\n"
    "Códigos de saída: 0 terminou bem, 1 falhou, 2 erro de uso.\n";

}  // namespace

// The list decides which names are accepted, not what is done with them. A new setting needs its
// name here, or ParseServerArgs refuses it as unknown, and also a line there that copies it to its
// field, or it is accepted without effect. The list is built on the first call and lives until the
// program ends, so callers may keep the reference.
const QStringList& KnownServerSettings() {
    static const QStringList known{QStringLiteral("database"),
                                   QStringLiteral("listen"),
                                   QStringLiteral("port"),
                                   QStringLiteral("idle_timeout"),
                                   QStringLiteral("drain_timeout"),
                                   QStringLiteral("request_key_days"),
                                   QStringLiteral("log_level"),
                                   QStringLiteral("tls_certificate"),
                                   QStringLiteral("tls_key"),
                                   QStringLiteral("trace"),
                                   QStringLiteral("max_connections"),
                                   QStringLiteral("max_frame_bytes"),
                                   QStringLiteral("max_items"),
                                   QStringLiteral("max_rows"),
                                   QStringLiteral("max_list_keys"),
                                   QStringLiteral("max_login_attempts"),
                                   QStringLiteral("login_timeout"),
                                   QStringLiteral("max_pending_logins"),
                                   QStringLiteral("max_pending_per_address"),
                                   QStringLiteral("login_delay_ms"),
                                   QStringLiteral("login_delay_max_ms"),
                                   QStringLiteral("login_stranger_delay_max_ms"),
                                   QStringLiteral("login_lock_failures"),
                                   QStringLiteral("login_lock_window"),
                                   QStringLiteral("login_lock_time"),
                                   QStringLiteral("max_password_checks"),
                                   QStringLiteral("db_reconnect_timeout"),
                                   QStringLiteral("read_replicas")};
    return known;
}

// Fills `cfg` in place as the checks proceed, so after a false return it may hold some new values
// and some old ones and should not be used. After a true return look at `help` first: when it is
// set, nothing has been read into `cfg`.
bool ParseServerArgs(const QStringList& args, TServerConfig* cfg, QString* error, bool* help,
                     QString* helpText) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Servidor de aplicação do módulo PAG20000 (PAG20000.rdmControlaCentCust)."));
    const QCommandLineOption oHelp(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                   QStringLiteral("Mostra esta ajuda."));
    const QCommandLineOption oDb(QStringLiteral("database"),
                                 QStringLiteral("URL do banco: sqlite:CAMINHO ou postgresql://..."),
                                 QStringLiteral("URL"));
    const QCommandLineOption oListen(QStringLiteral("listen"),
                                     QStringLiteral("Endereço de escuta (padrão 127.0.0.1)."),
                                     QStringLiteral("ENDEREÇO"));
    const QCommandLineOption oPort(QStringLiteral("port"),
                                   QStringLiteral("Porta TCP (padrão 5000; 0 = uma livre)."),
                                   QStringLiteral("N"));
    // This option has no counterpart among the known settings, so a settings file cannot name
    // another file, and `--set config=...` is refused as unknown.
    const QCommandLineOption oConfig(QStringLiteral("config"),
                                     QStringLiteral("Arquivo de configuração INI."),
                                     QStringLiteral("ARQUIVO"));
    const QCommandLineOption oIdle(QStringLiteral("idle-timeout"),
                                   QStringLiteral("Fecha conexões ociosas após N segundos."),
                                   QStringLiteral("N"));
    const QCommandLineOption oDrain(
        QStringLiteral("drain-timeout"),
        QStringLiteral("No SIGTERM, espera até N segundos pelas requisições em curso (padrão 30)."),
        QStringLiteral("N"));
    const QCommandLineOption oLog(QStringLiteral("log-level"),
                                  QStringLiteral("error, warning, info (padrão) ou debug."),
                                  QStringLiteral("NÍVEL"));
    const QCommandLineOption oCert(QStringLiteral("tls-cert"),
                                   QStringLiteral("Certificado PEM do servidor (liga o TLS)."),
                                   QStringLiteral("ARQUIVO"));
    const QCommandLineOption oKey(QStringLiteral("tls-key"),
                                  QStringLiteral("Chave privada PEM do certificado."),
                                  QStringLiteral("ARQUIVO"));
    const QCommandLineOption oTrace(
        QStringLiteral("trace"),
        QStringLiteral("Diagnóstico: grava em ARQUIVO uma linha JSON por requisição após o "
                       "login (método e parâmetros recebidos; nunca o Login)."),
        QStringLiteral("ARQUIVO"));
    const QCommandLineOption oMaxConn(QStringLiteral("max-connections"),
                                      QStringLiteral("Conexões simultâneas (padrão 64)."),
                                      QStringLiteral("N"));
    const QCommandLineOption oMaxRows(QStringLiteral("max-rows"),
                                      QStringLiteral("Parcelas por resposta (padrão 200000)."),
                                      QStringLiteral("N"));
    // Reaches the settings that have no option of their own, such as login_lock_time.
    const QCommandLineOption oSet(QStringLiteral("set"),
                                  QStringLiteral("Define uma configuração do arquivo (repetível)."),
                                  QStringLiteral("CHAVE=VALOR"));
    p.addOptions({oHelp, oDb, oListen, oPort, oConfig, oIdle, oDrain, oLog, oCert, oKey, oTrace,
                  oMaxConn, oMaxRows, oSet});
    // parse() reports a bad option by returning false, whereas process() would print the message
    // and end the program itself. That leaves the output and the exit code to the caller.
    if (!p.parse(args)) {
        *error = cli::ParseErrorText(p) + QStringLiteral(". ") +
                 cli::SeeHelp(QStringLiteral("pag-appserver"));
        return false;
    }
    *help = p.isSet(oHelp);
    // Help is answered before the file is opened and before any setting is checked, so it works
    // without a database URL. An unknown option beside --help has already failed above.
    if (*help) {
        *helpText = p.helpText() + QString::fromUtf8(kHelpEpilogue);
        return true;
    }
    if (!p.positionalArguments().isEmpty()) {
        *error = cli::UnexpectedArgument(p.positionalArguments().first());
        return false;
    }

    // name -> text, file first, then the command line
    QHash<QString, QString> v;
    if (p.isSet(oConfig)) {
        const QString path = p.value(oConfig);
        // Checked separately because QSettings treats a file that does not exist as an empty one,
        // without an error status. A mistyped path would otherwise start the server on defaults.
        if (!QFileInfo(path).isReadable()) {
            *error = QStringLiteral("Arquivo de configuração ilegível: %1").arg(path);
            return false;
        }
        QSettings s(path, QSettings::IniFormat);
        if (s.status() != QSettings::NoError) {
            *error = QStringLiteral("Arquivo de configuração inválido: %1").arg(path);
            return false;
        }
        // Only keys directly under [server] are taken. Other sections are ignored, and unknown
        // names in them are not reported.
        s.beginGroup(QStringLiteral("server"));
        for (const QString& k : s.childKeys()) v.insert(k, s.value(k).toString());
        s.endGroup();
    }
    // Replaces the file's value only when the option was really given, so an absent option does
    // not wipe out what the file says. `key` is the setting's name, which can differ from the
    // option's: --tls-cert fills tls_certificate.
    auto over = [&](const QCommandLineOption& o, const char* key) {
        if (p.isSet(o)) v.insert(QString::fromLatin1(key), p.value(o));
    };
    over(oDb, "database");
    over(oListen, "listen");
    over(oPort, "port");
    over(oIdle, "idle_timeout");
    over(oDrain, "drain_timeout");
    over(oLog, "log_level");
    over(oCert, "tls_certificate");
    over(oKey, "tls_key");
    over(oTrace, "trace");
    over(oMaxConn, "max_connections");
    over(oMaxRows, "max_rows");
    // Runs after the named options and therefore wins over them: `--port 5000 --set port=6000`
    // gives 6000, in whichever order they are typed. Of two --set for one key, the later stays.
    for (const QString& kv : p.values(oSet)) {
        const qsizetype eq = kv.indexOf(u'=');
        if (eq <= 0) {
            *error = QStringLiteral("--set espera CHAVE=VALOR: %1").arg(kv);
            return false;
        }
        v.insert(kv.left(eq).trimmed(), kv.mid(eq + 1));
    }

    const QStringList& known = KnownServerSettings();
    // One pass covers the names from the file and from --set. The table is a hash without a fixed
    // order, so with several unknown names any one of them may be the one reported.
    for (auto it = v.cbegin(); it != v.cend(); ++it) {
        if (!known.contains(it.key())) {
            *error = QStringLiteral("Configuração desconhecida: %1").arg(it.key());
            return false;
        }
    }

    // An absent key counts as success and leaves the field alone. The target type is deduced from
    // `field`, which may be int or qint64, and the cast does not check for overflow: `max` must
    // fit the field's type.
    auto num = [&](const char* key, qint64 min, qint64 max, auto* field) {
        const QString k = QString::fromLatin1(key);
        if (!v.contains(k)) return true;
        qint64 n = 0;
        if (!ToInt(v.value(k), min, max, &n)) {
            *error = QStringLiteral("Valor inválido para %1: \"%2\" (de %3 a %4).")
                         .arg(k, v.value(k))
                         .arg(min)
                         .arg(max);
            return false;
        }
        *field = static_cast<std::remove_pointer_t<decltype(field)>>(n);
        return true;
    };
    // The present value in `cfg` is the fallback, so defaults live in TServerConfig alone. A key
    // given with empty text does replace it: `--set tls_certificate= --set tls_key=` turns off the
    // TLS that a file turned on.
    cfg->databaseUrl = v.value(QStringLiteral("database"), cfg->databaseUrl);
    cfg->listen = v.value(QStringLiteral("listen"), cfg->listen);
    cfg->tlsCertificate = v.value(QStringLiteral("tls_certificate"), cfg->tlsCertificate);
    cfg->tlsKey = v.value(QStringLiteral("tls_key"), cfg->tlsKey);
    cfg->traceFile = v.value(QStringLiteral("trace"), cfg->traceFile);
    // The chain stops at the first refused value, whose message is the one kept in `error`. Zero
    // is allowed only where it has a meaning of its own, such as any free port, no delay or a
    // single reconnection attempt.
    if (!num("port", 0, 65535, &cfg->port) ||
        !num("idle_timeout", 1, 86400 * 7, &cfg->idleTimeoutSec) ||
        !num("drain_timeout", 1, 3600, &cfg->drainTimeoutSec) ||
        !num("request_key_days", 1, 3650, &cfg->requestKeyDays) ||
        !num("max_connections", 1, 10000, &cfg->maxConnections) ||
        !num("max_frame_bytes", 1024, wire::kServerMaxFrame, &cfg->maxFrameBytes) ||
        !num("max_items", 100, 100000000, &cfg->maxItems) ||
        !num("max_rows", 1, 100000000, &cfg->maxRows) ||
        !num("max_list_keys", 1, 5000, &cfg->maxListKeys) ||
        !num("max_login_attempts", 1, 100, &cfg->maxLoginAttempts) ||
        !num("login_timeout", 1, 3600, &cfg->loginTimeoutSec) ||
        !num("max_pending_logins", 1, 10000, &cfg->maxPendingLogins) ||
        !num("max_pending_per_address", 1, 10000, &cfg->maxPendingPerAddress) ||
        !num("login_delay_ms", 0, 600000, &cfg->loginDelayMs) ||
        !num("login_delay_max_ms", 0, 3600000, &cfg->loginDelayMaxMs) ||
        !num("login_stranger_delay_max_ms", 0, 86400000, &cfg->loginStrangerDelayMaxMs) ||
        !num("login_lock_failures", 1, 10000, &cfg->loginLockFailures) ||
        !num("login_lock_window", 1, 86400 * 7, &cfg->loginLockWindowSec) ||
        !num("login_lock_time", 1, 86400 * 7, &cfg->loginLockSec) ||
        !num("max_password_checks", 1, 1024, &cfg->maxPasswordChecks) ||
        !num("db_reconnect_timeout", 0, 3600, &cfg->dbReconnectSec))
        return false;
    if (v.contains(QStringLiteral("log_level"))) {
        bool ok = false;
        cfg->logLevel = ParseLogLevel(v.value(QStringLiteral("log_level")), &ok);
        if (!ok) {
            *error = QStringLiteral("Nível de registro inválido: %1")
                         .arg(v.value(QStringLiteral("log_level")));
            return false;
        }
    }
    // The database is the one setting without a default. Testing the field rather than the table
    // also catches a URL given as empty text.
    if (cfg->databaseUrl.isEmpty()) {
        *error = cli::MissingOption(QStringLiteral("--database URL"));
        return false;
    }
    // Trimmed before the tests, so a value of blanks means no replicas and a leading blank does
    // not defeat the prefix test.
    cfg->readReplicas = v.value(QStringLiteral("read_replicas"), cfg->readReplicas).trimmed();
    if (!cfg->readReplicas.isEmpty()) {
        const bool pg = cfg->databaseUrl.startsWith(QLatin1String("postgres"));
        if (!pg || !cfg->readReplicas.startsWith(QLatin1String("postgres")) ||
            ReplicaUrl(cfg->readReplicas, 0).isEmpty() ||
            cfg->readReplicas.contains(QLatin1String("password="), Qt::CaseInsensitive)) {
            *error = QStringLiteral(
                "read_replicas espera uma URL postgresql:// (sem senha na "
                "consulta) e um banco PostgreSQL em database.");
            return false;
        }
    }
    // True when exactly one of the two is given. Tls() answers yes for either one alone, so this
    // test is what lets later code take a yes to mean that both names are there. Only the names
    // are looked at here, not the files.
    if (cfg->tlsCertificate.isEmpty() != cfg->tlsKey.isEmpty()) {
        *error =
            QStringLiteral("Para TLS informe o certificado e a chave (--tls-cert e --tls-key).");
        return false;
    }
    return true;
}
