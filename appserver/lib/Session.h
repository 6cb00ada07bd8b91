// One client connection, served in a thread of its own with a database connection of its own.
// Requests are answered one after another in the order received.
#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QSslConfiguration>
#include <QTimer>
#include <memory>

#include "Config.h"
#include "Stats.h"
#include "Trace.h"
#include "Wire.h"

class QTcpSocket;
class TRemoteModule;

// What all sessions share; read-only once the server runs (the trace and the counters lock
// themselves).
struct TServerShared {
    TServerConfig cfg;
    QSslConfiguration ssl;  // used when cfg.Tls()
    TTrace trace;
    TServerStats stats;
};

class TClientSession : public QObject {
    Q_OBJECT
  public:
    TClientSession(qintptr descriptor, int id, TServerShared& shared);
    ~TClientSession() override;

  public Q_SLOTS:
    void Start();     // in the session's thread
    void Shutdown();  // after the request under way: flush the answers and close

  Q_SIGNALS:
    void Finished();

  private:
    void OnReadyRead();
    void Handle(const QByteArray& frame);
    void Send(const QCborMap& answer);
    void Close(const QString& why);
    void Cleanup();
    bool EnsureDatabase();
    QCborMap Login(const QCborValue& id, const QCborArray& params);

    qintptr descriptor_;
    int id_;
    TServerShared& shared_;
    QTcpSocket* socket_ = nullptr;
    wire::TFrameReader reader_;
    QTimer idle_;
    QString peer_;
    QString dbName_;
    QSqlDatabase db_;
    std::unique_ptr<TRemoteModule> module_;
    QString operator_;  // empty until a login succeeds
    int failedLogins_ = 0;
    bool closing_ = false;
    bool finished_ = false;
    bool counted_ = false;  // in the counters' open sessions
};
