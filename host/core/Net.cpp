#include "core/Net.h"

#include <sys/socket.h>

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include "core/CborDecode.h"
#include "core/Context.h"
#include "core/DataPacket.h"
#include "core/Routines.h"
#include "core/Wire.h"

namespace {
bool IsInteger(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}
// all connections live on the user-interface thread
int waitingCalls = 0;
int inputWaits = 0;
qint64 inputWaitsBegun = 0;

// A server that answered busy is tried again after these waits, growing, for at most the
// call timeout: a crowd of clerks logging in at once spreads out instead of giving up.
constexpr int kFirstRetryMs = 250;
constexpr int kMaxRetryMs = 4000;
// After a Cancel, the wait for the stopped call's answer; a server that does not answer by
// then (one that knows no Cancel finishes the call first) is left.
constexpr int kCancelGraceMs = 5000;
// Answers from this size on are read past the socket's buffer, which meanwhile keeps this much.
constexpr qint64 kLongBody = 4 * 1024 * 1024;
constexpr qint64 kLongBodySocketBuffer = 4096;
// How long an answer is looked for before the wait sleeps (AwaitShortly).
constexpr qint64 kAwaitShortlyNs = 150 * 1000;

}  // namespace

struct TNetConnection::Impl {
    TNetConnection* q;
    std::unique_ptr<QTcpSocket> socket;
    wire::TFrameReader reader{wire::kClientMaxFrame};
    QList<QVariantMap> answers;  // complete frames not yet consumed
    QString protocolFault;       // set when the byte stream cannot be read further
    qint64 nextId = 1;
    bool loggedIn = false;
    bool busy = false;  // a call or a connect is waiting in the nested loop
    QString lastError;
    int current = 0;      // index of the server in use in the list
    bool moveOn = false;  // the server in use stopped answering: start with the next one
    bool loginRefused = false;
    bool busyRefused = false;  // the last failed connect: the server was busy, try again later
    QString lastServer;        // the server of the last successful login
    // the watched call under way (CallWatched)
    TCallWatch* watch = nullptr;
    bool watchParts = false;  // the watched call asked for its rows in parts
    qint64 watchedId = -1;
    qint64 watchedTotal = -1;
    bool cancelAsked = false;
    bool cancelGaveUp = false;
    bool acceptInput = false;
    bool relooping = false;  // the wait's loop quit to run again taking user input
    QEventLoop* loopNow = nullptr;
    qint64 watchSerial = 0;

    explicit Impl(TNetConnection* owner) : q(owner) {}

    QString Server() const { return QStringLiteral("%1:%2").arg(q->Host).arg(q->Port); }

    // Zero and negative values count as not set at both levels, so a TimeoutMs of -1 with 0 in the
    // host context gives 30000 ms.
    int Timeout() const {
        if (q->TimeoutMs > 0) return q->TimeoutMs;
        return HostContext().callTimeoutMs > 0 ? HostContext().callTimeoutMs : 30000;
    }

    // Goes back to the unconnected state. current, moveOn and lastServer survive, because
    // Connect() needs them to choose a server and to report a change; nextId also keeps growing
    // across connections.
    void Drop() {
        if (socket) {
            // Signals are cut first, so that abort() does not call the handlers of a Wait() still
            // on the stack.
            socket->disconnect();
            socket->abort();
            // The socket may be the sender of the signal being handled; delete it later.
            socket.release()->deleteLater();
        }
        reader.Reset();
        answers.clear();
        protocolFault.clear();
        loggedIn = false;
    }

