// A session's long reads that show their progress and can be stopped: a request that carries
// "progress": true runs in a thread of its own while the session keeps reading its socket.
// Meanwhile the session sends {"id": n, "progress": [rows, total]} once the rows are counted,
// answers {"id": m, "method": "Cancel", "params": [n]} at once by stopping the statement under
// way (sqlite3_interrupt, PQcancel), and keeps any other request for after the answer. With
// "parts": true as well, the list's rows go out as they are read, {"id": n, "part": packet},
// before the answer, whose packet holds the last rows. A request without the keys is answered
// as always.
#include <QTcpSocket>

#include "server/DbRoute.h"
#include "server/Log.h"
#include "server/RemoteModule.h"
#include "server/Session.h"

namespace {
const QString kCancelled = QStringLiteral("Consulta cancelada pelo operador.");
}

bool TClientSession::RunsInBackground(const QString& method, const QCborMap& request) {
    return method == u"GetContaPagar" && request.value(QStringLiteral("progress")).isTrue();
}

void TClientSession::StartBackground(const QCborValue& id, const QString& method,
                                     const QCborArray& params, const QElapsedTimer& timer,
                                     bool parts) {
    background_ = true;
    bgId_ = id;
    bgMethod_ = method;
    bgParams_ = params;
    bgTimer_ = timer;
    bgCancelled_ = false;
    bgCounted_ = -1;
    // a long list from a standby when the session's last save is there (DbRoute.h)
    bgReplica_ = route_ ? route_->ModuleFor(method) : nullptr;
    TRemoteModule* module = bgReplica_ ? bgReplica_ : module_.get();
    bgDb_ = &module->db();
    bgDb_->ClearInterrupt();
    // Told by name, the calls' events are Qt's own, handed over under its lock.
    module->OnCounted = [this](qint64 rows) {
        bgCounted_ = rows;
        QMetaObject::invokeMethod(this, "BackgroundCounted", Qt::QueuedConnection);
    };
    module->OnPart = nullptr;
    if (parts)
        module->OnPart = [this](QByteArray packet) {
            {
                const std::lock_guard lock(bgLock_);
                bgParts_.append(std::move(packet));
            }
            QMetaObject::invokeMethod(this, "BackgroundParts", Qt::QueuedConnection);
        };
    const QString op = operator_;
    worker_ = std::thread([this, module, method, op, params] {
        TMethodResult r = module->Call(method, op, params);
        {
            const std::lock_guard lock(bgLock_);
            bgResult_ = std::move(r);
        }
        QMetaObject::invokeMethod(this, "BackgroundDone", Qt::QueuedConnection);
    });
}

void TClientSession::BackgroundCounted() {
    if (!background_ || bgCancelled_ || closing_) return;
    Send(QCborMap{{QStringLiteral("id"), bgId_},
                  {QStringLiteral("progress"), QCborArray{0, bgCounted_.load()}}});
}

void TClientSession::BackgroundParts() {
    QList<QByteArray> parts;
    {
        const std::lock_guard lock(bgLock_);
        parts.swap(bgParts_);
    }
    // a part queued before the answer always goes before it (the events keep their order)
    if (!background_ || bgCancelled_ || closing_ || !socket_ ||
        socket_->state() != QAbstractSocket::ConnectedState)
        return;
    for (QByteArray& part : parts) Write(wire::EncodePartFrame(bgId_, std::move(part)));
}

void TClientSession::BackgroundDone() {
    if (!background_) return;  // stopped meanwhile
    worker_.join();
    BackgroundParts();  // any still waiting, before the answer
    background_ = false;
    TRemoteModule* module = bgReplica_ ? bgReplica_ : module_.get();
    module->OnCounted = nullptr;
    module->OnPart = nullptr;
    bgDb_->ClearInterrupt();
    TMethodResult r;
    {
        const std::lock_guard lock(bgLock_);
        r = std::move(bgResult_);
        bgResult_ = {};
    }
    if (bgCancelled_) {
        // whatever came of the statement, the caller has given up on it
        LogEvent(
            LogLevel::Info, "cancelled",
            {{"conn", QString::number(id_)},
             {"method", bgMethod_},
             {"ms", QString::number(static_cast<double>(bgTimer_.nsecsElapsed()) / 1e6, 'f', 1)}});
        r = TMethodResult{1, kCancelled, QCborValue(QCborValue::Null), {}, false};
        if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
            Write(wire::EncodeResultFrame(bgId_, r.status, r.message, r.data.toCbor(), nullptr));
        LogCall(bgMethod_, bgTimer_, "status", r.status);
    } else {
        Answer(bgId_, bgMethod_, std::move(r), bgParams_, bgTimer_, bgReplica_ != nullptr);
    }
    bgParams_ = {};
    // the requests that came meanwhile, in order, until one goes to the background again
    while (!held_.isEmpty() && !background_ && !closing_) Handle(held_.takeFirst());
    if (!background_ && !closing_) OnReadyRead();
}

void TClientSession::Cancel(const QCborValue& id, const QCborArray& params,
                            const QElapsedTimer& timer) {
    const bool stops = background_ && !bgCancelled_ && params.size() == 1 && params.at(0) == bgId_;
    if (stops) {
        bgCancelled_ = true;
        bgDb_->Interrupt();
    }
    Send(wire::MakeResult(id, 0, QString(), QCborValue(stops)));
    LogCall(QStringLiteral("Cancel"), timer, "status", 0);
}

bool TClientSession::TakeDuringBackground(const QByteArray& frame) {
    QCborValue item;
    if (!wire::DecodeItem(frame, {}, &item, nullptr) || !item.isMap()) return false;
    const QCborMap req = item.toMap();
    if (req.value(QStringLiteral("method")).toString() != u"Cancel" ||
        !req.value(QStringLiteral("id")).isInteger())
        return false;
    QElapsedTimer timer;
    timer.start();
    Cancel(req.value(QStringLiteral("id")), req.value(QStringLiteral("params")).toArray(), timer);
    return true;
}

void TClientSession::StopBackground() {
    if (!worker_.joinable()) return;
    bgCancelled_ = true;
    if (bgDb_) bgDb_->Interrupt();
    worker_.join();
    background_ = false;
    if (bgReplica_) {
        bgReplica_->OnCounted = nullptr;
        bgReplica_->OnPart = nullptr;
    }
    if (module_) {
        module_->OnCounted = nullptr;
        module_->OnPart = nullptr;
    }
    {
        const std::lock_guard lock(bgLock_);
        bgParts_.clear();
    }
    held_.clear();
}
