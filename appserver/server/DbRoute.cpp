/*
 * Opens database connections with retries inside a time bound, and chooses for each call of a
 * session whether a standby or the primary serves it. A call passes through ModuleFor, which
 * connects on demand and then compares the standby's replay position with the one AfterPrimaryCall
 * stored; null sends the caller to the primary. AfterPrimaryCall therefore has to follow a call
 * that may have committed before the session's next read is routed. LostReplica comes after a
 * failed standby call and drops a dead connection, so that the next routed read opens another.
 */
#include "server/DbRoute.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <algorithm>

#include "core/Database.h"
#include "core/PgHosts.h"
#include "server/Config.h"
#include "server/Log.h"
#include "server/RemoteModule.h"

namespace {

// After a standby could not be reached, reads stay on the primary this long before the next try.
constexpr qint64 kReplicaRetryMs = 5000;

// Milliseconds on a clock that starts at the first call, so changes of the system time do not move
// the retry deadline.
qint64 NowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

// The first attempt is made even with a bound of 0. Pauses run 100, 200, 400, 800 and then 1000
// ms. The bound is checked only after a failed attempt, so an attempt already under way can
// outlast it.
std::unique_ptr<TDb> OpenDatabaseWithin(const QString& url, int boundSec, int conn,
                                        bool reconnect) {
    QElapsedTimer t;
    t.start();
    int attempts = 0;
    int waitMs = 100;
    for (;;) {
        ++attempts;
        try {
            std::unique_ptr<TDb> db = TDb::Open(url);
            if (reconnect && db->postgres())
                LogEvent(LogLevel::Warning, "db-reconnected",
                         {{"conn", QString::number(conn)},
                          {"server", db->server()},
                          {"attempts", QString::number(attempts)},
                          {"ms", QString::number(t.elapsed())}});
            return db;
        } catch (const EDbFailure& e) {
            const qint64 left = qint64(boundSec) * 1000 - t.elapsed();
            // Only a missing connection is worth waiting for; another kind of fault is thrown at
            // once, whatever time is left.
            if (e.Kind() != TDbFault::Down || left <= 0) {
                if (reconnect && boundSec > 0)
                    LogEvent(LogLevel::Error, "db-reconnect-failed",
                             {{"conn", QString::number(conn)},
                              {"attempts", QString::number(attempts)},
                              {"ms", QString::number(t.elapsed())}});
                throw;
            }
            // The pause is cut to the time left, which gives one last attempt at the bound: with 1
            // s and 700 ms gone, the wait is 300 ms and not 800.
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(waitMs, left)));
            waitMs = std::min(waitMs * 2, 1000);
        }
    }
}

bool IsReplicaRead(const QString& method) {
    // the client summary comes with the history's screen; routed by its name
    static const QStringList reads{QStringLiteral("GetContaPagar"),
                                   QStringLiteral("GetHistRateioCli"),
                                   QStringLiteral("GetResumoRateioCli")};
    return reads.contains(method);
}

bool MayCommit(const QString& method) {
    static const QStringList writes{QStringLiteral("SetRateioCli"),
                                    QStringLiteral("SetRateioCliLote"),
                                    QStringLiteral("GetResultadoRateio")};
    return writes.contains(method);
}

// The key counts only as the second of exactly two parameters and only when it is a string; any
// other shape gives an empty result.
QString SaveRequestKey(const QString& method, const QCborArray& params) {
    if (method != u"SetRateioCli" && method != u"SetRateioCliLote") return {};
    return params.size() == 2 && params.at(1).isString() ? params.at(1).toString() : QString();
}

// Rebuilds the answer from the request alone: a batch whose first parameter holds 3 payables
// answers 3, a single save answers null.
TMethodResult AppliedSaveAnswer(const QString& method, const QCborArray& params) {
    TMethodResult r;
    // a batch answers the payables applied: all of them, or none
    r.data = method == u"SetRateioCliLote" ? QCborValue(params.at(0).toArray().size())
                                           : QCborValue(QCborValue::Null);
    return r;
}

