#include "server/Session.h"

#include <sys/socket.h>

#include <algorithm>

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSslSocket>
#include <QTcpSocket>

#include "core/Database.h"
#include "server/Auth.h"
#include "server/Log.h"
#include "server/MemoryTrim.h"
#include "server/RemoteModule.h"
#include "server/Sql.h"

namespace {
constexpr qint64 kMaxUnsentBytes = 64LL * 1024 * 1024;
const QString kBadLogin = QStringLiteral("Operador ou senha inválidos.");

// Methods that only read: one that failed because the connection was lost may run again.
bool IsRetriableRead(const QString& method) {
    static const QStringList reads{
        QStringLiteral("GetContaPagar"),   QStringLiteral("GetRatCtPagar"),
        QStringLiteral("GetCliente"),      QStringLiteral("GetGeralPag"),
        QStringLiteral("GetRatCliContas"), QStringLiteral("GetHistRateioCli"),
        QStringLiteral("GetStatusServ"),   QStringLiteral("GetResumoRateioCli"),
        QStringLiteral("GetModelosRateio")};
    return reads.contains(method);
}
}  // namespace

TClientSession::TClientSession(qintptr descriptor, int id, const QString& address,
                               TServerShared& shared)
    : descriptor_(descriptor),
      id_(id),
      shared_(shared),
      reader_(std::min(kLoginMaxFrame, shared.cfg.maxFrameBytes)),
      idle_(this),
      loginTimer_(this),
      address_(address),
      frameLimit_(std::min(kLoginMaxFrame, shared.cfg.maxFrameBytes)) {
    // Runs under the admission's lock, which the session takes to leave it: the session is
    // still there to post to. Called by name, the call's event is Qt's own, handed over under
    // Qt's lock, and nothing of ours crosses the threads.
    shared_.admission.Watch(
        id_, [this] { QMetaObject::invokeMethod(this, "Displaced", Qt::QueuedConnection); });
}

TClientSession::~TClientSession() {
    StopBackground();
    CancelBooking();
    if (!released_) shared_.admission.Release(id_, loggedIn_);
}

void TClientSession::Start() {
    // The TLS handshake and the login must be done within the deadline, whatever the peer
    // sends meanwhile: a connection cannot hold a slot without a password.
    loginDeadline_.setRemainingTime(qint64(shared_.cfg.loginTimeoutSec) * 1000);
    loginTimer_.setSingleShot(true);
    connect(&loginTimer_, &QTimer::timeout, this, [this] {
        if (loggedIn_ || closing_) return;
        LogEvent(LogLevel::Info, "login-timeout",
                 {{"conn", QString::number(id_)},
                  {"peer", peer_.isEmpty() ? address_ : peer_},
                  {"after_s", QString::number(shared_.cfg.loginTimeoutSec)}});
        auto* ssl = qobject_cast<QSslSocket*>(socket_);
        if (!ssl || ssl->isEncrypted())
            Send(wire::MakeError(QCborValue(QCborValue::Null), wire::kNotLoggedIn,
                                 QStringLiteral("Tempo para entrar no servidor esgotado.")));
        Close(QStringLiteral("prazo de login"));
    });
    loginTimer_.start(qint64(shared_.cfg.loginTimeoutSec) * 1000);
    if (shared_.cfg.Tls()) {
        auto* ssl = new QSslSocket(this);
        socket_ = ssl;
        ssl->setSslConfiguration(shared_.ssl);
        if (!ssl->setSocketDescriptor(descriptor_)) {
            LogWarning(QStringLiteral("conexão #%1: descritor inválido").arg(id_));
            Cleanup();
            return;
        }
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errs) {
            LogDebug(QStringLiteral("conexão #%1: TLS: %2")
                         .arg(id_)
                         .arg(errs.isEmpty() ? QString() : errs.first().errorString()));
        });
        ssl->startServerEncryption();
    } else {
        socket_ = new QTcpSocket(this);
        if (!socket_->setSocketDescriptor(descriptor_)) {
            LogWarning(QStringLiteral("conexão #%1: descritor inválido").arg(id_));
            Cleanup();
            return;
        }
    }
    socket_->setReadBufferSize(wire::kSocketReadBuffer);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    peer_ = QStringLiteral("%1:%2").arg(socket_->peerAddress().toString()).arg(socket_->peerPort());
    shared_.stats.SessionOpened();
    counted_ = true;
    connect(socket_, &QIODevice::readyRead, this, &TClientSession::OnReadyRead);
    connect(socket_, &QIODevice::bytesWritten, this, [this] {
        if (socket_->bytesToWrite() <= kMaxUnsentBytes && socket_->bytesAvailable() > 0)
            OnReadyRead();
    });
    connect(socket_, &QAbstractSocket::disconnected, this, &TClientSession::Cleanup);
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            LogDebug(
                QStringLiteral("conexão #%1 (%2): %3").arg(id_).arg(peer_, socket_->errorString()));
        if (socket_->state() == QAbstractSocket::UnconnectedState) Cleanup();
    });
    idle_.setSingleShot(true);
    idle_.setInterval(shared_.cfg.idleTimeoutSec * 1000);
    lastRequest_.start();
    connect(&idle_, &QTimer::timeout, this, [this] {
        // Requests do not restart the timer (a turn of the dispatcher's timer list each): it
        // runs out at the first request's idle time and waits again for what is left.
        const qint64 left = qint64(shared_.cfg.idleTimeoutSec) * 1000 - lastRequest_.elapsed();
        if (left > 0) {
            idle_.start(static_cast<int>(left));
            return;
        }
        // still working on a call or sending an answer: not idle
        if (background_ || (socket_ && socket_->bytesToWrite() > 0)) {
            idle_.start(shared_.cfg.idleTimeoutSec * 1000);
            return;
        }
        LogEvent(LogLevel::Info, "idle-close", {{"conn", QString::number(id_)}, {"peer", peer_}});
        Close(QStringLiteral("ociosa"));
    });
    idle_.start();
    LogDebug(QStringLiteral("conexão #%1 de %2").arg(id_).arg(peer_));
}

