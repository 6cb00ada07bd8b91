// Password guessing, across connections: each recent failure doubles the wait before the next
// attempt of the same kind, and the Argon2id checks that run at once are bounded (each takes
// the memory its hash asks for). Failures are counted so that a stranger cannot keep an
// operator out: an attempt from an address the operator has logged in from before ("known")
// waits only for the failures of that operator at that address; any other attempt waits for
// the failures of the operator from all unknown addresses together (up to the longer
// login_stranger_delay_max_ms, so that many addresses gain nothing) and for those of its own
// address. Kept in the server's memory; the account lock, which must survive a restart, is in
// the database (Auth.h).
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

    // Books an attempt of `op` (may be empty when the request named none) from `address`,
    // `known` when `op` has logged in from there before. Returns how long it must wait before
    // its check, in ms, or -1 (nothing booked) when that would be longer than `maxWaitMs`.
    // Attempts with recent failures, and strangers' attempts from the first, are spaced as if
    // those in flight will fail too, so parallel connections gain nothing. Every booked attempt
    // ends with Finish or Cancel, with the same arguments.
    qint64 Book(const QString& op, const QString& address, bool known, qint64 maxWaitMs);
    // The booked attempt was checked. A success from a known address clears the failures at
    // that address; one from elsewhere clears nothing (the address's, or one valid account
    // would reset guesses at all others; the strangers', or a login from a new place would let
    // the guessing start again at full speed).
    void Finish(const QString& op, const QString& address, bool known, bool succeeded);
    // The booked attempt was not checked (the server could not): counts for nothing.
    void Cancel(const QString& op, const QString& address, bool known);
    // A failure without a check (a malformed Login).
    void Fail(const QString& address);

    // What the database said of the operator's last login from an address (LastLoginFrom),
    // kept for a minute (a success, for longer), so that guesses at an operator from one
    // address ask it once. False when nothing is kept.
    bool CachedLastLogin(const QString& op, const QString& address, qint64* last);
    void CacheLastLogin(const QString& op, const QString& address, qint64 last);

    // The wait after `failures` consecutive failures, up to login_delay_max_ms or, for the
    // strangers of an operator, login_stranger_delay_max_ms.
    qint64 DelayFor(int failures, bool stranger = false) const;

    // Waits up to `timeoutMs` for a free password check; false when none came free.
    bool AcquireCheck(qint64 timeoutMs);
    void ReleaseCheck();

  private:
    struct Record {
        int failures = 0;
        int inFlight = 0;
        qint64 lastFailure = 0;
        qint64 nextSlot = 0;  // earliest start of the next attempt
        bool stranger = false;
    };
    // The records an attempt waits for (one or two; empty keys are unused).
    struct Keys {
        QString key[2];
    };
    static Keys KeysFor(const QString& op, const QString& address, bool known);
    Record* Find(const QString& key, qint64 now, bool create);
    void Prune(qint64 now);
    void End(const QString& key, qint64 now, int outcome);  // -1 cancel, 0 failure, 1 success
    void AddFailure(const QString& key, qint64 now);        // a failure that booked nothing here

    const TServerConfig& cfg_;
    std::function<qint64()> clock_;
    std::mutex mutex_;
    std::unordered_map<QString, Record> records_;
    struct Known {
        qint64 last;     // LastLoginFrom's answer
        qint64 expires;  // in the clock's ms
    };
    std::unordered_map<QString, Known> known_;
    std::condition_variable checkFree_;
    int checksRunning_ = 0;
};
