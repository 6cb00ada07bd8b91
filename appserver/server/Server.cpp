#include "server/Server.h"

#include <sys/socket.h>

#include <QTcpSocket>

#include "server/Log.h"
#include "server/MemoryTrim.h"

// Known words are matched after trimming and lowercasing; other text must be a numeric address,
// since setAddress looks up no host names. On false, *out is left untouched.
bool ParseListenAddress(const QString& text, QHostAddress* out) {
    const QString t = text.trimmed().toLower();
    if (t == u"localhost") {
        *out = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    if (t == u"any" || t == u"*") {
        *out = QHostAddress(QHostAddress::Any);
        return true;
    }
    QHostAddress a;
    if (!a.setAddress(t)) return false;
    *out = a;
    return true;
}

TAppServerHost::TAppServerHost(TServerShared& shared, QObject* parent)
    : QObject(parent), shared_(shared) {
    connect(&listener_, &TListener::Incoming, this, &TAppServerHost::OnIncoming);
    // The allocator kept what the sessions gave back (MemoryTrim.h): after a burst of
    // clients the server held on to its peak for good. Once quiet, it hands it back.
    idleTrim_.setInterval(5000);
    connect(&idleTrim_, &QTimer::timeout, this, &TAppServerHost::TrimWhenIdle);
    idleTrim_.start();
}

void TAppServerHost::TrimWhenIdle() {
    const qint64 requests = shared_.stats.Requests();
    if (requests != seenRequests_ || reaped_ != seenReaped_) {
        seenRequests_ = requests;
        seenReaped_ = reaped_;
        trimmed_ = false;
        return;
    }
    if (trimmed_) return;
    trimmed_ = true;
    TrimArenas();
}

TAppServerHost::~TAppServerHost() {
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        it.value()->quit();
        it.value()->Join();
        delete it.key();
        delete it.value();
    }
}

bool TAppServerHost::Listen(QString* error) {
    QHostAddress addr;
    if (!ParseListenAddress(shared_.cfg.listen, &addr)) {
        *error = QStringLiteral("Endereço de escuta inválido: %1").arg(shared_.cfg.listen);
        return false;
    }
    listener_.setMaxPendingConnections(shared_.cfg.maxConnections);
    // A flood of connections must not crowd out the kernel's queue of those not yet accepted:
    // a newcomer dropped there waits a second or more before its next try.
    listener_.setListenBacklogSize(1024);
    if (!listener_.listen(addr, static_cast<quint16>(shared_.cfg.port))) {
        *error = QStringLiteral("Não foi possível escutar em %1:%2: %3")
                     .arg(shared_.cfg.listen)
                     .arg(shared_.cfg.port)
                     .arg(listener_.errorString());
        return false;
    }
    return true;
}

// Answers from the host's thread without creating a session. The error carries a null id because
// no request has been read.
void TAppServerHost::Refuse(qintptr descriptor, const QString& why) {
    auto* s = new QTcpSocket(this);
    if (!s->setSocketDescriptor(descriptor)) {
        delete s;
        return;
    }
    LogEvent(LogLevel::Warning, "refused", {{"peer", s->peerAddress().toString()}, {"why", why}});
    if (!shared_.cfg.Tls())  // a TLS client could not read a plain answer
        s->write(
            wire::EncodeFrame(wire::MakeError(QCborValue(QCborValue::Null), wire::kBusy, why)));
    connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
    s->disconnectFromHost();
    // A socket that is already unconnected will send no further disconnected signal, so it is
    // scheduled for deletion here.
    if (s->state() == QAbstractSocket::UnconnectedState) s->deleteLater();
}

namespace {

// The peer address a connection is counted under.
QString PeerAddressKey(qintptr descriptor) {
    // The address is read from the raw descriptor so that admission can be decided before a socket
    // object or a thread exists.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // Peers whose address cannot be read are all counted under the one key "?".
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return QStringLiteral("?");
    QHostAddress a(reinterpret_cast<const sockaddr*>(&ss));
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);  // an IPv4 peer on a dual-stack socket
    // The mapped form "::ffff:a.b.c.d" becomes "a.b.c.d", so a client is counted under one key in
    // either form.
    if (v4) a = QHostAddress(ip4);
    return a.toString();
}

}  // namespace

void TAppServerHost::OnIncoming(qintptr descriptor) {
    if (stopping_)
        return Refuse(descriptor, QStringLiteral("Servidor de aplicação em encerramento."));
    const QString address = PeerAddressKey(descriptor);
    const int id = nextId_++;
    if (shared_.admission.Admit(id, address) == TAdmission::Verdict::ServerFull)
        return Refuse(descriptor, QStringLiteral("Servidor de aplicação ocupado: limite de %1 "
                                                 "conexões atingido.")
                                      .arg(shared_.cfg.maxConnections));
    auto* thread = new TSessionThread;
    auto* session = new TClientSession(descriptor, id, address, shared_);
    session->moveToThread(thread);
    connect(thread, &QThread::started, session, &TClientSession::Start);
    connect(session, &TClientSession::Finished, thread, &QThread::quit, Qt::DirectConnection);
    // The session does not delete itself: it is removed and deleted here, on this thread,
    // once its own has ended, so that every session in sessions_ is alive when BeginShutdown
    // posts to it (a post to a session whose thread has ended is dropped with the session).
    connect(thread, &QThread::finished, this, [this, session] { Reap(session); });
    sessions_.insert(session, thread);
    thread->start();
}

void TAppServerHost::Reap(TClientSession* session) {
    TSessionThread* thread = sessions_.take(session);
    if (!thread) return;
    thread->Join();  // finished is emitted just before the thread ends
    delete session;
    delete thread;
    ++reaped_;
    if (stopping_ && sessions_.isEmpty()) Q_EMIT Stopped();
}

void TAppServerHost::BeginShutdown() {
    if (stopping_) return;
    stopping_ = true;
    listener_.close();
    LogEvent(LogLevel::Info, "draining", {{"sessions", QString::number(sessions_.size())}});
    if (sessions_.isEmpty()) {
        Q_EMIT Stopped();
        return;
    }
    for (TClientSession* s : sessions_.keys())
        QMetaObject::invokeMethod(s, "Shutdown", Qt::QueuedConnection);  // by name, as Displaced
}
