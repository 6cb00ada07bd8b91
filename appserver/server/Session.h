// One client connection, served in a thread of its own with a database connection of its own.
// Requests are answered one after another in the order received.
#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Wire.h"
#include "server/Admission.h"
#include "server/Config.h"
#include "server/Db.h"
#include "server/DbRoute.h"
#include "server/LoginGuard.h"
#include "server/RemoteModule.h"
#include "server/Stats.h"
#include "server/Trace.h"
#include "server/WriteGroup.h"

class QTcpSocket;
class TRemoteModule;

// What all sessions share; the settings are read-only once the server runs, the rest locks
// itself.
struct TServerShared {
    TServerConfig cfg;
    QSslConfiguration ssl;  // used when cfg.Tls()
    TTrace trace;
    TServerStats stats;
    TAdmission admission{cfg};
    TLoginGuard guard{cfg};
    TWriteGroup writes;  // started on SQLite
};

// Frames before login hold at most a Login: its server name, operator and password.
inline constexpr qint64 kLoginMaxFrame = 4096;

class TClientSession : public QObject {
    Q_OBJECT
  public:
    // `address` is the peer's, as admitted (TAdmission): the session releases its slot.
    TClientSession(qintptr descriptor, int id, const QString& address, TServerShared& shared);
    ~TClientSession() override;

  public Q_SLOTS:
    void Start();     // in the session's thread
    void Shutdown();  // after the request under way: flush the answers and close

    void Displaced();  // a newcomer took its place among those waiting to log in

    // A call asked with "progress" (SessionBackground.cpp): its count heard, its end.
    void BackgroundCounted();
    void BackgroundParts();
    void BackgroundDone();

  Q_SIGNALS:
    void Finished();

  private:
    // A long read runs in a thread of its own, so that the session still reads its socket and
    // can stop it (Cancel); the other requests wait for its end.
    static bool RunsInBackground(const QString& method, const QCborMap& request);
    // `parts`: the list's rows go out in parts before the answer ("parts").
    void StartBackground(const QCborValue& id, const QString& method, const QCborArray& params,
                         const QElapsedTimer& timer, bool parts);
    void Cancel(const QCborValue& id, const QCborArray& params, const QElapsedTimer& timer);
    // Waits for the background call after stopping it: the session is going.
    void StopBackground();
    // Whether a frame that came during a background call is a Cancel (handled at once).
    bool TakeDuringBackground(const QByteArray& frame);
    // `replica`: the call ran on the standby's module (DbRoute.h).
    void Answer(const QCborValue& id, const QString& method, TMethodResult r,
                const QCborArray& params, const QElapsedTimer& timer, bool replica = false);
    void LogCall(const QString& method, const QElapsedTimer& timer, const char* key, int value);
    void OnReadyRead();
    void Handle(const QByteArray& frame);
    void Send(const QCborMap& answer);
    void Write(const QByteArray& frame);
    void Close(const QString& why);
    void Cleanup();
    bool EnsureDatabase();
    void BeginLogin(const QCborValue& id, const QCborArray& params);
    void CheckPassword(const QCborValue& id, const QCborArray& params);
    void EndLogin(const QCborMap& answer, const QCborArray& params);
    void RefuseBusy(const QCborValue& id, const QString& op);
    void CancelBooking();

    qintptr descriptor_;
    int id_;
    TServerShared& shared_;
    QTcpSocket* socket_ = nullptr;
    wire::TFrameReader reader_;
    QTimer idle_;
    QTimer loginTimer_;  // the deadline to log in
    QDeadlineTimer loginDeadline_;
    QElapsedTimer loginClock_;   // the Login under way, for its log line
    QElapsedTimer lastRequest_;  // for the idle timeout
    QString address_;
    QString peer_;
    std::unique_ptr<TDb> db_;
    std::unique_ptr<TReadRoute> route_;  // read_replicas: the standby's reads
    bool hadDatabase_ = false;           // a connection opened since is a reconnection
    std::unique_ptr<TRemoteModule> module_;
    QString operator_;  // empty until a login succeeds
    int failedLogins_ = 0;
    qint64 frameLimit_ = kLoginMaxFrame;
    bool loginWaiting_ = false;  // a Login waits for its turn: no frame is read meanwhile
    bool booked_ = false;        // an attempt booked with the guard, not yet ended
    QString bookedOp_;
    bool loggedIn_ = false;  // holds a logged-in slot of the admission

    bool bookedKnown_ = false;      // the operator has logged in from this address before
    qint64 bookedLast_ = -1;        // when it last did (LastLoginFrom)
    bool passwordChecked_ = false;  // the Login under way had its password verified
    bool released_ = false;
    bool closing_ = false;
    bool finished_ = false;
    bool counted_ = false;  // in the counters' open sessions

    // the background call, if any
    std::thread worker_;
    bool background_ = false;
    QCborValue bgId_;
    QString bgMethod_;
    QCborArray bgParams_;
    QElapsedTimer bgTimer_;
    std::atomic<bool> bgCancelled_{false};
    std::atomic<qint64> bgCounted_{-1};
    TRemoteModule* bgReplica_ = nullptr;  // the standby's module the call runs on, or null
    TDb* bgDb_ = nullptr;                 // the connection the call runs on
    std::mutex bgLock_;
    TMethodResult bgResult_;     // under bgLock_
    QList<QByteArray> bgParts_;  // under bgLock_: the list's parts not yet sent
    QList<QByteArray> held_;     // frames that came meanwhile, answered after it
};
