/*
 * Counts connections in two budgets under one mutex: waiting to log in, and logged in. A
 * connection goes through Admit, perhaps Promote, and one Release, whose flag must say whether
 * Promote succeeded; otherwise the wrong counter goes down.
 */
#include "server/Admission.h"

#include "server/Config.h"

TAdmission::Verdict TAdmission::Admit(const QString& address) {
    QMutexLocker lock(&mutex_);
    // All limits are tested before a counter changes, so a refused connection holds nothing and
    // must not be released.
    if (loggedIn_ >= cfg_.maxConnections) return Verdict::ServerFull;
    if (pending_ >= cfg_.maxPendingLogins) return Verdict::PendingFull;
    if (pendingByAddress_.value(address) >= cfg_.maxPendingPerAddress) return Verdict::AddressFull;
    ++pendingByAddress_[address];
    ++pending_;
    return Verdict::Admitted;
}

bool TAdmission::Promote(const QString& address) {
    QMutexLocker lock(&mutex_);
    if (loggedIn_ >= cfg_.maxConnections) return false;
    ++loggedIn_;
    --pending_;
    auto it = pendingByAddress_.find(address);
    // An address is erased when its count reaches zero, so the hash does not grow with every
    // address ever seen.
    if (it != pendingByAddress_.end() && --it.value() <= 0) pendingByAddress_.erase(it);
    return true;
}

void TAdmission::Release(const QString& address, bool loggedIn) {
    QMutexLocker lock(&mutex_);
    if (loggedIn) {
        --loggedIn_;
        return;
    }
    --pending_;
    auto it = pendingByAddress_.find(address);
    if (it != pendingByAddress_.end() && --it.value() <= 0) pendingByAddress_.erase(it);
}

int TAdmission::LoggedIn() const {
    QMutexLocker lock(&mutex_);
    return loggedIn_;
}