    // Reads the frames that came. With `yieldAfterPart`, stops after a list's part and returns
    // true: the part's rows are painted and the clerk's input taken before the next is read.
    bool Pump(bool yieldAfterPart = false) {
        if (!socket || !protocolFault.isEmpty()) return false;
        // a TLS socket's bytes must go through its decryption
        const qintptr fd =
            qobject_cast<QSslSocket*>(socket.get()) ? qintptr(-1) : socket->socketDescriptor();
        while (true) {
            const auto st = reader.ReadFrom(*socket, fd);
            // Inside a long body the socket's own buffer only costs a copy: it takes little
            // while the body is read straight from the kernel, its usual size again after.
            const bool longBody = fd >= 0 && st == wire::TFrameReader::Status::NeedMore &&
                                  reader.AnnouncedLength() >= kLongBody;
            const qint64 wanted = longBody ? kLongBodySocketBuffer : wire::kSocketReadBuffer;
            if (socket->readBufferSize() != wanted) socket->setReadBufferSize(wanted);
            if (st == wire::TFrameReader::Status::NeedMore) {
                // the answer under way: its share of the counted rows
                if (watch && !watchParts && watchedTotal > 0 && reader.AnnouncedLength() > 0)
                    watch->Progress(watchedTotal * reader.Received() / reader.AnnouncedLength(),
                                    watchedTotal);
                return false;
            }
            if (st == wire::TFrameReader::Status::Oversized) {
                protocolFault = QStringLiteral("resposta de %1 bytes excede o limite")
                                    .arg(reader.AnnouncedLength());
                return false;
            }
            // Strict decoding straight to variants: packets stay as their bytes, which a
            // client data set loads without building one value per cell.
            QVariant item;
            try {
                item = DecodeCborVariant(reader.TakeFrame(), wire::kMaxDepth);
            } catch (const EPacketError& e) {
                protocolFault = QStringLiteral("resposta ilegível (%1)").arg(e.what());
                return false;
            }
            if (item.typeId() != QMetaType::QVariantMap) {
                protocolFault = QStringLiteral("resposta não é um mapa CBOR");
                return false;
            }
            QVariantMap map = item.toMap();
            const auto progress = map.constFind(QStringLiteral("progress"));
            if (progress != map.constEnd()) {
                // {"id": n, "progress": [rows, total]}: told, never an answer
                const QVariantList p = progress->toList();
                const QVariant aid = map.value(QStringLiteral("id"));
                if (watch && IsInteger(aid) && aid.toLongLong() == watchedId && p.size() == 2 &&
                    IsInteger(p.at(1))) {
                    watchedTotal = p.at(1).toLongLong();
                    watch->Progress(IsInteger(p.at(0)) ? p.at(0).toLongLong() : 0, watchedTotal);
                }
                continue;
            }
            const auto part = map.find(QStringLiteral("part"));
            if (part != map.end()) {
                // {"id": n, "part": packet}: the list's next rows, before its answer
                const QVariant aid = map.value(QStringLiteral("id"));
                if (!watch || !watchParts || !IsInteger(aid) || aid.toLongLong() != watchedId) {
                    protocolFault = QStringLiteral("parte de lista não pedida");
                    return false;
                }
                if (cancelAsked) continue;  // given up: what still comes is dropped
                QVariant packet = std::move(*part);
                map = {};
                try {
                    watch->Part(std::move(packet));
                } catch (const std::exception& e) {
                    protocolFault = QStringLiteral("parte de lista ilegível (%1)")
                                        .arg(QString::fromUtf8(e.what()));
                    return false;
                }
                if (yieldAfterPart) return true;
                continue;
            }
            answers.append(std::move(map));
        }
    }

    // The detail from Qt shows up only for TLS failures and for errors without a text of their own
    // here.
    static QString SocketErrorText(QAbstractSocket::SocketError e, const QString& detail) {
        switch (e) {
            case QAbstractSocket::ConnectionRefusedError:
                return QStringLiteral("conexão recusada");
            case QAbstractSocket::HostNotFoundError:
                return QStringLiteral("servidor não encontrado");
            case QAbstractSocket::RemoteHostClosedError:
                return QStringLiteral("o servidor encerrou a conexão");
            case QAbstractSocket::SocketTimeoutError:
                return QStringLiteral("tempo esgotado");
            case QAbstractSocket::NetworkError:
                return QStringLiteral("falha de rede");
            case QAbstractSocket::SslHandshakeFailedError:
                return QStringLiteral("falha na negociação TLS (%1)").arg(detail);
            default:
                return detail;
        }
    }