// The host queues this call, so it runs after the current request has written its answer; Close
// then lets that answer go out.
void TClientSession::Shutdown() {
    if (!closing_) Close(QStringLiteral("servidor encerrando"));
}

void TClientSession::Displaced() {
    if (loggedIn_ || closing_) return;
    LogEvent(LogLevel::Info, "login-displaced",
             {{"conn", QString::number(id_)},
              {"peer", peer_.isEmpty() ? address_ : peer_},
              {"waited_ms", QString::number(qint64(shared_.cfg.loginTimeoutSec) * 1000 -
                                            loginDeadline_.remainingTime())}});
    auto* ssl = qobject_cast<QSslSocket*>(socket_);
    if (!ssl || ssl->isEncrypted())
        Send(wire::MakeError(QCborValue(QCborValue::Null), wire::kBusy,
                             QStringLiteral("Servidor de aplicação ocupado: muitas conexões "
                                            "aguardando login.")));
    Close(QStringLiteral("deslocada por outra conexão"));
}

void TClientSession::OnReadyRead() {
    while (!closing_ && socket_ && !loginWaiting_) {
        // A client that sends requests without reading the answers is not answered further
        // until it has taken some: the answers would pile up in memory.
        if (socket_->bytesToWrite() > kMaxUnsentBytes) return;
        // during a background call only a few frames are taken in, for a Cancel among them
        if (background_ && held_.size() >= 8) return;
        const auto st = reader_.ReadFrom(*socket_);
        if (st == wire::TFrameReader::Status::NeedMore) return;
        if (st == wire::TFrameReader::Status::Oversized) {
            const QString text = QStringLiteral("Quadro de %1 bytes excede o limite de %2 bytes.")
                                     .arg(reader_.AnnouncedLength())
                                     .arg(frameLimit_);
            LogWarning(QStringLiteral("conexão #%1 (%2): %3").arg(id_).arg(peer_, text));
            Send(wire::MakeError(QCborValue(QCborValue::Null), wire::kTooLarge, text));
            Close(QStringLiteral("quadro grande demais"));
            return;
        }
        if (background_) {
            QByteArray frame = reader_.TakeFrame();
            if (!TakeDuringBackground(frame)) held_.append(std::move(frame));
            continue;
        }
        Handle(reader_.TakeFrame());
    }
}