// With hosts a,b,c and turn 1 the list becomes b,c,a. The turn must not be negative, since it goes
// into the index of the host.
QString ReplicaUrl(const QString& url, int turn) {
    QString single;
    TPgHostList list;
    if (!SplitPgHosts(url, &single, &list)) return {};
    QString out = url;
    if (!list.hosts.isEmpty()) {
        const QStringList hosts = list.hosts.split(u',');
        const QStringList ports =
            list.ports.isEmpty() ? QStringList(hosts.size(), QString()) : list.ports.split(u',');
        QStringList entries;
        for (qsizetype i = 0; i < hosts.size(); ++i) {
            const qsizetype k = (i + turn) % hosts.size();
            // Host and port are taken at the same index, so each port stays with its host. A host
            // with colons is an IPv6 address and needs brackets to keep its own colons apart from
            // the port's.
            QString e = hosts[k].contains(u':') ? u'[' + hosts[k] + u']' : hosts[k];
            if (!ports[k].isEmpty()) e += u':' + ports[k];
            entries << e;
        }
        // the authority's host list, as SplitPgHosts found it
        qsizetype hostStart = 0, authEnd = 0;
        PgHostsSpan(url, &hostStart, &authEnd);
        out = url.left(hostStart) + entries.join(u',') + url.mid(authEnd);
    }
    // the session attribute is the route's: any given is replaced
    const qsizetype q = out.indexOf(u'?');
    QStringList items;
    // Other options keep their order: "?sslmode=require&target_session_attrs=any" ends as
    // "?sslmode=require&target_session_attrs=prefer-standby".
    if (q >= 0) {
        for (const QString& item : out.mid(q + 1).split(u'&', Qt::SkipEmptyParts))
            if (!item.startsWith(QLatin1String("target_session_attrs="))) items << item;
        out.truncate(q);
    }
    items << QStringLiteral("target_session_attrs=prefer-standby");
    return out + u'?' + items.join(u'&');
}

// url_ stays empty without replicas or when their URL cannot be read, which leaves the route
// disabled. The connection number serves as the turn.
TReadRoute::TReadRoute(const TServerConfig& cfg, const TServerStats* stats, int conn)
    : cfg_(cfg), stats_(stats), conn_(conn) {
    if (!cfg.readReplicas.isEmpty()) url_ = ReplicaUrl(cfg.readReplicas, conn);
}

TReadRoute::~TReadRoute() = default;

bool TReadRoute::Connect() {
    if (db_ && db_->ok()) return true;
    // The module was built on *db_, so it goes before the connection does.
    module_.reset();
    db_.reset();
    if (NowMs() < retryAfterMs_) return false;
    try {
        db_ = TDb::Open(url_);
    } catch (const std::exception& e) {
        // The clock is read again here, so the pause counts from the failure and not from the
        // start of a slow attempt.
        retryAfterMs_ = NowMs() + kReplicaRetryMs;
        LogEvent(LogLevel::Warning, "db-replica-unreachable",
                 {{"conn", QString::number(conn_)}, {"msg", QString::fromUtf8(e.what())}});
        return false;
    }
    module_ = std::make_unique<TRemoteModule>(*db_, cfg_, stats_, nullptr);
    module_->ReadListsWhole();
    caughtUp_ = lastCommit_.empty();  // another standby: what this one replayed is unknown
    return true;
}

// Asks the standby until it says yes, then remembers that until a new commit or another
// connection. A failed query counts as not caught up, which only sends the read to the primary.
bool TReadRoute::CaughtUp() {
    if (caughtUp_) return true;
    try {
        // NULL where the node is not in recovery: a primary has every commit
        TRows r = db_->Run(std::string_view("SELECT COALESCE(pg_last_wal_replay_lsn() >= "
                                            "?::pg_lsn, NOT pg_is_in_recovery())"),
                           {TBind(QString::fromStdString(lastCommit_))});
        caughtUp_ = r.Next() && r.Utf8(0) == "t";
    } catch (const EDbFailure&) {
        caughtUp_ = false;
    }
    return caughtUp_;
}

TRemoteModule* TReadRoute::ModuleFor(const QString& method) {
    // Tested before Connect, so a call that is not routed never opens a standby connection.
    if (!enabled() || !IsReplicaRead(method)) return nullptr;
    if (!Connect() || !CaughtUp()) return nullptr;
    return module_.get();
}

// False while the connection still works: the failure was then the call's own. No retry pause is
// set here, so the next routed read may reconnect at once.
bool TReadRoute::LostReplica() {
    if (!db_ || db_->ok()) return false;
    LogEvent(LogLevel::Warning, "db-replica-lost", {{"conn", QString::number(conn_)}});
    module_.reset();
    db_.reset();
    return true;
}

void TReadRoute::AfterPrimaryCall(const QString& method, TDb& primary) {
    if (!enabled() || !MayCommit(method) || !primary.ok()) return;
    try {
        // past the commit: later commits of others only keep the reads on the primary longer
        TRows r = primary.Run(std::string_view("SELECT pg_current_wal_lsn()"));
        if (r.Next()) {
            // Copied, because the cell's bytes last only as long as the row.
            lastCommit_ = std::string(r.Utf8(0));
            caughtUp_ = false;
        }
    } catch (const EDbFailure&) {
        // unknown: the next reads stay on the primary until it answers
        lastCommit_ = "FFFFFFFF/FFFFFFFF";
        // The position just set is the highest a pg_lsn can hold, so no replay reaches it; the
        // next successful query here replaces it. The fault is not passed on, as the method itself
        // has already run.
        caughtUp_ = false;
    }
}
