// pag-appserver: the application server of the PAG20000 module.
//
//   pag-appserver --database URL [--listen ADDR] [--port N] [--config FILE]
//                 [--idle-timeout S] [--log-level L] [--tls-cert F --tls-key F]
//                 [--max-connections N] [--max-rows N] [--trace FILE]
//
// --help prints every option and setting, including the diagnostic --trace.
#include <malloc.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <cstdio>

#include "core/Cli.h"
#include "core/Database.h"
#include "schema/Migrations.h"
#include "server/Auth.h"
#include "server/Config.h"
#include "server/Log.h"
#include "server/RequestKeys.h"
#include "server/Server.h"

namespace {

int g_signalFd[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalFd[1], &c, 1);
}

bool InstallSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &sa, nullptr) != 0 || ::sigaction(SIGINT, &sa, nullptr) != 0)
        return false;
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

// TLS 1.3 suites (all AEAD with an ephemeral key exchange) and, for 1.2, only ECDHE with
// AES-GCM or ChaCha20-Poly1305: no plain-RSA key exchange, no CBC, no SHA-1 MACs.
QList<QSslCipher> ForwardSecretAeadCiphers() {
    QList<QSslCipher> out;
    for (const QSslCipher& c : QSslConfiguration::supportedCiphers()) {
        const QString name = c.name();
        const bool tls13 = name.startsWith(u"TLS_");
        const bool ecdheAead = name.startsWith(u"ECDHE-") &&
                               (name.contains(u"-GCM-") || name.contains(u"-CHACHA20-POLY1305"));
        if (tls13 || ecdheAead) out << c;
    }
    return out;
}

bool LoadTls(TServerShared& shared, QString* error) {
    if (!QSslSocket::supportsSsl()) {
        *error = QStringLiteral("TLS pedido, mas não há suporte a TLS nesta instalação.");
        return false;
    }
    QFile cf(shared.cfg.tlsCertificate);
    if (!cf.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Certificado ilegível: %1").arg(shared.cfg.tlsCertificate);
        return false;
    }
    const auto chain = QSslCertificate::fromData(cf.readAll(), QSsl::Pem);
    QFile kf(shared.cfg.tlsKey);
    if (chain.isEmpty() || !kf.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Certificado ou chave ilegível.");
        return false;
    }
    const QByteArray keyPem = kf.readAll();
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        *error = QStringLiteral("Chave privada ilegível: %1").arg(shared.cfg.tlsKey);
        return false;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificateChain(chain);
    conf.setPrivateKey(key);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients authenticate by login
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    conf.setCiphers(ForwardSecretAeadCiphers());
    shared.ssl = conf;
    return true;
}

