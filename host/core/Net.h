// The host's socket connection to a remote application-server module.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/Context.h"
#include "core/PagCoreExport.h"

// A connection failure, timeout or protocol fault; the message is Portuguese and names the
// server tried (host:port). OutcomeUnknown: the request went out and no answer says what came
// of it (a timeout, the connection lost while waiting, an unreadable answer), so the server
// may have acted on it; false when it never left or the server refused it.
class PAGCORE_EXPORT ENetError : public std::runtime_error {
  public:
    explicit ENetError(const std::string& what, bool outcomeUnknown = false)
        : std::runtime_error(what), outcomeUnknown_(outcomeUnknown) {}
    bool OutcomeUnknown() const { return outcomeUnknown_; }

  private:
    bool outcomeUnknown_;
};

class TNetConnection;

// Hears a watched call (TAppServer::CallWatched) while it waits: the rows received so far of
// the total the server counted (-1 until it has).
class PAGCORE_EXPORT TCallWatch {
  public:
    virtual ~TCallWatch() = default;
    virtual void Progress(qint64 received, qint64 total) = 0;
    // The call has ended, however (before its answer is looked at).
    virtual void Ended() {}
    // True: the list's rows are asked for in parts ("parts"), each heard by Part as it comes
    // (a data packet, TPacketBytes) before the answer, whose data is the last part. Progress
    // then hears only the count. A Part that throws fails the call (the connection starts
    // afresh), as an unreadable answer does.
    virtual bool WantsParts() const { return false; }
    virtual void Part(QVariant packet) { Q_UNUSED(packet); }
};

// Late-bound calls by method name with positional arguments; arguments by reference come back
// updated in `params` (the answer's "params"). Returns the answer [status, message, data] as
// a QVariantList; data is decoded strictly with DecodeCborVariant, so a data packet arrives as
// a TPacketBytes (a client data set loads it straight from its bytes; value<QCborMap>() gives
// the map) and an array of packets as a QVariantList of them. Waits in a nested event loop that
// excludes user input; throws ENetError on a connection, protocol or login failure and after
// the timeout (TimeoutMs, else HostContext().callTimeoutMs, else 30 s). A call on a connection
// that the server has closed (idle) connects and logs in again first; after a call that failed
// for want of an answer the next call connects to the next server of the list.
class PAGCORE_EXPORT TAppServer {
  public:
    explicit TAppServer(TNetConnection* c) : conn_(c) {}
    QVariant Call(const QString& method, QVariantList& params);
    QVariant Call(const QString& method, const QVariantList& params);
    // The same for a long read that shows its progress and can be stopped: the request asks
    // the server for its count ("progress"), and `watch` hears it and the rows as they arrive.
    // Until TNetConnection::AcceptInput the wait excludes user input as Call's does; after it
    // the wait takes all events, so the caller must block input elsewhere (a modal window).
    // After TNetConnection::CancelCall it throws EAbort, whatever the answer; a server that
    // does not stop within a few seconds is left (the next call connects again).
    QVariant CallWatched(const QString& method, QVariantList& params, TCallWatch& watch);

  private:
    QVariant Call(const QString& method, QVariantList& params, TCallWatch* watch);
    TNetConnection* conn_;
};

class PAGCORE_EXPORT TNetConnection : public QObject {
    Q_OBJECT
  public:
    explicit TNetConnection(QObject* parent = nullptr);
    ~TNetConnection() override;

    QString ServerName;  // "PAG20000.rdmControlaCentCust"
    QString Host;
    int Port = 0;
    bool ThrowException = true;
    int TimeoutMs = -1;  // -1: HostContext().callTimeoutMs
    std::function<void(TNetConnection&)> OnBeforeConnect;
    // The servers to use in turn (round robin), all serving one database; when set, Host and
    // Port name the one connected to. A connection goes to the next when the one in use does
    // not answer, or refuses the connection; it logs in again with the same operator and
    // password.
    QList<TServerAddress> Servers;
    // Runs once each time the connection has moved to another server of the list, with a short
    // note for the user.
    std::function<void(const QString& note)> OnServerChanged;
    // Runs before each new try when the server answered busy (too many connections), with a
    // short note for the user; the tries go on, with growing waits, for at most the timeout.
    std::function<void(const QString& note)> OnRetry;

    // Connecting runs OnBeforeConnect, opens the socket and logs in with the host context's
    // operator and password. With ThrowException false a failed connect leaves Connected()
    // false and the error in LastError(); the first call then connects again and raises.
    void SetConnected(bool on);
    bool Connected() const;
    QString LastError() const;
    TAppServer& AppServer();

    // The watched call under way: stop it on the server (Cancel), or let its wait take user
    // input. Nothing when there is none.
    void CancelCall();
    void AcceptInput();
    bool CallCancelled() const;

    // Synchronous calls (or connects) of every connection now waiting for the server in their
    // nested event loop; deferred screen handlers hold back while it is not 0.
    static int WaitingCalls();
    // Of those, the ones whose wait takes the user's input now (their window let it), and how
    // many such waits have begun so far: an unattended script goes on beside them.
    static int InputWaits();
    static qint64 InputWaitsBegun();

    struct Impl;

  private:
    friend class TAppServer;
    std::unique_ptr<Impl> d;
    std::unique_ptr<TAppServer> appServer_;
};
