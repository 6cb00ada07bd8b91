/*
 * Keeps two budgets under one mutex: a plain count of logged-in sessions and a map of waiting
 * connections, with a tally per address kept in step with it. Admit adds a waiting entry, Watch
 * attaches its callback, Promote moves it to the logged-in count and Release gives back what is
 * still held. Displace and Forget take no lock themselves and rely on their caller holding it.
 */
#include "server/Admission.h"

#include "server/Config.h"

TAdmission::Verdict TAdmission::Admit(int id, const QString& address) {
    QMutexLocker lock(&mutex_);
    if (loggedIn_ >= cfg_.maxConnections) return Verdict::ServerFull;
    if (static_cast<int>(pending_.size()) >= cfg_.maxPendingLogins) Displace(address);
    pending_[id] = Waiting{address, {}};
    ++pendingByAddress_[address];
    return Verdict::Admitted;
}

void TAdmission::Displace(const QString& newcomer) {
    // The address holding the most, the newcomer counted with its own; on a tie another
    // address's, the one whose oldest connection has waited longest. An address that already
    // holds its share (max_pending_per_address) takes the place of one of its own.
    const int own = pendingByAddress_.value(newcomer);
    QString victim = newcomer;
    if (own < cfg_.maxPendingPerAddress) {
        QHash<QString, int> oldestOf;  // pending_ runs from the oldest
        for (const auto& [id, w] : pending_)
            if (!oldestOf.contains(w.address)) oldestOf.insert(w.address, id);
        // The newcomer's address is weighed as if already admitted. With 2 of its own waiting,
        // another address needs at least 3 to lose a place; if none has that many, the newcomer's
        // own oldest goes.
        int most = own + 1;
        int oldest = -1;
        for (auto it = pendingByAddress_.cbegin(); it != pendingByAddress_.cend(); ++it) {
            if (it.key() == newcomer || it.value() < most) continue;
            const int first = oldestOf.value(it.key());
            if (it.value() > most || oldest < 0 || first < oldest) {
                most = it.value();
                oldest = first;
                victim = it.key();
            }
        }
    }
    auto target = pending_.begin();
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
        if (it->second.address == victim) {
            target = it;
            break;
        }
    if (target == pending_.end()) return;
    // The callback runs before Forget erases the entry that holds it. The mutex is held and not
    // recursive, so calling back into this class would deadlock.
    if (target->second.onDisplaced) target->second.onDisplaced();
    Forget(target);
}

void TAdmission::Forget(std::map<int, Waiting>::iterator it) {
    auto a = pendingByAddress_.find(it->second.address);
    if (a != pendingByAddress_.end() && --a.value() <= 0) pendingByAddress_.erase(a);
    pending_.erase(it);
}

bool TAdmission::Watch(int id, std::function<void()> onDisplaced) {
    QMutexLocker lock(&mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return false;
    it->second.onDisplaced = std::move(onDisplaced);
    return true;
}

bool TAdmission::Promote(int id) {
    QMutexLocker lock(&mutex_);
    if (loggedIn_ >= cfg_.maxConnections) return false;
    ++loggedIn_;
    auto it = pending_.find(id);
    if (it != pending_.end()) Forget(it);
    return true;
}

void TAdmission::Release(int id, bool loggedIn) {
    QMutexLocker lock(&mutex_);
    if (loggedIn) {
        --loggedIn_;
        return;
    }
    // A displaced connection is already gone from the map, so its release changes nothing.
    auto it = pending_.find(id);
    if (it != pending_.end()) Forget(it);
}

int TAdmission::LoggedIn() const {
    QMutexLocker lock(&mutex_);
    return loggedIn_;
}

int TAdmission::Pending() const {
    QMutexLocker lock(&mutex_);
    return static_cast<int>(pending_.size());
}