void TClientSession::Handle(const QByteArray& frame) {
    QElapsedTimer timer;
    timer.start();
    lastRequest_ = timer;
    const QCborValue nullId(QCborValue::Null);
    QString method = QStringLiteral("?");
    // one line and one count per request: status 0 is a success, anything else a failure
    auto logLine = [&](const char* key, int value) { LogCall(method, timer, key, value); };
    auto fault = [&](const QCborValue& id, int code, const QString& text) {
        Send(wire::MakeError(id, code, text));
        logLine("error", code);
    };

    QCborValue item;
    QString err;
    wire::TDecodeLimits limits;
    limits.maxItems = shared_.cfg.maxItems;
    if (!wire::DecodeItem(frame, limits, &item, &err))
        return fault(nullId, wire::kMalformed,
                     QStringLiteral("Requisição malformada: %1.").arg(err));
    if (!item.isMap())
        return fault(nullId, wire::kInvalidRequest,
                     QStringLiteral("Requisição inválida: esperado um mapa."));
    const QCborMap req = item.toMap();
    const QCborValue id = req.value(QStringLiteral("id"));
    if (!id.isInteger())
        return fault(nullId, wire::kInvalidRequest,
                     QStringLiteral("Requisição sem identificador numérico."));
    const QCborValue m = req.value(QStringLiteral("method"));
    if (!m.isString() || m.toString().isEmpty())
        return fault(id, wire::kInvalidRequest, QStringLiteral("Requisição sem método."));
    method = LogSafe(m.toString());
    const QCborValue pv = req.value(QStringLiteral("params"));
    if (!pv.isArray() && !pv.isUndefined())
        return fault(id, wire::kInvalidRequest,
                     QStringLiteral("Os parâmetros da requisição devem ser uma lista."));
    const QCborArray params = pv.toArray();

    if (method == u"Login") {
        if (loggedIn_)
            return fault(id, wire::kInvalidRequest, QStringLiteral("Sessão já iniciada."));
        loginClock_ = timer;
        return BeginLogin(id, params);
    }
    if (operator_.isEmpty())
        return fault(
            id, wire::kNotLoggedIn,
            QStringLiteral("Entre no servidor (Login) antes de chamar %1.").arg(Echo(method)));
    if (method == u"Cancel") return Cancel(id, params, timer);
    if (!TRemoteModule::Knows(method))
        return fault(id, wire::kUnknownMethod,
                     QStringLiteral("Método desconhecido: %1.").arg(Echo(method)));
    shared_.trace.Write(operator_, method, params);
    if (!EnsureDatabase()) {
        Send(wire::MakeResult(id, 1,
                              QStringLiteral("Banco de dados indisponível no servidor de "
                                             "aplicação."),
                              QCborValue(QCborValue::Null)));
        return logLine("status", 1);
    }
    if (RunsInBackground(method, req))
        return StartBackground(id, method, params, timer,
                               req.value(QStringLiteral("parts")).isTrue());
    // A long list from a standby when the session's last save is there (DbRoute.h).
    TRemoteModule* replica = route_ ? route_->ModuleFor(method) : nullptr;
    Answer(id, method, (replica ? replica : module_.get())->Call(method, operator_, params), params,
           timer, replica != nullptr);
}

void TClientSession::LogCall(const QString& method, const QElapsedTimer& timer, const char* key,
                             int value) {
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // names a client made up are counted together: they must not grow the table
    const bool known = TRemoteModule::Knows(method) || method == u"Cancel";
    shared_.stats.Record(known ? method : QStringLiteral("?"), ms, value != 0);
    LogEvent(LogLevel::Info, "call",
             {{"conn", QString::number(id_)},
              {"method", method},
              {"op", operator_.isEmpty() ? QStringLiteral("-") : operator_},
              {"ms", QString::number(ms, 'f', 1)},
              {key, QString::number(value)}});
}

