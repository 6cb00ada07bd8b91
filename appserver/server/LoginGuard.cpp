/*
 * Spaces login attempts by recent failures and bounds how many password checks run at once. Book
 * turns operator, address and the known flag into one or two record keys, reserves a start time in
 * each record and counts the attempt as in flight; Finish or Cancel derives the same keys and
 * settles it, so all three need the same arguments. A separate cache holds last-login answers, and
 * a condition variable hands out check slots. One mutex guards the records, the cache and the slot
 * count, and the private helpers that touch records expect it to be held.
 */
#include "server/LoginGuard.h"

#include <algorithm>
#include <chrono>

#include "server/Config.h"

namespace {

// Records kept at most; beyond it the quiet ones are dropped and new names go untracked (the
// addresses that send them are still slowed).
constexpr size_t kMaxRecords = 100000;

// The failures of an operator from the addresses it has not logged in from, all together.
QString StrangerKey(const QString& op) {
    // The prefixes keep the three kinds of record apart in one map, and Find recognises a stranger
    // record by "s:", so a change here must be made there too.
    return QStringLiteral("s:") + op;
}
// The failures of an operator at one address it has logged in from.
QString KnownKey(const QString& op, const QString& address) {
    // This key also indexes the last-login cache, which is a different map.
    return QStringLiteral("k:") + address + QLatin1Char('/') + op;
}
QString AddressKey(const QString& address) {
    return QStringLiteral("a:") + address;
}

}  // namespace

TLoginGuard::TLoginGuard(const TServerConfig& cfg, std::function<qint64()> clockMs)
    : cfg_(cfg), clock_(std::move(clockMs)) {
    if (!clock_)
        clock_ = [] {
            // A steady clock does not jump when the system time is set, so waits and expiries keep
            // their length.
            return static_cast<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
        };
}

// Doubles per failure up to the cap: with a base of 500 and a cap of 5000, failures 1 to 5 give
// 500, 1000, 2000, 4000 and 5000. The loop stops once the cap is reached, so a large count cannot
// overflow. A base of 0 turns the delay off.
qint64 TLoginGuard::DelayFor(int failures, bool stranger) const {
    const qint64 base = cfg_.loginDelayMs;
    const qint64 cap = stranger ? std::max(cfg_.loginStrangerDelayMaxMs, cfg_.loginDelayMaxMs)
                                : cfg_.loginDelayMaxMs;
    if (failures <= 0 || base <= 0) return 0;
    qint64 d = base;
    for (int i = 1; i < failures && d < cap; ++i) d *= 2;
    return std::min(d, cap);
}

TLoginGuard::Record* TLoginGuard::Find(const QString& key, qint64 now, bool create) {
    auto it = records_.find(key);
    if (it != records_.end()) {
        Record& r = it->second;
        // failures older than the lock window are forgotten
        if (r.inFlight == 0 && r.failures > 0 &&
            now - r.lastFailure > qint64(cfg_.loginLockWindowSec) * 1000) {
            const bool stranger = r.stranger;
            r = Record();
            r.stranger = stranger;
        }
        return &r;
    }
    if (!create) return nullptr;
    if (records_.size() >= kMaxRecords) Prune(now);
    if (records_.size() >= kMaxRecords) return nullptr;
    Record& r = records_[key];
    r.stranger = key.startsWith(u"s:");
    return &r;
}

// A known attempt touches only its own operator-and-address record, so failures by strangers
// cannot delay it. An unused second key stays empty and is skipped by the callers.
TLoginGuard::Keys TLoginGuard::KeysFor(const QString& op, const QString& address, bool known) {
    if (op.isEmpty()) return {{AddressKey(address), QString()}};
    if (known) return {{KnownKey(op, address), QString()}};
    return {{StrangerKey(op), AddressKey(address)}};
}

void TLoginGuard::AddFailure(const QString& key, qint64 now) {
    Record* r = Find(key, now, true);
    if (!r) return;
    ++r->failures;
    r->lastFailure = now;
    r->nextSlot = std::max(r->nextSlot, now + DelayFor(r->failures, r->stranger));
}

void TLoginGuard::Prune(qint64 now) {
    const qint64 window = qint64(cfg_.loginLockWindowSec) * 1000;
    for (auto it = records_.begin(); it != records_.end();) {
        const Record& r = it->second;
        if (r.inFlight == 0 && (r.failures == 0 || now - r.lastFailure > window))
            it = records_.erase(it);
        else
            ++it;
    }
}

