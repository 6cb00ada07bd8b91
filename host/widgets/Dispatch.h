// Wiring of widget signals to screen handlers. Every handler is entered through the core's
// Dispatch, so an exception never reaches the Qt event loop: the silent abort is swallowed and
// anything else is shown once as an error.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

#include "core/Net.h"
#include "core/Routines.h"

// Bind(button, &QAbstractButton::clicked, form, [=] { form->sbtFiltroClick(button); });
// The signal's arguments are dropped; `context` ends the connection when it is destroyed.
template <typename Sender, typename Signal, typename Fn>
QMetaObject::Connection Bind(Sender* sender, Signal signal, const QObject* context, Fn fn) {
    return QObject::connect(sender, signal, context, [fn = std::move(fn)]() { Dispatch(fn); });
}

namespace detail {
inline void DeferAttempt(QObject* context, std::function<void()> fn, int delayMs) {
    QTimer::singleShot(delayMs, context, [context, fn = std::move(fn)]() mutable {
        if (TNetConnection::WaitingCalls() > 0) {
            // not inside the wait; and no busy spinning of its loop either
            DeferAttempt(context, std::move(fn), 10);
            return;
        }
        Dispatch(fn);
    });
}
}  // namespace detail

// Runs `fn` through Dispatch once the event at hand is over, and never inside the nested loop
// of a synchronous server call: a handler started there would begin a second call on a busy
// connection, or open a modal dialog in the middle of the wait. While a call waits it is
// queued again. Nothing runs once `context` is gone.
inline void Defer(QObject* context, std::function<void()> fn) {
    detail::DeferAttempt(context, std::move(fn), 0);
}