void TClientSession::Answer(const QCborValue& id, const QString& method, TMethodResult r,
                            const QCborArray& params, const QElapsedTimer& timer, bool replica) {
    // a list that lost the standby runs on the primary
    if (replica && r.status != 0 && route_->LostReplica()) {
        replica = false;
        r = module_->Call(method, operator_, params);
    }
    // A PostgreSQL restart shows only to the first statement after it: a read runs once more
    // on a new connection. A save never does (its request key settles what became of it).
    if (r.status != 0 && db_ && !db_->ok() && IsRetriableRead(method) && EnsureDatabase()) {
        LogEvent(LogLevel::Warning, "db-read-retried",
                 {{"conn", QString::number(id_)}, {"method", method}});
        r = module_->Call(method, operator_, params);
    }
    // A save whose connection was lost may or may not have committed (the primary lost during
    // its COMMIT, say): its request key, asked of the primary of now, settles it. When no
    // primary answers, the connection closes unanswered, and the client asks the key itself.
    if (r.status != 0 && db_ && !db_->ok()) {
        const QString key = SaveRequestKey(method, params);
        if (!key.isEmpty()) {
            int applied = -1;
            if (EnsureDatabase()) {
                const TMethodResult k =
                    module_->Call(QStringLiteral("GetResultadoRateio"), operator_, {key});
                if (k.status == 0) applied = k.data.toBool() ? 1 : 0;
            }
            LogEvent(LogLevel::Warning, "save-settled",
                     {{"conn", QString::number(id_)},
                      {"method", method},
                      {"applied", applied < 0   ? QStringLiteral("unknown")
                                  : applied > 0 ? QStringLiteral("yes")
                                                : QStringLiteral("no")}});
            if (applied < 0) {
                Close(QStringLiteral("gravação sem desfecho conhecido"));
                return LogCall(method, timer, "status", r.status);
            }
            if (applied > 0) r = AppliedSaveAnswer(method, params);
        }
    }
    if (route_ && !replica && db_) route_->AfterPrimaryCall(method, *db_);
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        Write(wire::EncodeResultFrame(
            id, r.status, r.message, r.dataCbor.isEmpty() ? r.data.toCbor() : std::move(r.dataCbor),
            r.returnParams ? &params : nullptr));
    LogCall(method, timer, "status", r.status);
}

void TClientSession::BeginLogin(const QCborValue& id, const QCborArray& params) {
    const QCborValue null(QCborValue::Null);
    // Every refused or malformed Login is a failed attempt of this connection; one that names
    // no operator counts against the peer address only.
    if (params.size() != 3 || !params.at(0).isString() || !params.at(1).isString() ||
        !params.at(2).isString()) {
        ++failedLogins_;
        shared_.guard.Fail(address_);
        return EndLogin(
            wire::MakeResult(
                id, 1, QStringLiteral("Login espera o servidor, o operador e a senha."), null),
            params);
    }
    const QString server = params.at(0).toString();
    if (server != kRemoteModuleName) {
        ++failedLogins_;
        shared_.guard.Fail(address_);
        return EndLogin(
            wire::MakeResult(
                id, 1,
                QStringLiteral("Servidor de aplicação desconhecido: %1.").arg(server.left(80)),
                null),
            params);
    }
    const QString op = params.at(1).toString();
    if (op.isEmpty() || op.size() > 64 || FirstControlCharacter(op) >= 0) {
        ++failedLogins_;
        shared_.guard.Fail(address_);
        return EndLogin(wire::MakeResult(id, 1, kBadLogin, null), params);
    }
    // Told before the password is looked at, so that "busy" never tells a right password
    // from a wrong one (but for a login that races another for the last slot).
    if (shared_.admission.LoggedIn() >= shared_.cfg.maxConnections) return RefuseBusy(id, op);
    // Booked as a stranger first. Only when that makes it wait does it matter whether the
    // operator has logged in from here before (then it waits for none of the strangers'
    // failures): the database is asked then, and its answer kept a while, so that guessing
    // costs no database work.
    const qint64 maxWait = loginDeadline_.remainingTime();
    bool known = false;
    qint64 lastFromHere = kLastLoginNotAsked;
    qint64 wait = shared_.guard.Book(op, address_, false, maxWait);
    if (wait != 0) {
        if (!shared_.guard.CachedLastLogin(op, address_, &lastFromHere)) {
            try {
                if (!EnsureDatabase()) throw EDbFailure(QStringLiteral("sem conexão"));
                lastFromHere = LastLoginFrom(*db_, op, address_);
            } catch (const EDbFailure& e) {
                if (wait > 0) shared_.guard.Cancel(op, address_, false);
                LogError(
                    QStringLiteral("Login: banco de dados: %1").arg(QString::fromUtf8(e.what())));
                return EndLogin(
                    wire::MakeResult(
                        id, 1,
                        QStringLiteral("Banco de dados indisponível no servidor de aplicação."),
                        null),
                    params);
            }
            shared_.guard.CacheLastLogin(op, address_, lastFromHere);
        }
        if (lastFromHere >= 0) {
            if (wait > 0) shared_.guard.Cancel(op, address_, false);
            known = true;
            wait = shared_.guard.Book(op, address_, true, maxWait);
        }
    }
    if (wait < 0) {
        // its turn would come after the deadline: refused unchecked, with the same message
        ++failedLogins_;
        return EndLogin(wire::MakeResult(id, 1, kBadLogin, null), params);
    }
    booked_ = true;
    bookedOp_ = op;
    bookedKnown_ = known;
    bookedLast_ = lastFromHere;
    if (wait == 0) return CheckPassword(id, params);
    loginWaiting_ = true;
    QTimer::singleShot(wait, this, [this, id, params] {
        loginWaiting_ = false;
        if (closing_) return;
        CheckPassword(id, params);
        OnReadyRead();  // frames that came meanwhile
    });
}

