/*
 * Finds the host part of a PostgreSQL URL and, when it names several hosts, splits it into
 * matching host and port lists plus a URL that keeps just the first. SplitPgHosts takes the span
 * from PgHostsSpan and checks each entry before it fills the list. A URL without a scheme or with
 * a single host comes back unchanged and unchecked.
 */
#include "core/PgHosts.h"

#include <QRegularExpression>
#include <QStringList>

bool PgHostsSpan(const QString& url, qsizetype* start, qsizetype* end) {
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0) return false;
    const qsizetype authStart = scheme + 3;
    qsizetype authEnd = url.size();
    for (const QChar c : {u'/', u'?'}) {
        const qsizetype at = url.indexOf(c, authStart);
        if (at >= 0 && at < authEnd) authEnd = at;
    }
    // The last @ ahead of the path or query ends the user part, so one inside a password does not
    // cut it short.
    const qsizetype at = url.lastIndexOf(u'@', authEnd - 1);
    *start = at >= authStart ? at + 1 : authStart;
    *end = authEnd;
    return true;
}

bool SplitPgHosts(const QString& url, QString* single, TPgHostList* list) {
    *single = url;
    *list = {};
    qsizetype hostStart = 0, authEnd = 0;
    if (!PgHostsSpan(url, &hostStart, &authEnd)) return true;
    const QString part = url.mid(hostStart, authEnd - hostStart);
    if (!part.contains(u',')) return true;
    // a name or IPv4 address, or an IPv6 address in brackets; then an optional port
    static const QRegularExpression entry(
        QStringLiteral("^([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(?::([0-9]{1,5}))?$"));
    QStringList hosts, ports;
    bool anyPort = false;
    for (const QString& e : part.split(u',')) {
        const QRegularExpressionMatch m = entry.match(e);
        if (!m.hasMatch()) return false;
        const QString port = m.captured(2);
        if (!port.isEmpty() && (port.toInt() < 1 || port.toInt() > 65535)) return false;
        QString host = m.captured(1);
        if (host.startsWith(u'[')) host = host.mid(1, host.size() - 2);
        hosts << host;
        // Empty ports are kept so that both lists stay aligned: h1:5433,h2 gives hosts "h1,h2" and
        // ports "5433,".
        ports << port;
        anyPort = anyPort || !port.isEmpty();
    }
    list->hosts = hosts.join(u',');
    if (anyPort) list->ports = ports.join(u',');
    *single = url.left(hostStart) + part.section(u',', 0, 0) + url.mid(authEnd);
    return true;
}
