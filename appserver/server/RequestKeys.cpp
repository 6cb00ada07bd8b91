/*
 * Deletes rows of REQRATEIOCLI whose DTHRGRAVACAO is older than the configured number of days, on
 * a background thread. Loop runs PurgeOnce, logs a count above zero or the failure, then waits on
 * the condition variable until an hour passes or the destructor sets stop_. mutex_ guards that
 * flag, which PurgeOnce also reads between batches so that a long purge ends early.
 */
#include "server/RequestKeys.h"

#include <QDateTime>

#include "server/Db.h"
#include "server/Log.h"
#include "server/Session.h"
#include "server/Sql.h"

namespace {

// Must stay equal to the LIMIT in kPurge: a batch that deletes fewer rows than this ends the
// purge, so a larger value here would end it after the first batch.
constexpr qint64 kBatch = 1000;
constexpr auto kInterval = std::chrono::hours(1);

const QString kPurge = QStringLiteral(
    "DELETE FROM REQRATEIOCLI WHERE CDCHAVEREQ IN (SELECT CDCHAVEREQ FROM REQRATEIOCLI WHERE "
    "DTHRGRAVACAO < ? LIMIT 1000)");

}  // namespace

// A purge whose Start was never called has no thread to join.
TRequestKeyPurge::~TRequestKeyPurge() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TRequestKeyPurge::Start() {
    thread_ = std::thread([this] { Loop(); });
}

qint64 TRequestKeyPurge::PurgeOnce() {
    const QDateTime limit =
        QDateTime::currentDateTime().addDays(-qint64(shared_.cfg.requestKeyDays));
    qint64 total = 0;
    while (true) {
        qint64 n = 0;
        auto work = [&](TDb& db) {
            TTransaction tx(db, TTransaction::Kind::Write);
            n = Run(db, kPurge, {TimestampParam(limit)}).Affected();
            tx.Commit();
        };
        if (shared_.writes.active()) {
            shared_.writes.Run(work);
        } else {
            if (!db_ || !db_->ok()) db_ = TDb::Open(shared_.cfg.databaseUrl);
            work(*db_);
        }
        total += n;
        // With 2300 old keys the batches delete 1000, 1000 and 300, and the third ends the loop.
        if (n < kBatch) break;
        std::lock_guard lock(mutex_);
        if (stop_) break;
    }
    return total;
}

void TRequestKeyPurge::Loop() {
    while (true) {
        try {
            const qint64 n = PurgeOnce();
            if (n > 0)
                LogEvent(LogLevel::Info, "request-keys-purged",
                         {{"keys", QString::number(n)},
                          {"older_than_days", QString::number(shared_.cfg.requestKeyDays)}});
        } catch (const std::exception& e) {
            LogEvent(LogLevel::Warning, "request-keys-purge-failed",
                     {{"detail", QString::fromUtf8(e.what())}});
            // Drops the connection after a failure, so the next pass opens a new one.
            db_.reset();
        }
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, kInterval, [this] { return stop_; })) return;
    }
}