void TClientSession::CheckPassword(const QCborValue& id, const QCborArray& params) {
    const QCborValue null(QCborValue::Null);
    const QString op = params.at(1).toString();
    const QCborMap unavailable = wire::MakeResult(
        id, 1, QStringLiteral("Banco de dados indisponível no servidor de aplicação."), null);
    if (!EnsureDatabase()) {
        CancelBooking();
        return EndLogin(unavailable, params);
    }
    // Each check takes the memory its hash asks for (64 MiB for ours): they wait their turn.
    if (!shared_.guard.AcquireCheck(loginDeadline_.remainingTime())) {
        CancelBooking();
        ++failedLogins_;
        LogEvent(LogLevel::Warning, "login-checks-busy",
                 {{"conn", QString::number(id_)}, {"peer", peer_}});
        return EndLogin(wire::MakeResult(id, 1, kBadLogin, null), params);
    }
    TLoginOutcome outcome = TLoginOutcome::Refused;
    passwordChecked_ = true;
    try {
        const TLoginLockPolicy policy{shared_.cfg.loginLockFailures, shared_.cfg.loginLockWindowSec,
                                      shared_.cfg.loginLockSec};
        outcome = CheckLogin(*db_, op, params.at(2).toString(), policy,
                             QDateTime::currentSecsSinceEpoch(), address_, bookedLast_);
    } catch (const EDbFailure& e) {
        shared_.guard.ReleaseCheck();
        CancelBooking();
        LogError(QStringLiteral("Login: banco de dados: %1").arg(QString::fromUtf8(e.what())));
        return EndLogin(unavailable, params);
    }
    shared_.guard.ReleaseCheck();
    const bool accepted = outcome == TLoginOutcome::Accepted;
    shared_.guard.Finish(op, address_, bookedKnown_, accepted);
    if (accepted) shared_.guard.CacheLastLogin(op, address_, QDateTime::currentSecsSinceEpoch());
    booked_ = false;
    if (!accepted) {
        ++failedLogins_;
        return EndLogin(wire::MakeResult(id, 1, kBadLogin, null), params);
    }
    if (!shared_.admission.Promote(id_)) return RefuseBusy(id, op);
    loggedIn_ = true;
    operator_ = op;
    loginTimer_.stop();
    frameLimit_ = shared_.cfg.maxFrameBytes;
    reader_.SetMaxFrame(frameLimit_);
    EndLogin(wire::MakeResult(id, 0, QString(), null), params);
    if (module_) module_->PrepareStatements();  // once the answer is on its way
}

void TClientSession::EndLogin(const QCborMap& answer, const QCborArray& params) {
    Send(answer);
    const qint64 status = answer.value(QStringLiteral("result")).toArray().at(0).toInteger();
    // who tried is logged; what they typed never is
    const QString tried = params.size() > 1 && params.at(1).isString()
                              ? LogSafe(params.at(1).toString(), 40)
                              : QStringLiteral("-");
    const double ms = static_cast<double>(loginClock_.nsecsElapsed()) / 1e6;
    shared_.stats.Record(QStringLiteral("Login"), ms, status != 0);
    LogEvent(LogLevel::Info, "login",
             {{"conn", QString::number(id_)},
              {"op", tried},
              {"ms", QString::number(ms, 'f', 1)},
              {"status", QString::number(status)},
              {"checked", passwordChecked_ ? QStringLiteral("1") : QStringLiteral("0")},
              {"peer", peer_}});
    passwordChecked_ = false;
    if (status != 0 && failedLogins_ >= shared_.cfg.maxLoginAttempts)
        Close(QStringLiteral("tentativas de login esgotadas"));
}

