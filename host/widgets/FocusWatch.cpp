#include "FocusWatch.h"

#include <QApplication>
#include "Dispatch.h"
#include "Forms.h"
#include "Routines.h"

TFocusWatch::TFocusWatch(QWidget* container) : QObject(container), container_(container) {
    connect(qApp, &QApplication::focusChanged, this, &TFocusWatch::focusChanged);
}

bool TFocusWatch::sameForm(const QWidget* w) const {
    // Only moves within the container's own form count; a dialog or message box in between
    // is not a move out of the panel.
    const QWidget* home = FormOf(container_);
    if (!home) home = container_->window();
    const QWidget* there = FormOf(w);
    if (!there) there = w->window();
    return home == there;
}

bool TFocusWatch::contains(const QWidget* w) const {
    return w == container_ || container_->isAncestorOf(w);
}

void TFocusWatch::focusChanged(QWidget* /*old*/, QWidget* now) {
    if (!container_ || !now || !sameForm(now)) return;
    const bool in = contains(now);
    if (running_) {
        inside_ = in;  // a handler moved the focus: tracked, not re-entered
        return;
    }
    if (in && !inside_) {
        inside_ = true;
        run(true);
    } else if (!in && inside_ && !exitPending_) {
        // Leaving is judged once the event at hand is over: a window changing state moves
        // the focus away and back, which is no exit.
        exitPending_ = true;
        Defer(this, [this] { checkExit(); });
    }
}

void TFocusWatch::checkExit() {
    exitPending_ = false;
    if (!container_ || running_ || !inside_) return;
    QWidget* now = QApplication::focusWidget();
    if (!now || !sameForm(now) || contains(now)) return;
    inside_ = false;
    run(false);
}

void TFocusWatch::run(bool enter) {
    running_ = true;
    QWidget* sender = container_;
    if (enter) {
        if (OnEnter) Dispatch([&] { OnEnter(sender); });
    } else {
        if (OnExit) Dispatch([&] { OnExit(sender); });
    }
    running_ = false;
    // where the handler left the focus is where it is
    if (QWidget* now = QApplication::focusWidget(); now && container_ && sameForm(now))
        inside_ = contains(now);
}
