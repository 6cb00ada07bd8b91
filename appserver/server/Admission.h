// Connection slots. Sessions that have logged in and connections still waiting to log in are
// counted apart, so that silent or unauthenticated connections can fill only the small budget
// of the latter (overall and per peer address) and never the slots of logged-in users.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

struct TServerConfig;

class TAdmission {
  public:
    enum class Verdict { Admitted, ServerFull, PendingFull, AddressFull };

    explicit TAdmission(const TServerConfig& cfg) : cfg_(cfg) {}
    // A new connection from `address`; when admitted it counts as waiting to log in.
    Verdict Admit(const QString& address);
    // A waiting connection logged in: it moves to the logged-in slots, unless they are full
    // (false: it stays waiting).
    bool Promote(const QString& address);
    // A connection ended; `loggedIn` tells which budget it held.
    void Release(const QString& address, bool loggedIn);
    int LoggedIn() const;

  private:
    const TServerConfig& cfg_;
    mutable QMutex mutex_;
    int loggedIn_ = 0;
    int pending_ = 0;
    QHash<QString, int> pendingByAddress_;
};
