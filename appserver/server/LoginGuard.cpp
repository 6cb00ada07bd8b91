/*
 * Slows down repeated password failures with one record per operator and one per address, and
 * limits how many password checks run at once with a counter. Book gives an attempt its wait and
 * counts it as in flight; Finish or Cancel, called with the same operator and address, takes that
 * count back and settles the spacing. AcquireCheck and ReleaseCheck pair up separately around the
 * check itself. One mutex guards the records and the counter, and Find, Prune and End expect the
 * caller to hold it.
 */
#include "server/LoginGuard.h"

#include <algorithm>
#include <chrono>

#include "server/Config.h"

namespace {

// Records kept at most; beyond it the quiet ones are dropped and new names go untracked (the
// addresses that send them are still slowed).
constexpr size_t kMaxRecords = 100000;

// The prefixes keep an operator whose name looks like an address from sharing that address's
// record.
QString OpKey(const QString& op) {
    return QStringLiteral("o:") + op;
}
QString AddressKey(const QString& address) {
    return QStringLiteral("a:") + address;
}

}  // namespace

TLoginGuard::TLoginGuard(const TServerConfig& cfg, std::function<qint64()> clockMs)
    : cfg_(cfg), clock_(std::move(clockMs)) {
    if (!clock_)
        clock_ = [] {
            return static_cast<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
        };
}

// With a base of 500 and a cap of 3000, failures 1 to 4 give 500, 1000, 2000 and 3000. The loop
// stops at the cap, so a high count does not go on doubling. A base of zero turns the delay off.
qint64 TLoginGuard::DelayFor(int failures) const {
    const qint64 base = cfg_.loginDelayMs;
    const qint64 cap = cfg_.loginDelayMaxMs;
    if (failures <= 0 || base <= 0) return 0;
    qint64 d = base;
    for (int i = 1; i < failures && d < cap; ++i) d *= 2;
    return std::min(d, cap);
}

// Returns null when the key is absent and `create` is false, or when the table is still full after
// Prune, so callers must test the result.
TLoginGuard::Record* TLoginGuard::Find(const QString& key, qint64 now, bool create) {
    auto it = records_.find(key);
    if (it != records_.end()) {
        Record& r = it->second;
        // failures older than the lock window are forgotten
        if (r.inFlight == 0 && r.failures > 0 &&
            now - r.lastFailure > qint64(cfg_.loginLockWindowSec) * 1000)
            r = Record();
        return &r;
    }
    if (!create) return nullptr;
    if (records_.size() >= kMaxRecords) Prune(now);
    if (records_.size() >= kMaxRecords) return nullptr;
    return &records_[key];
}

void TLoginGuard::Prune(qint64 now) {
    const qint64 window = qint64(cfg_.loginLockWindowSec) * 1000;
    for (auto it = records_.begin(); it != records_.end();) {
        const Record& r = it->second;
        // A record with an attempt in flight stays, because End still has to find it.
        if (r.inFlight == 0 && (r.failures == 0 || now - r.lastFailure > window))
            it = records_.erase(it);
        else
            ++it;
    }
}

qint64 TLoginGuard::Book(const QString& op, const QString& address, qint64 maxWaitMs) {
    std::lock_guard lock(mutex_);
    const qint64 now = clock_();
    // unordered_map keeps element addresses across inserts, so both pointers stay valid
    Record* rs[2] = {op.isEmpty() ? nullptr : Find(OpKey(op), now, true),
                     Find(AddressKey(address), now, true)};
    qint64 start = now;
    for (Record* r : rs)
        if (r && r->failures > 0) start = std::max(start, r->nextSlot);
    const qint64 wait = start - now;
    // Leaves before the loop below changes a record, so a refused attempt takes up no slot.
    if (wait > maxWaitMs) return -1;
    for (Record* r : rs) {
        if (!r) continue;
        // With 2 failures and 1 attempt in flight, the next slot lies DelayFor(4) after this
        // start.
        if (r->failures > 0) r->nextSlot = start + DelayFor(r->failures + r->inFlight + 1);
        ++r->inFlight;
    }
    return wait;
}

void TLoginGuard::End(const QString& key, qint64 now, int outcome) {
    auto it = records_.find(key);
    if (it == records_.end()) return;
    Record& r = it->second;
    if (r.inFlight > 0) --r.inFlight;
    if (outcome == 0) {
        ++r.failures;
        r.lastFailure = now;
        // The later time wins, so a slot Book already pushed further out is not pulled back.
        r.nextSlot = std::max(r.nextSlot, now + DelayFor(r.failures));
    } else if (outcome == 1) {
        r.failures = 0;
        r.nextSlot = 0;
        if (r.inFlight == 0) records_.erase(it);
    } else if (r.inFlight == 0 && r.failures > 0) {
        // nothing else in flight: the booking's pessimistic spacing is given back
        r.nextSlot = r.lastFailure + DelayFor(r.failures);
    }
}

void TLoginGuard::Finish(const QString& op, const QString& address, bool succeeded) {
    std::lock_guard lock(mutex_);
    const qint64 now = clock_();
    if (!op.isEmpty()) End(OpKey(op), now, succeeded ? 1 : 0);
    End(AddressKey(address), now, succeeded ? -1 : 0);
}

void TLoginGuard::Cancel(const QString& op, const QString& address) {
    std::lock_guard lock(mutex_);
    const qint64 now = clock_();
    if (!op.isEmpty()) End(OpKey(op), now, -1);
    End(AddressKey(address), now, -1);
}

void TLoginGuard::Fail(const QString& address) {
    std::lock_guard lock(mutex_);
    const qint64 now = clock_();
    Record* r = Find(AddressKey(address), now, true);
    if (!r) return;
    ++r->failures;
    r->lastFailure = now;
    r->nextSlot = std::max(r->nextSlot, now + DelayFor(r->failures));
}

bool TLoginGuard::AcquireCheck(qint64 timeoutMs) {
    std::unique_lock lock(mutex_);
    // A negative timeout counts as zero: the condition is tested once without waiting.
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
    checkFree_.notify_one();
}
