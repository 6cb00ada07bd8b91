#include "FocusWatch.h"

#include <QApplication>

#include "Forms.h"
#include "Routines.h"

TFocusWatch::TFocusWatch(QWidget* container) : QObject(container), container_(container) {
    connect(qApp, &QApplication::focusChanged, this, &TFocusWatch::focusChanged);
}

void TFocusWatch::focusChanged(QWidget* /*old*/, QWidget* now) {
    if (!container_ || !now) return;
    // Only moves within the container's own form count; a dialog or message box in between
    // is not a move out of the panel.
    const QWidget* home = FormOf(container_);
    if (!home) home = container_->window();
    const QWidget* there = FormOf(now);
    if (!there) there = now->window();
    if (home != there) return;

    const bool in = now == container_ || container_->isAncestorOf(now);
    if (in == inside_) return;
    inside_ = in;
    if (running_) return;  // a handler moved the focus: tracked, not re-entered
    running_ = true;
    QWidget* sender = container_;
    if (in) {
        if (OnEnter) Dispatch([&] { OnEnter(sender); });
    } else {
        if (OnExit) Dispatch([&] { OnExit(sender); });
    }
    running_ = false;
}
