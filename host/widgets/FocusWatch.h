// OnEnter / OnExit of a container (a panel): they run when the input focus moves from a
// control outside the container to one inside it, and back, within the same form. Focus that
// goes to another window (a message box, a dialog) and comes back runs neither. Focus that a
// handler puts back into the container does not run the enter handler. OnEnter runs at once;
// OnExit right after the event that moved the focus, once it is clear that the focus stayed
// outside (a window that changes state moves the focus away and back).
//
// Only a move that the user or the program asked for enters: focus that lands in the container
// because the control that held it was hidden or disabled, or because a window that comes back
// to the front picks its first control in place of one that is gone, does not. It counts as
// entered once the user types or clicks there.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "widgets/PagHostExport.h"

class PAGHOST_EXPORT TFocusWatch : public QObject {
    Q_OBJECT
  public:
    explicit TFocusWatch(QWidget* container);
    std::function<void(QObject*sender)> OnEnter, OnExit;
    bool FocusInside() const { return inside_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void focusChanged(QWidget* old, QWidget* now);
    void checkExit();
    void run(bool enter);
    bool sameForm(const QWidget* w) const;
    bool contains(const QWidget* w) const;
    QPointer<QWidget> container_;
    QPointer<QWidget> lastFocus_;  // last control of the form that had the focus
    Qt::FocusReason reason_ = Qt::OtherFocusReason;
    bool inside_ = false;
    bool unasked_ = false;  // the focus is inside without having entered
    bool running_ = false;
    bool exitPending_ = false;
};