// Sends a protocol error instead of a login result and ends the connection, without counting a
// failed attempt. No booking is open here: BeginLogin calls it before booking and CheckPassword
// after Finish.
void TClientSession::RefuseBusy(const QCborValue& id, const QString& op) {
    Send(wire::MakeError(
        id, wire::kBusy,
        QStringLiteral("Servidor de aplicação ocupado: limite de %1 conexões atingido.")
            .arg(shared_.cfg.maxConnections)));
    LogEvent(LogLevel::Info, "login-busy",
             {{"conn", QString::number(id_)}, {"op", LogSafe(op, 40)}, {"peer", peer_}});
    Close(QStringLiteral("limite de conexões"));
}

void TClientSession::CancelBooking() {
    if (!booked_) return;
    booked_ = false;
    shared_.guard.Cancel(bookedOp_, address_, bookedKnown_);
}

bool TClientSession::EnsureDatabase() {
    if (module_ && db_ && db_->ok()) return true;
    const bool reconnect = hadDatabase_;
    module_.reset();
    db_.reset();
    try {
        db_ =
            OpenDatabaseWithin(shared_.cfg.databaseUrl, shared_.cfg.dbReconnectSec, id_, reconnect);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("conexão #%1: banco de dados: %2")
                     .arg(id_)
                     .arg(QString::fromUtf8(e.what())));
        db_.reset();
        return false;
    }
    hadDatabase_ = true;
    module_ = std::make_unique<TRemoteModule>(*db_, shared_.cfg, &shared_.stats,
                                              shared_.writes.active() ? &shared_.writes : nullptr);
    if (!route_ && !shared_.cfg.readReplicas.isEmpty())
        route_ = std::make_unique<TReadRoute>(shared_.cfg, &shared_.stats, id_);
    return true;
}

void TClientSession::Send(const QCborMap& answer) {
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        Write(wire::EncodeFrame(answer));
}

void TClientSession::Write(const QByteArray& frame) {
    // Straight to the kernel when nothing waits before it in the socket's buffer: Qt's way
    // arms the write notifier, takes another turn of the event loop to write and disarms it,
    // for every answer. What the kernel does not take now (or a fault, which the socket then
    // reports as usual) goes through the socket's buffer.
    if (!shared_.cfg.Tls() && socket_->bytesToWrite() == 0) {
        const ssize_t n = ::send(static_cast<int>(socket_->socketDescriptor()), frame.constData(),
                                 static_cast<size_t>(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == frame.size()) return;
        if (n > 0) {
            socket_->write(frame.constData() + n, frame.size() - n);
            return;
        }
    }
    socket_->write(frame);
}

void TClientSession::Close(const QString& why) {
    if (closing_) return;
    // From here OnReadyRead takes no more frames, and a login still waiting for its turn is
    // abandoned.
    closing_ = true;
    idle_.stop();
    LogDebug(QStringLiteral("conexão #%1 (%2) encerrando: %3").arg(id_).arg(peer_, why));
    if (!socket_ || socket_->state() == QAbstractSocket::UnconnectedState) {
        Cleanup();
        return;
    }
    // Answers already written still go out; then the connection closes.
    QTimer::singleShot(10000, this, [this] {
        // disconnectFromHost waits for unsent data, which a peer that does not read could delay
        // without end; after 10 seconds the connection is cut. If Cleanup has already run by then,
        // this one has no effect.
        if (socket_) socket_->abort();
        Cleanup();
    });
    socket_->disconnectFromHost();
    // With nothing left to send the socket can be unconnected already, and then the session ends
    // without waiting for the timer.
    if (socket_->state() == QAbstractSocket::UnconnectedState) Cleanup();
}

void TClientSession::Cleanup() {
    if (finished_) return;
    finished_ = true;
    closing_ = true;
    idle_.stop();
    loginTimer_.stop();
    CancelBooking();
    StopBackground();
    if (!released_) {
        released_ = true;
        shared_.admission.Release(id_, loggedIn_);
    }
    route_.reset();
    module_.reset();
    db_.reset();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    if (counted_) shared_.stats.SessionClosed();
    LogDebug(QStringLiteral("conexão #%1 (%2) fechada").arg(id_).arg(peer_));
    KeepArenaProbe();  // this thread's arena, for the idle trim
    Q_EMIT Finished();
}
