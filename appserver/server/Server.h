// The listening side of pag-appserver: accepts connections, gives each a session thread, and
// shuts down gracefully.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include "server/Session.h"

class QThread;

class TListener : public QTcpServer {
    Q_OBJECT
  Q_SIGNALS:
    void Incoming(qintptr descriptor);

  protected:
    void incomingConnection(qintptr descriptor) override { Q_EMIT Incoming(descriptor); }
};

class TAppServerHost : public QObject {
    Q_OBJECT
  public:
    explicit TAppServerHost(TServerShared& shared, QObject* parent = nullptr);
    ~TAppServerHost() override;
    bool Listen(QString* error);
    QHostAddress Address() const { return listener_.serverAddress(); }
    quint16 Port() const { return listener_.serverPort(); }
    int SessionCount() const { return static_cast<int>(sessions_.size()); }
    // Stops accepting and asks every session to close after its request under way; Stopped
    // follows once all have.
    void BeginShutdown();

  Q_SIGNALS:
    void Stopped();

  private:
    void OnIncoming(qintptr descriptor);
    void Refuse(qintptr descriptor, const QString& why);

    TServerShared& shared_;
    TListener listener_;
    QHash<TClientSession*, QThread*> sessions_;
    int nextId_ = 1;
    bool stopping_ = false;
};

// Parses a listen address ("127.0.0.1", "::1", "0.0.0.0", "localhost", "any").
bool ParseListenAddress(const QString& text, QHostAddress* out);
