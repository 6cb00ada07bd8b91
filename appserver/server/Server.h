// The listening side of pag-appserver: accepts connections, gives each a session thread, and
// shuts down gracefully.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include "server/Session.h"

#include <QThread>
#include <atomic>

class TListener : public QTcpServer {
    Q_OBJECT
  Q_SIGNALS:
    void Incoming(qintptr descriptor);

  protected:
    void incomingConnection(qintptr descriptor) override { Q_EMIT Incoming(descriptor); }
};

// A session's thread. Join() returns once it has ended, and says so in a way that
// ThreadSanitizer sees too (Qt's own wait is hidden from it inside the library).
class TSessionThread : public QThread {
  public:
    void Join() {
        wait();
        while (!ended_.load(std::memory_order_acquire)) QThread::yieldCurrentThread();
    }

  protected:
    void run() override {
        QThread::run();
        ended_.store(true, std::memory_order_release);
    }

  private:
    std::atomic<bool> ended_{false};
};

class TAppServerHost : public QObject {
    Q_OBJECT
  public:
    explicit TAppServerHost(TServerShared& shared, QObject* parent = nullptr);
    ~TAppServerHost() override;
    bool Listen(QString* error);
    QHostAddress Address() const { return listener_.serverAddress(); }
    quint16 Port() const { return listener_.serverPort(); }
    // Stops accepting and asks every session to close after its request under way; Stopped
    // follows once all have.
    void BeginShutdown();

  Q_SIGNALS:
    void Stopped();

  private:
    void OnIncoming(qintptr descriptor);
    void Refuse(qintptr descriptor, const QString& why);
    // Removes and deletes a session whose thread has finished.
    void Reap(TClientSession* session);
    // Gives the allocator's free memory back to the system once nothing has happened for a
    // tick of idleTrim_.
    void TrimWhenIdle();

    TServerShared& shared_;
    TListener listener_;
    // Owned here, touched only on this thread; each session runs in its thread until it
    // ends it.
    QHash<TClientSession*, TSessionThread*> sessions_;
    int nextId_ = 1;
    bool stopping_ = false;
    QTimer idleTrim_;
    qint64 seenRequests_ = -1, seenReaped_ = 0, reaped_ = 0;
    bool trimmed_ = false;
};

// Parses a listen address ("127.0.0.1", "::1", "0.0.0.0", "localhost", "any").
bool ParseListenAddress(const QString& text, QHostAddress* out);
