// Context routines of the host (unit Morvale) and the session: set once by the host
// application after login; the password lives only in memory.
#pragma once

#include <QList>
#include <QString>

#include "core/PagCoreExport.h"

// One application server: host name (or address) and port.
struct TServerAddress {
    QString host;
    int port = 0;
    bool operator==(const TServerAddress&) const = default;
    QString Text() const { return QStringLiteral("%1:%2").arg(host).arg(port); }
};

// Parses "HOST:PORT" ("[::1]:5000" too); false when malformed. The one rule for a server's
// address, wherever one is typed.
PAGCORE_EXPORT bool ParseServerAddress(const QString& text, QString& host, int& port);

struct PAGCORE_EXPORT THostContext {
    QString company;    // EmprProc
    QString branch;     // FiliProc
    QString operator_;  // Operador
    QString password;   // for server logins; never written anywhere
    QString serverHost = QStringLiteral("127.0.0.1");
    int serverPort = 0;
    // Every server of the site in the order given (the first is serverHost:serverPort); empty
    // when there is only that one.
    QList<TServerAddress> servers;
    QString databaseUrl;  // sqlite:PATH or postgresql://...
    int callTimeoutMs = 30000;
    bool useTls = false;
    QString tlsCaFile;  // optional CA certificate to trust
};
PAGCORE_EXPORT THostContext& HostContext();

PAGCORE_EXPORT QString EmprProc();
PAGCORE_EXPORT QString FiliProc();
PAGCORE_EXPORT QString Operador();
PAGCORE_EXPORT QString WebURL();
PAGCORE_EXPORT int WebPort();
// The servers to use in turn: HostContext().servers, or WebURL():WebPort() alone.
PAGCORE_EXPORT QList<TServerAddress> WebServers();
