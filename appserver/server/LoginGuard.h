// Password guessing, across connections: each recent failure of an operator, and of a peer
// address, doubles the wait before that operator's or address's next attempt, and the Argon2id
// checks that run at once are bounded (each takes the memory its hash asks for). Kept in the
// server's memory; the account lock, which must survive a restart, is in the database (Auth.h).
#pragma once

#include <QHash>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_map>

struct TServerConfig;

class TLoginGuard {
  public:
    // `clockMs` is a monotonic clock in milliseconds (a steady one unless a test gives its own).
    explicit TLoginGuard(const TServerConfig& cfg, std::function<qint64()> clockMs = {});

    // Books an attempt of `op` (may be empty when the request named none) from `address`.
    // Returns how long it must wait before its check, in ms, or -1 (nothing booked) when that
    // would be longer than `maxWaitMs`. Attempts on an operator or address with recent
    // failures are spaced as if those in flight will fail too, so parallel connections gain
    // nothing. Every booked attempt ends with Finish or Cancel.
    qint64 Book(const QString& op, const QString& address, qint64 maxWaitMs);
    // The booked attempt was checked: a success clears the operator's failures (not the
    // address's, or one valid account would reset guesses at all others).
    void Finish(const QString& op, const QString& address, bool succeeded);
    // The booked attempt was not checked (the server could not): counts for nothing.
    void Cancel(const QString& op, const QString& address);
    // A failure without a check (a malformed Login).
    void Fail(const QString& address);

    // The wait after `failures` consecutive failures.
    qint64 DelayFor(int failures) const;

    // Waits up to `timeoutMs` for a free password check; false when none came free.
    bool AcquireCheck(qint64 timeoutMs);
    void ReleaseCheck();

  private:
    struct Record {
        int failures = 0;
        int inFlight = 0;
        qint64 lastFailure = 0;
        qint64 nextSlot = 0;  // earliest start of the next attempt
    };
    Record* Find(const QString& key, qint64 now, bool create);
    void Prune(qint64 now);
    void End(const QString& key, qint64 now, int outcome);  // -1 cancel, 0 failure, 1 success

    const TServerConfig& cfg_;
    std::function<qint64()> clock_;
    std::mutex mutex_;
    std::unordered_map<QString, Record> records_;
    std::condition_variable checkFree_;
    int checksRunning_ = 0;
};