// The server runs only on a database that pag-db init made: opening a missing SQLite path would
// make an empty file, and an empty schema refuses every login as a wrong password.
bool Migrate(const QString& url, QString* error) {
    const QString name = QStringLiteral("pag-appserver-migrations");
    const QString init =
        QStringLiteral("crie-o com \"pag-db init --database %1\"").arg(RedactDatabaseUrl(url));
    if (url.startsWith(QLatin1String("sqlite:"))) {
        const QString path = SqliteUrlPath(url);
        if (!QFileInfo(path).isFile()) {
            *error = QStringLiteral("o arquivo \"%1\" não existe; %2.").arg(path, init);
            return false;
        }
    }
    bool ok = true;
    {
        try {
            QSqlDatabase db = OpenDatabase(url, name);
            if (SchemaVersion(db) == 0)
                throw EDatabaseError(
                    QStringLiteral("o banco não tem o esquema do PAG20000 (tabela SCHEMA_VERSION); "
                                   "%1.")
                        .arg(init)
                        .toStdString());
            const int n = ApplyMigrations(db);
            if (n > 0) LogInfo(QStringLiteral("%1 migração(ões) aplicada(s)").arg(n));
            // Statistics that went stale since the last run are brought up to date, for every
            // table (0x10000) and not only those this connection has used.
            if (DialectOf(db) == TDbDialect::SQLite)
                ExecSql(db, QStringLiteral("PRAGMA optimize = 0x10002"));
            db.close();
        } catch (const std::exception& e) {
            *error = QString::fromUtf8(e.what());
            ok = false;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Sessions run in threads of their own, whose malloc arenas would otherwise hand memory
    // back to the system after every answer and fault it in again on the next: a large
    // GetContaPagar ran at half speed.
    // What they hold once the server is quiet goes back (server/MemoryTrim.h).
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pag-appserver"));
    cli::InstallPortuguese();

    TServerShared shared;
    QString error, help;
    bool wantHelp = false;
    if (!ParseServerArgs(app.arguments(), &shared.cfg, &error, &wantHelp, &help)) {
        cli::Error(QStringLiteral("pag-appserver"), error);
        return cli::kUsage;
    }
    if (wantHelp) {
        std::fputs(qUtf8Printable(help), stdout);
        return cli::kDone;
    }
    SetLogLevel(shared.cfg.logLevel);
    if (!InstallSignals()) {
        LogError(QStringLiteral("não foi possível instalar os sinais de encerramento"));
        return 1;
    }
    if (!InitPasswords(&error)) {
        LogError(error);
        return 1;
    }
    if (!Migrate(shared.cfg.databaseUrl, &error)) {
        LogError(QStringLiteral("banco de dados %1: %2")
                     .arg(RedactDatabaseUrl(shared.cfg.databaseUrl), error));
        return 1;
    }
    const bool sqlite = shared.cfg.databaseUrl.startsWith(QLatin1String("sqlite:"));
    if (sqlite) shared.writes.Start(shared.cfg.databaseUrl);
    // A connection held while the server runs keeps the WAL files (-wal, -shm) in place: this
    // machine's desktops, which may only read the file (group pag20000), can then open it.
    const QString walKeeper = QStringLiteral("pag-appserver-wal");
    if (sqlite) {
        try {
            OpenDatabase(shared.cfg.databaseUrl, walKeeper);
        } catch (const std::exception& e) {
            LogWarning(
                QStringLiteral("banco de dados %1: %2")
                    .arg(RedactDatabaseUrl(shared.cfg.databaseUrl), QString::fromUtf8(e.what())));
        }
    }
    if (shared.cfg.Tls() && !LoadTls(shared, &error)) {
        LogError(error);
        return 1;
    }
    if (!shared.cfg.traceFile.isEmpty()) {
        if (!shared.trace.Open(shared.cfg.traceFile, &error)) {
            LogError(error);
            return 1;
        }
        LogWarning(
            QStringLiteral("rastreamento de requisições ligado: %1").arg(shared.cfg.traceFile));
    }

    TRequestKeyPurge purge(shared);  // stopped before the writer it may use
    purge.Start();
    TAppServerHost host(shared);
    if (!host.Listen(&error)) {
        LogError(error);
        return 1;
    }
    QSocketNotifier notifier(g_signalFd[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_signalFd[0], &c, 1);
        host.BeginShutdown();
        // Requests under way get their time; a stuck one does not hold the process forever
        // (its transaction, never committed, leaves nothing behind).
        const int drain = shared.cfg.drainTimeoutSec;
        QTimer::singleShot(drain * 1000, &app, [drain] {
            LogEvent(LogLevel::Error, "forced-exit", {{"drain_timeout", QString::number(drain)}});
            std::fflush(stderr);
            ::_exit(1);
        });
    });
    QObject::connect(&host, &TAppServerHost::Stopped, &app, &QCoreApplication::quit);

    QString addr = host.Address().toString();
    if (host.Address().protocol() == QAbstractSocket::IPv6Protocol)
        addr = QStringLiteral("[%1]").arg(addr);
    std::printf("listening on %s:%u\n", qPrintable(addr), static_cast<unsigned>(host.Port()));
    std::fflush(stdout);
    LogEvent(LogLevel::Info, "listening",
             {{"addr", QStringLiteral("%1:%2").arg(addr).arg(host.Port())},
              {"tls", shared.cfg.Tls() ? QStringLiteral("yes") : QStringLiteral("no")},
              {"database", RedactDatabaseUrl(shared.cfg.databaseUrl)}});
    const int rc = app.exec();
    if (QSqlDatabase::contains(walKeeper)) {
        QSqlDatabase::database(walKeeper, false).close();
        QSqlDatabase::removeDatabase(walKeeper);
    }
    LogEvent(LogLevel::Info, "stopped",
             {{"uptime_s", QString::number(shared.stats.UptimeMs() / 1000)}});
    return rc;
}