    // The answer to a short call comes within a fraction of a millisecond: waited for that long
    // without sleeping, as a thread woken from its sleep (and the server's thread waking it)
    // costs a fifth of such a call. Nothing else runs meanwhile, the event loop's wait follows.
    // Returns the reason the connection failed, if it did.
    QString AwaitShortly(const std::function<bool()>& done) {
        QTcpSocket* s = socket.get();
        if (!s || s->state() != QAbstractSocket::ConnectedState) return {};
        QElapsedTimer since;
        since.start();
        while (since.nsecsElapsed() < kAwaitShortlyNs) {
            s->waitForReadyRead(0);
            Pump();
            if (!protocolFault.isEmpty())
                return QStringLiteral("erro de protocolo: %1").arg(protocolFault);
            if (done()) return {};
            // what the event loop's wait would hear from the socket
            if (s->state() != QAbstractSocket::ConnectedState)
                return SocketErrorText(s->error(), s->errorString());
        }
        return {};
    }

    // Runs a nested event loop (user input excluded, so the busy animation still paints)
    // until `done` holds, the socket fails or the timeout passes. Returns "" on success,
    // otherwise the reason.
    // `answer`: an answer is awaited, looked for without sleeping for its first moments.
    QString Wait(const std::function<bool()>& done, int timeoutMs, bool answer = false) {
        if (done()) return {};
        if (answer) {
            const QString failure = AwaitShortly(done);
            if (!failure.isEmpty() || done()) return failure;
        }
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        bool timedOut = false;
        QString failure;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        QTcpSocket* s = socket.get();
        std::function<void()> check;
        check = [&] {
            // a part read: the frames after it once its rows are painted and input taken
            if (Pump(true)) QTimer::singleShot(0, &loop, [&check] { check(); });
            if (!protocolFault.isEmpty() || done()) loop.quit();
        };
        QList<QMetaObject::Connection> conns;
        conns << QObject::connect(s, &QIODevice::readyRead, &loop, check);
        conns << QObject::connect(s, &QAbstractSocket::connected, &loop, check);
        conns << QObject::connect(s, &QAbstractSocket::errorOccurred, &loop,
                                  [&](QAbstractSocket::SocketError e) {
                                      if (failure.isEmpty())
                                          failure = SocketErrorText(e, s->errorString());
                                      loop.quit();
                                  });
        if (auto* ssl = qobject_cast<QSslSocket*>(s)) {
            conns << QObject::connect(ssl, &QSslSocket::encrypted, &loop, check);
            conns << QObject::connect(
                ssl, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errs) {
                    QStringList texts;
                    for (const auto& e : errs) texts << e.errorString();
                    failure = QStringLiteral("certificado do servidor recusado (%1)")
                                  .arg(texts.join(QStringLiteral("; ")));
                    loop.quit();
                });
        }
        conns << QObject::connect(s, &QAbstractSocket::disconnected, &loop, [&] {
            Pump();
            if (failure.isEmpty() && !done())
                failure = QStringLiteral("o servidor encerrou a conexão");
            loop.quit();
        });
        timer.start(timeoutMs);
        check();
        if (!done() && protocolFault.isEmpty()) {
            const struct Waiting {
                Waiting() { ++waitingCalls; }
                ~Waiting() { --waitingCalls; }
            } waiting;
            // a watched call's wait takes user input once its window blocks it elsewhere
            while (true) {
                loopNow = &loop;
                const bool input = watch && acceptInput;
                if (input) {
                    ++inputWaits;
                    ++inputWaitsBegun;
                }
                loop.exec(input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
                if (input) --inputWaits;
                loopNow = nullptr;
                if (!relooping) break;
                relooping = false;
                if (done() || !protocolFault.isEmpty()) break;
            }
        }
        for (const auto& c : conns) QObject::disconnect(c);
        if (!protocolFault.isEmpty())
            return QStringLiteral("erro de protocolo: %1").arg(protocolFault);
        if (done()) return {};
        if (!failure.isEmpty()) return failure;
        if (timedOut) return QStringLiteral("sem resposta em %1 s").arg(timeoutMs / 1000.0);
        return QStringLiteral("conexão interrompida");
    }

