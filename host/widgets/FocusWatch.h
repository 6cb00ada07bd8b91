// OnEnter / OnExit of a container (a panel): they run when the input focus moves from a
// control outside the container to one inside it, and back, within the same form. Focus that
// goes to another window (a message box, a dialog) and comes back runs neither. Focus that an
// exit handler puts back into the container does not run the enter handler.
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
    QPointer<QWidget> container_;
    bool inside_ = false;
    bool running_ = false;
};
