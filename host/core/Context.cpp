/*
 * Checks typed server addresses and keeps the one process-wide context, which the short getters
 * read afresh on each call, so they follow later changes to it.
 */
#include "core/Context.h"

bool ParseServerAddress(const QString& text, QString& host, int& port) {
    const QString t = text.trimmed();
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    QString h = t.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
    bool ok = false;
    const int p = t.mid(colon + 1).toInt(&ok);
    if (!ok || p < 1 || p > 65535 || h.isEmpty()) return false;
    // The outputs are written once all checks have passed, so a refused text leaves the caller's
    // host and port as they were.
    host = h;
    port = p;
    return true;
}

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
