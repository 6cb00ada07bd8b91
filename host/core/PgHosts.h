// libpq's multi-host form in a PostgreSQL URL's authority (postgresql://user@h1:p1,h2:p2/db),
// which a standby that takes over needs: QUrl reads one host, so the list is taken out first.
#pragma once

#include <QString>

#include "core/PagCoreExport.h"

struct TPgHostList {
    QString hosts;  // "h1,h2" (empty: the URL has one host)
    QString ports;  // "p1,p2", an entry empty where its host has none (empty: none has one)
};

// `single` is the URL with its host list replaced by the first host (for QUrl), and `list` the
// whole list when there is more than one host. False when a host or port of the list is
// malformed.
PAGCORE_EXPORT bool SplitPgHosts(const QString& url, QString* single, TPgHostList* list);

// Where the authority's host list stands in a URL: from past "user@" up to the path or the
// query. False when the URL has no scheme.
PAGCORE_EXPORT bool PgHostsSpan(const QString& url, qsizetype* start, qsizetype* end);
