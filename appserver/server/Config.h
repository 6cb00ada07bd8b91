// Settings of pag-appserver: an optional INI file (section [server]) overridden by the
// command line.
#pragma once

#include <QString>
#include <QStringList>

#include "server/Log.h"

struct TServerConfig {
    QString databaseUrl;
    QString listen = QStringLiteral("127.0.0.1");
    int port = 5000;
    int idleTimeoutSec = 900;  // a connection without a request for this long is closed
    int drainTimeoutSec = 30;  // on SIGTERM, how long requests under way may still run
    int requestKeyDays = 30;   // a save's request key is kept this long, then deleted
    LogLevel logLevel = LogLevel::Info;
    QString tlsCertificate;  // PEM; TLS is on when both files are given
    QString tlsKey;
    QString traceFile;  // diagnostic: one JSON line per request after login
    // call limits
    int maxConnections = 64;
    qint64 maxFrameBytes = 16LL * 1024 * 1024;
    qint64 maxItems = 1000000;  // CBOR items in one request
    int maxRows = 200000;       // payables in one answer
    int maxListKeys = 1000;     // keys in one list string
    int maxLoginAttempts = 3;   // per connection
    // before login: the time to finish the TLS handshake and log in, and the connections that
    // may wait for it (logged-in sessions count apart). When they are all taken a newcomer
    // displaces the longest waiting of the address holding the most; an address that holds
    // maxPendingPerAddress displaces its own instead (TAdmission)
    int loginTimeoutSec = 10;
    int maxPendingLogins = 32;
    int maxPendingPerAddress = 8;
    // password guessing: a wait before the next attempt that doubles with each recent failure,
    // from loginDelayMs up to loginDelayMaxMs for an operator at an address it has logged in
    // from (and for each peer address), and up to loginStrangerDelayMaxMs for the operator's
    // attempts from all other addresses together (TLoginGuard)
    int loginDelayMs = 250;
    int loginDelayMaxMs = 8000;
    int loginStrangerDelayMaxMs = 300000;
    // an operator is locked for loginLockSec after loginLockFailures failures within
    // loginLockWindowSec (kept in the database, lifted by time or by `pag-db unlock`); the
    // throttling above keeps guessing far below it, so a lock means a sustained attack
    int loginLockFailures = 100;
    int loginLockWindowSec = 900;
    int loginLockSec = 900;
    int maxPasswordChecks = 4;  // Argon2id verifications at once (each takes its hash's memory)
    // PostgreSQL past one machine (DbRoute.h): how long a session keeps trying to reconnect
    // when its connection is lost (0: one attempt), and the standbys that serve the long lists
    // (empty: every read on the primary)
    int dbReconnectSec = 0;
    QString readReplicas;

    bool Tls() const { return !tlsCertificate.isEmpty() || !tlsKey.isEmpty(); }
};

// Parses the arguments (program name first). Returns false with `error` set on a bad option
// or value; `help` is set (and true returned) when --help was asked, `helpText` filled.
bool ParseServerArgs(const QStringList& args, TServerConfig* cfg, QString* error, bool* help,
                     QString* helpText);

// Every key of the settings file, as the parser accepts them.
const QStringList& KnownServerSettings();