// Example with a base of 500: two strangers' attempts arrive at 1000 on a fresh record. The first
// starts at 1000 and moves nextSlot to 1500; the second waits 500 and moves it to 1500 + 1000 =
// 2500, as if the first will fail.
qint64 TLoginGuard::Book(const QString& op, const QString& address, bool known, qint64 maxWaitMs) {
    std::lock_guard lock(mutex_);
    const qint64 now = clock_();
    const Keys keys = KeysFor(op, address, known);
    // unordered_map keeps element addresses across inserts, so both pointers stay valid
    Record* rs[2] = {};
    for (int i = 0; i < 2; ++i)
        if (!keys.key[i].isEmpty()) rs[i] = Find(keys.key[i], now, true);
    // Strangers' attempts are spaced from the first: else many addresses at once would all be
    // checked before the first failure counts.
    auto spaced = [](const Record* r) {
        return r && (r->failures > 0 || (r->stranger && r->inFlight > 0));
    };
    qint64 start = now;
    for (Record* r : rs)
        if (spaced(r)) start = std::max(start, r->nextSlot);
    const qint64 wait = start - now;
    // Leaves before any slot or in-flight count changes, so a refused booking needs no Finish or
    // Cancel.
    if (wait > maxWaitMs) return -1;
    for (Record* r : rs) {
        if (!r) continue;
        if (r->failures > 0 || r->stranger)
            r->nextSlot = start + DelayFor(r->failures + r->inFlight + 1, r->stranger);
        ++r->inFlight;
    }
    return wait;
}

void TLoginGuard::End(const QString& key, qint64 now, int outcome) {
    if (key.isEmpty()) return;
    auto it = records_.find(key);
    if (it == records_.end()) return;
    Record& r = it->second;
    if (r.inFlight > 0) --r.inFlight;
    if (outcome == 0) {
        ++r.failures;
        r.lastFailure = now;
        // The later time wins, so a slot already reserved by other attempts in flight is not moved
        // forward.
        r.nextSlot = std::max(r.nextSlot, now + DelayFor(r.failures, r.stranger));
    } else if (outcome == 1) {
        r.failures = 0;
        r.nextSlot = 0;
        if (r.inFlight == 0) records_.erase(it);
    } else if (r.inFlight == 0) {
        // nothing else in flight: the booking's pessimistic spacing is given back
        r.nextSlot = r.failures > 0 ? r.lastFailure + DelayFor(r.failures, r.stranger) : 0;
    }
}

void TLoginGuard::Finish(const QString& op, const QString& address, bool known, bool succeeded) {
    std::lock_guard lock(mutex_);
    const qint64 now = clock_();
    const Keys keys = KeysFor(op, address, known);
    if (known && !op.isEmpty()) {
        // not against the address: the owner's typo there must not make it a stranger's
        End(keys.key[0], now, succeeded ? 1 : 0);
        return;
    }
    // A stranger's success is passed as -1: the in-flight counts go down and earlier failures
    // stay.
    for (const QString& key : keys.key) End(key, now, succeeded ? -1 : 0);
}

void TLoginGuard::Cancel(const QString& op, const QString& address, bool known) {
    std::lock_guard lock(mutex_);
    const qint64 now = clock_();
    for (const QString& key : KeysFor(op, address, known).key) End(key, now, -1);
}

void TLoginGuard::Fail(const QString& address) {
    std::lock_guard lock(mutex_);
    AddFailure(AddressKey(address), clock_());
}

bool TLoginGuard::CachedLastLogin(const QString& op, const QString& address, qint64* last) {
    std::lock_guard lock(mutex_);
    const auto it = known_.find(KnownKey(op, address));
    if (it == known_.end()) return false;
    if (it->second.expires <= clock_()) {
        known_.erase(it);
        return false;
    }
    *last = it->second.last;
    return true;
}

void TLoginGuard::CacheLastLogin(const QString& op, const QString& address, qint64 last) {
    std::lock_guard lock(mutex_);
    const qint64 now = clock_();
    if (known_.size() >= kMaxRecords)
        for (auto it = known_.begin(); it != known_.end();)
            it = it->second.expires <= now ? known_.erase(it) : std::next(it);
    if (known_.size() >= kMaxRecords) known_.clear();  // a flood of names: start afresh
    // An answer of 0 or more is kept for ten minutes, a negative one for one minute.
    known_[KnownKey(op, address)] = Known{last, now + (last >= 0 ? 600000 : 60000)};
}

bool TLoginGuard::AcquireCheck(qint64 timeoutMs) {
    std::unique_lock lock(mutex_);
    // A negative timeout counts as 0, which still takes a slot that is free now. The mutex is
    // released during the wait, so ReleaseCheck can get in. Each true result must be paired with
    // one ReleaseCheck.
    if (!checkFree_.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(timeoutMs, 0)),
                             [this] { return checksRunning_ < cfg_.maxPasswordChecks; }))
        return false;
    ++checksRunning_;
    return true;
}

void TLoginGuard::ReleaseCheck() {
    {
        std::lock_guard lock(mutex_);
        --checksRunning_;
    }
    // Notified after the mutex is dropped, so the woken thread need not block on it; one slot came
    // free, so one waiter is enough.
    checkFree_.notify_one();
}
