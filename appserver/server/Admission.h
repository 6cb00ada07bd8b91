// Connection slots. Sessions that have logged in and connections still waiting to log in are
// counted apart, so that silent or unauthenticated connections can fill only the small budget
// of the latter and never the slots of logged-in users. When that budget is full a newcomer
// is not refused: it takes the place of the connection that has waited longest from the
// address holding the most, so that a few addresses cannot keep everyone else out and one
// office behind one address can still use the whole budget when nobody else needs it.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>
#include <map>

struct TServerConfig;

class TAdmission {
  public:
    enum class Verdict { Admitted, ServerFull };

    explicit TAdmission(const TServerConfig& cfg) : cfg_(cfg) {}
    // A new connection `id` (ids grow with each connection) from `address`; when admitted it
    // counts as waiting to log in, having displaced another waiting one if the budget was full.
    Verdict Admit(int id, const QString& address);
    // What to run, under the admission's lock, when the waiting connection `id` is displaced:
    // it must only post (the connection ends in its own thread). False when `id` is no longer
    // waiting (displaced already).
    bool Watch(int id, std::function<void()> onDisplaced);
    // A waiting connection logged in: it moves to the logged-in slots, unless they are full
    // (false: it stays waiting).
    bool Promote(int id);
    // A connection ended; `loggedIn` tells which budget it held.
    void Release(int id, bool loggedIn);
    int LoggedIn() const;
    int Pending() const;

  private:
    struct Waiting {
        QString address;
        std::function<void()> onDisplaced;
    };
    void Forget(std::map<int, Waiting>::iterator it);
    void Displace(const QString& newcomer);

    const TServerConfig& cfg_;
    mutable QMutex mutex_;
    int loggedIn_ = 0;
    std::map<int, Waiting> pending_;  // by id: the oldest first
    QHash<QString, int> pendingByAddress_;
};