    // Straight to the kernel when nothing waits before it in the socket's buffer: Qt's way
    // writes only on the next turn of the event loop, a wake-up more for every call. What the
    // kernel does not take now (or a fault, which the socket then reports) goes through Qt.
    void Send(const QByteArray& frame) {
        if (!qobject_cast<QSslSocket*>(socket.get()) && socket->bytesToWrite() == 0) {
            const ssize_t n =
                ::send(static_cast<int>(socket->socketDescriptor()), frame.constData(),
                       static_cast<size_t>(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n == frame.size()) return;
            if (n > 0) {
                socket->write(frame.constData() + n, frame.size() - n);
                return;
            }
        }
        socket->write(frame);
    }

    // Sends one request and waits for its answer. Throws ENetError.
    QVariantMap Request(const QString& method, const QCborArray& params, const QString& what) {
        const qint64 id = nextId++;
        QCborMap request = wire::MakeRequest(id, method, params);
        if (watch) {
            request.insert(QStringLiteral("progress"), true);
            watchParts = watch->WantsParts();
            if (watchParts) request.insert(QStringLiteral("parts"), true);
            watchedId = id;
        }
        Send(wire::EncodeFrame(request));
        QVariantMap answer;
        bool found = false;
        auto got = [&] {
            if (found || cancelGaveUp) return true;
            for (int i = 0; i < answers.size(); ++i) {
                const QVariant aid = answers[i].value(QStringLiteral("id"));
                // null: a fault the server could not tie to a request
                if ((IsInteger(aid) && aid.toLongLong() == id) || aid.isNull()) {
                    answer = answers.takeAt(i);
                    found = true;
                    return true;
                }
            }
            return false;
        };
        const QString failure = Wait(got, Timeout(), true);
        if (watch && cancelAsked) {
            // stopped: whatever came is dropped, and a stream still under way with it
            if (!found || !failure.isEmpty()) Drop();
            throw EAbort();
        }
        if (!failure.isEmpty()) {
            moveOn = loggedIn;
            Drop();  // the stream's state is unknown now: the next call starts afresh
            throw ENetError(QStringLiteral("Falha na chamada %1 ao servidor de aplicação %2: %3.")
                                .arg(what, Server(), failure)
                                .toStdString(),
                            true);
        }
        const QVariant err = answer.value(QStringLiteral("error"));
        if (err.typeId() == QMetaType::QVariantMap) {
            const QString text = err.toMap().value(QStringLiteral("message")).toString();
            busyRefused = err.toMap().value(QStringLiteral("code")).toLongLong() == wire::kBusy;
            throw ENetError(QStringLiteral("O servidor de aplicação %1 recusou a chamada %2: %3")
                                .arg(Server(), what, text)
                                .toStdString());
        }
        const QVariant res = answer.value(QStringLiteral("result"));
        if (res.typeId() != QMetaType::QVariantList || res.toList().size() != 3 ||
            !IsInteger(res.toList().at(0))) {
            Drop();
            throw ENetError(QStringLiteral("Resposta inválida do servidor de aplicação %1 à "
                                           "chamada %2.")
                                .arg(Server(), what)
                                .toStdString(),
                            true);
        }
        return answer;
    }

    // A pause in a nested event loop that excludes user input (the busy animation paints).
    static void Pause(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        const struct Waiting {
            Waiting() { ++waitingCalls; }
            ~Waiting() { --waitingCalls; }
        } waiting;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    // Connects as ConnectRound does; while the servers answer busy, tries again after a
    // growing wait, telling the user, for at most the call timeout.
    void Connect() {
        QElapsedTimer since;
        since.start();
        int delay = kFirstRetryMs;
        for (int tries = 1;; ++tries) {
            busyRefused = false;
            try {
                ConnectRound();
                return;
            } catch (const ENetError& e) {
                if (!busyRefused) throw;
                const qint64 left = Timeout() - since.elapsed();
                if (left <= 0)
                    throw ENetError(QStringLiteral("%1 (%2 tentativas em %3 s)")
                                        .arg(QString::fromUtf8(e.what()))
                                        .arg(tries)
                                        .arg(QLocale(QLocale::Portuguese, QLocale::Brazil)
                                                 .toString(since.elapsed() / 1000.0, 'f', 1))
                                        .toStdString());
                // a quarter either way, so that clients refused together come back apart
                const int jitter = static_cast<int>(QRandomGenerator::global()->bounded(delay / 2));
                const int wait =
                    static_cast<int>(std::min<qint64>(delay - delay / 4 + jitter, left));
                if (q->OnRetry)
                    q->OnRetry(QStringLiteral("Servidor de aplicação %1 ocupado; nova tentativa "
                                              "em %2 s.")
                                   .arg(Server(), QLocale(QLocale::Portuguese, QLocale::Brazil)
                                                      .toString(wait / 1000.0, 'f', 1)));
                Pause(wait);
                delay = std::min(delay * 2, kMaxRetryMs);
            }
        }
    }

    // Connects and logs in to the server in use, or to the next ones of the list in turn when
    // it cannot be reached; a refused login is final.
    void ConnectRound() {
        Drop();
        if (q->OnBeforeConnect) q->OnBeforeConnect(*q);
        QList<TServerAddress> list = q->Servers;
        if (list.isEmpty()) list = {TServerAddress{q->Host, q->Port}};
        const auto n = static_cast<int>(list.size());
        if (current >= n) current = 0;
        const int start = moveOn ? (current + 1) % n : current;
        moveOn = false;
        for (int i = 0; i < n; ++i) {
            const int at = (start + i) % n;
            q->Host = list[at].host;
            q->Port = list[at].port;
            loginRefused = false;
            busyRefused = false;
            try {
                ConnectTo();
            } catch (const ENetError&) {
                if (loginRefused || i == n - 1) throw;
                continue;
            }
            current = at;
            const QString now = Server();
            if (n > 1 && !lastServer.isEmpty() && lastServer != now && q->OnServerChanged)
                q->OnServerChanged(QStringLiteral("Servidor de aplicação %1 indisponível; "
                                                  "conectado a %2.")
                                       .arg(lastServer, now));
            lastServer = now;
            return;
        }
    }

    void ConnectTo() {
        const THostContext& ctx = HostContext();
        auto fail = [&](const QString& why) {
            Drop();
            throw ENetError(QStringLiteral("Não foi possível conectar ao servidor de aplicação "
                                           "%1: %2.")
                                .arg(Server(), why)
                                .toStdString());
        };
        if (q->Host.isEmpty() || q->Port <= 0 || q->Port > 65535)
            fail(QStringLiteral("endereço ou porta não informados"));
        if (ctx.useTls) {
            auto* ssl = new QSslSocket;
            socket.reset(ssl);
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            if (!ctx.tlsCaFile.isEmpty()) {
                const auto certs = QSslCertificate::fromPath(ctx.tlsCaFile, QSsl::Pem);
                if (certs.isEmpty())
                    fail(QStringLiteral("certificado de AC ilegível: %1").arg(ctx.tlsCaFile));
                conf.addCaCertificates(certs);
            }
            conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
            ssl->setSslConfiguration(conf);
            ssl->setReadBufferSize(wire::kSocketReadBuffer);
            ssl->connectToHostEncrypted(q->Host, static_cast<quint16>(q->Port));
            const QString why = Wait([ssl] { return ssl->isEncrypted(); }, Timeout());
            // A server that cannot take the connection closes it before the handshake ends:
            // it cannot answer busy in clear to a TLS client.
            if (!why.isEmpty() && ssl->error() == QAbstractSocket::RemoteHostClosedError)
                busyRefused = true;
            if (!why.isEmpty()) fail(why);
        } else {
            socket = std::make_unique<QTcpSocket>();
            socket->setReadBufferSize(wire::kSocketReadBuffer);
            socket->connectToHost(q->Host, static_cast<quint16>(q->Port));
            QTcpSocket* s = socket.get();
            const QString why =
                Wait([s] { return s->state() == QAbstractSocket::ConnectedState; }, Timeout());
            if (!why.isEmpty()) fail(why);
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QVariantMap answer;
        try {
            answer = Request(QStringLiteral("Login"),
                             QCborArray{q->ServerName, ctx.operator_, ctx.password},
                             QStringLiteral("Login"));
        } catch (const ENetError& e) {
            Drop();
            throw ENetError(e.what());  // no call of the caller's went out
        }
        const QVariantList res = answer.value(QStringLiteral("result")).toList();
        if (res.at(0).toLongLong() != 0) {
            Drop();
            loginRefused = true;
            throw ENetError(QStringLiteral("O servidor de aplicação %1 recusou a entrada: %2")
                                .arg(Server(), res.at(1).toString())
                                .toStdString());
        }
        loggedIn = true;
        lastError.clear();
    }

    // A server may have closed an idle connection since the last call.
    bool StillOpen() {
        if (!socket || !loggedIn || socket->state() != QAbstractSocket::ConnectedState)
            return false;
        socket->waitForReadyRead(0);  // lets a pending close be noticed
        Pump();
        // A stray frame with a null id would otherwise be taken as the answer to the next request.
        answers.clear();  // nothing is outstanding between calls
        // The state is tested a second time because the zero-length wait above may have changed
        // it.
        return socket && socket->state() == QAbstractSocket::ConnectedState &&
               protocolFault.isEmpty();
    }
};

TNetConnection::TNetConnection(QObject* parent)
    : QObject(parent),
      d(std::make_unique<Impl>(this)),
      appServer_(std::make_unique<TAppServer>(this)) {}

TNetConnection::~TNetConnection() {
    // Cuts the signals so that abort() calls no handler during destruction; the unique_ptr then
    // deletes the socket.
    if (d->socket) {
        d->socket->disconnect();
        d->socket->abort();
    }
}

void TNetConnection::SetConnected(bool on) {
    // Applies to disconnecting as well, which would take the socket away from the Wait() still
    // running on it.
    if (d->busy)
        throw ENetError(QStringLiteral("Há uma chamada em andamento no servidor de aplicação %1.")
                            .arg(d->Server())
                            .toStdString());
    if (!on) {
        if (d->socket) {
            // An orderly close: queued bytes get up to one second to leave before Drop() aborts
            // the socket.
            d->socket->disconnect();
            d->socket->disconnectFromHost();
            if (d->socket->state() != QAbstractSocket::UnconnectedState)
                d->socket->waitForDisconnected(1000);
        }
        d->Drop();
        return;
    }
    if (Connected()) return;
    // Connect() runs the event loop, from which a handler could call back into this connection.
    d->busy = true;
    try {
        d->Connect();
        d->busy = false;
    } catch (const ENetError& e) {
        d->busy = false;
        d->lastError = QString::fromStdString(e.what());
        if (ThrowException) throw;
    }
}

void TNetConnection::CancelCall() {
    Impl& i = *d;
    if (!i.busy || !i.watch || i.watchedId < 0 || i.cancelAsked || !i.socket) return;
    i.cancelAsked = true;
    i.socket->write(wire::EncodeFrame(
        wire::MakeRequest(i.nextId++, QStringLiteral("Cancel"), QCborArray{i.watchedId})));
    const qint64 serial = i.watchSerial;
    QTimer::singleShot(kCancelGraceMs, this, [this, serial] {
        if (d->watchSerial != serial || !d->cancelAsked) return;
        d->cancelGaveUp = true;
        if (d->loopNow) d->loopNow->quit();
    });
}

void TNetConnection::AcceptInput() {
    Impl& i = *d;
    if (!i.busy || !i.watch || i.acceptInput) return;
    i.acceptInput = true;
    if (i.loopNow) {
        i.relooping = true;
        i.loopNow->quit();
    }
}

bool TNetConnection::CallCancelled() const {
    return d->cancelAsked;
}

int TNetConnection::WaitingCalls() {
    return waitingCalls;
}

int TNetConnection::InputWaits() {
    return inputWaits;
}

qint64 TNetConnection::InputWaitsBegun() {
    return inputWaitsBegun;
}

// Reports the last known state without asking the network, so a close not yet noticed still reads
// as connected; StillOpen() looks closer before a call.
bool TNetConnection::Connected() const {
    return d->socket && d->loggedIn && d->socket->state() == QAbstractSocket::ConnectedState;
}

QString TNetConnection::LastError() const {
    return d->lastError;
}

TAppServer& TNetConnection::AppServer() {
    return *appServer_;
}

QVariant TAppServer::Call(const QString& method, QVariantList& params) {
    return Call(method, params, nullptr);
}

QVariant TAppServer::CallWatched(const QString& method, QVariantList& params, TCallWatch& watch) {
    return Call(method, params, &watch);
}

QVariant TAppServer::Call(const QString& method, QVariantList& params, TCallWatch* watch) {
    TNetConnection::Impl& d = *conn_->d;
    if (d.busy)
        throw ENetError(QStringLiteral("Há uma chamada em andamento no servidor de aplicação %1.")
                            .arg(d.Server())
                            .toStdString());
    struct Busy {
        bool& b;
        explicit Busy(bool& x) : b(x) { b = true; }
        ~Busy() { b = false; }
    } busy(d.busy);
    struct Watching {
        TNetConnection::Impl& d;
        TCallWatch* w;
        ~Watching() {
            if (w) w->Ended();
            d.watch = nullptr;
            d.watchParts = false;
            d.watchedId = -1;
            d.cancelAsked = d.cancelGaveUp = d.acceptInput = d.relooping = false;
            ++d.watchSerial;
        }
    } watching{d, watch};
    try {
        if (!d.StillOpen()) d.Connect();
        d.watch = watch;
        d.watchedTotal = -1;
        QCborArray args;
        for (const QVariant& p : params) args.append(VariantToCbor(p));
        const QVariantMap answer = d.Request(method, args, method);
        const QVariant back = answer.value(QStringLiteral("params"));
        if (back.typeId() == QMetaType::QVariantList && back.toList().size() == params.size()) {
            const QVariantList b = back.toList();
            for (qsizetype i = 0; i < b.size(); ++i) params[i] = b.at(i);
        }
        const QVariantList res = answer.value(QStringLiteral("result")).toList();
        return QVariantList{QVariant(static_cast<int>(res.at(0).toLongLong())),
                            QVariant(res.at(1).toString()), res.at(2)};
    } catch (const ENetError& e) {
        d.lastError = QString::fromStdString(e.what());
        throw;
    }
}

// For callers that need no updated arguments: the changes go to a local copy and are lost.
QVariant TAppServer::Call(const QString& method, const QVariantList& params) {
    QVariantList copy = params;
    return Call(method, copy);
}
