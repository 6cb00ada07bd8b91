#include "core/Context.h"

THostContext& HostContext() {
    static THostContext context;
    return context;
}

QString EmprProc() {
    return HostContext().company;
}
QString FiliProc() {
    return HostContext().branch;
}
QString Operador() {
    return HostContext().operator_;
}
QString WebURL() {
    return HostContext().serverHost;
}
int WebPort() {
    return HostContext().serverPort;
}
QList<TServerAddress> WebServers() {
    const THostContext& c = HostContext();
    if (!c.servers.isEmpty()) return c.servers;
    return {TServerAddress{c.serverHost, c.serverPort}};
}
