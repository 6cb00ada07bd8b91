// The host's busy animation: an overlay with a spinner and an optional text over a form. It
// keeps painting while a synchronous server call waits in its nested event loop.
#pragma once

#include <QString>
#include <QWidget>

#include "widgets/PagHostExport.h"

PAGHOST_EXPORT void ActiveShowAvi(QWidget* form, int kind);
PAGHOST_EXPORT void ActiveShowAvi(QWidget* form, int kind, const QString& text);
PAGHOST_EXPORT void DeactiveShowAvi();
// The overlay while it is shown (null otherwise).
PAGHOST_EXPORT QWidget* ShowAviWidget();

// The animation over a form for one scope: shown when made, taken down however the scope
// ends (an exception included), so no screen pairs the two calls by hand.
class TShowAviGuard {
  public:
    explicit TShowAviGuard(QWidget* form, const QString& text = QString()) {
        ActiveShowAvi(form, 1, text);
    }
    ~TShowAviGuard() { DeactiveShowAvi(); }
    TShowAviGuard(const TShowAviGuard&) = delete;
    TShowAviGuard& operator=(const TShowAviGuard&) = delete;
};
