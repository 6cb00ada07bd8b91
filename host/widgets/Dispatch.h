// Wiring of widget signals to screen handlers. Every handler is entered through the core's
// Dispatch, so an exception never reaches the Qt event loop: the silent abort is swallowed and
// anything else is shown once as an error.
#pragma once

#include <QObject>
#include <utility>

#include "Routines.h"

// Bind(button, &QAbstractButton::clicked, form, [=] { form->sbtFiltroClick(button); });
// The signal's arguments are dropped; `context` ends the connection when it is destroyed.
template <typename Sender, typename Signal, typename Fn>
QMetaObject::Connection Bind(Sender* sender, Signal signal, const QObject* context, Fn fn) {
    return QObject::connect(sender, signal, context, [fn = std::move(fn)]() { Dispatch(fn); });
}

// As Bind, but the handler receives the signal's arguments:
// BindArgs(edit, &QLineEdit::textChanged, form, [=](const QString& t) { ... });
template <typename Sender, typename Signal, typename Fn>
QMetaObject::Connection BindArgs(Sender* sender, Signal signal, const QObject* context, Fn fn) {
    return QObject::connect(sender, signal, context, [fn = std::move(fn)](auto... args) -> void {
        Dispatch([&] { fn(args...); });
    });
}
