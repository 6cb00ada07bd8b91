#include "widgets/FocusWatch.h"

#include <QApplication>
#include <QFocusEvent>
#include "core/Routines.h"
#include "widgets/Dispatch.h"
#include "widgets/Forms.h"

TFocusWatch::TFocusWatch(QWidget* container) : QObject(container), container_(container) {
    connect(qApp, &QApplication::focusChanged, this, &TFocusWatch::focusChanged);
    qApp->installEventFilter(this);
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

bool TFocusWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn:
            // focusChanged follows the focus-in event and does not tell why the focus moved
            reason_ = static_cast<QFocusEvent*>(event)->reason();
            break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // the user acts where an unasked focus landed: now it has entered
            if (unasked_ && !running_ && container_ && watched->isWidgetType() &&
                contains(static_cast<QWidget*>(watched))) {
                unasked_ = false;
                inside_ = true;
                run(true);
            }
            break;
        default:
            break;
    }
    return false;
}

void TFocusWatch::focusChanged(QWidget* old, QWidget* now) {
    if (!container_ || !now || !sameForm(now)) return;
    const QPointer<QWidget> previous = lastFocus_;
    lastFocus_ = now;
    const bool in = contains(now);
    if (running_) {
        inside_ = in;  // a handler moved the focus: tracked, not re-entered
        unasked_ = false;
        return;
    }
    if (in && !inside_) {
        // Focus pushed on by a control that went away, or handed to the first control by a
        // window coming back whose focused control is gone, was not moved here by anyone.
        const bool pushed = old && (!old->isVisible() || !old->isEnabled());
        const bool restored = reason_ == Qt::ActiveWindowFocusReason && previous &&
                              previous != now && !contains(previous);
        if (pushed || restored) {
            unasked_ = true;
            return;
        }
        unasked_ = false;
        inside_ = true;
        run(true);
    } else if (!in) {
        unasked_ = false;
        if (inside_ && !exitPending_) {
            // Leaving is judged once the event at hand is over: a window changing state moves
            // the focus away and back, which is no exit.
            exitPending_ = true;
            Defer(this, [this] { checkExit(); });
        }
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
    if (!container_) return;
    // Where the handler left the focus is where it is. After a message box the form's window
    // is not yet active again: the focus a handler gave then is only the window's focus
    // widget, which the window hands on once it is active. Taken for the panel's, that move
    // would be an exit the clerk never made.
    QWidget* now = QApplication::focusWidget();
    if (!now || !sameForm(now)) now = container_->window()->focusWidget();
    if (now && sameForm(now)) {
        inside_ = contains(now);
        lastFocus_ = now;
    }
}
