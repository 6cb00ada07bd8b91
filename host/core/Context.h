// Context routines of the host (unit Morvale) and the session: set once by the host
// application after login; the password lives only in memory.
#pragma once

#include <QString>

#include "PagCoreExport.h"

struct PAGCORE_EXPORT THostContext {
    QString company;    // EmprProc
    QString branch;     // FiliProc
    QString operator_;  // Operador
    QString password;   // for server logins; never written anywhere
    QString serverHost = QStringLiteral("127.0.0.1");
    int serverPort = 0;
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
