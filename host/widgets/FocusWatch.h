// OnEnter / OnExit of a container (a panel): they run when the input focus moves from a
// control outside the container to one inside it, and back, within the same form. Focus that
// goes to another window (a message box, a dialog) and comes back runs neither. Focus that a
// handler puts back into the container does not run the enter handler. OnEnter runs at once;
// OnExit right after the event that moved the focus, once it is clear that the focus stayed
// outside (a window that changes state moves the focus away and back).
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "PagHostExport.h"

class PAGHOST_EXPORT TFocusWatch : public QObject {
    Q_OBJECT
  public:
    explicit TFocusWatch(QWidget* container);
    std::function<void(QObject*sender)> OnEnter, OnExit;
    bool FocusInside() const { return inside_; }

  private:
    void focusChanged(QWidget* old, QWidget* now);
    void checkExit();
    void run(bool enter);
    bool sameForm(const QWidget* w) const;
    bool contains(const QWidget* w) const;
    QPointer<QWidget> container_;
    bool inside_ = false;
    bool running_ = false;
    bool exitPending_ = false;
};
