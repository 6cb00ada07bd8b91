// PostgreSQL past one machine, for a session: reconnecting to whichever node is primary after
// a failover (libpq's multi-host URL finds it; this waits for one within a bound), and the long
// read-only lists served by a standby (read_replicas) without a clerk ever missing their own
// last save.
#pragma once

#include <QCborArray>
#include <QString>
#include <memory>
#include <string>

#include "server/Db.h"
#include "server/RemoteModule.h"

struct TServerConfig;
class TServerStats;

// Opens the database. With `boundSec` > 0 a connection that fails (no primary yet: a failover
// under way) is tried again, more slowly each time, for up to that long; a reconnection
// (`reconnect`) that succeeds logs `db-reconnected` with the node reached and the time it took,
// and one that gives up `db-reconnect-failed`. Throws the last EDbFailure.
std::unique_ptr<TDb> OpenDatabaseWithin(const QString& url, int boundSec, int conn, bool reconnect);

// The methods served by a standby when read_replicas is set (long read-only lists).
bool IsReplicaRead(const QString& method);
// The methods that may commit on the primary (saves and the settling of a request key).
bool MayCommit(const QString& method);

// The request key of a save (SetRateioCli, SetRateioCliLote) that carries one, else empty.
QString SaveRequestKey(const QString& method, const QCborArray& params);
// The answer of that save once its key says it was applied (status 0, the save's own data).
TMethodResult AppliedSaveAnswer(const QString& method, const QCborArray& params);

// The URL of read_replicas as a session connects with it: target_session_attrs=prefer-standby,
// and the hosts taken from the `turn`-th on (so that sessions spread over the standbys, which
// libpq alone would not do). Empty when the URL cannot be read.
QString ReplicaUrl(const QString& url, int turn);

// One session's reads from a standby. A session's reads go to the primary from its commit
// until the standby has replayed it (the primary's WAL position after the commit against the
// standby's replay position), so a clerk always sees their own last save.
class TReadRoute {
  public:
    TReadRoute(const TServerConfig& cfg, const TServerStats* stats, int conn);
    ~TReadRoute();
    TReadRoute(const TReadRoute&) = delete;
    TReadRoute& operator=(const TReadRoute&) = delete;

    bool enabled() const { return !url_.isEmpty(); }
    // The standby's module for `method`, or null: the primary's serves it (not a routed read,
    // no standby reachable, or the session's last commit not replayed there yet).
    TRemoteModule* ModuleFor(const QString& method);
    // After a call on the standby's module that failed: true (and the standby dropped) when
    // its connection was lost, so the caller runs the read on the primary.
    bool LostReplica();
    // After `method` ran on the primary: its WAL position, when the method may have committed.
    void AfterPrimaryCall(const QString& method, TDb& primary);

  private:
    bool Connect();
    bool CaughtUp();

    const TServerConfig& cfg_;
    const TServerStats* stats_;
    int conn_;
    QString url_;
    std::unique_ptr<TDb> db_;
    std::unique_ptr<TRemoteModule> module_;
    std::string lastCommit_;   // the primary's WAL position after the session's last commit
    bool caughtUp_ = true;     // the standby connected now has replayed lastCommit_
    qint64 retryAfterMs_ = 0;  // no standby reachable: not tried again before this
};
