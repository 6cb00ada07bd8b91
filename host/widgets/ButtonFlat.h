// TButtonFlat: a flat tool button with a hint (shown as tool tip) and a glyph. It never takes
// the input focus, so clicking it does not run the exit handlers of the focused panel.
#pragma once

#include <QIcon>
#include <QToolButton>

#include "PagHostExport.h"

class PAGHOST_EXPORT TButtonFlat : public QToolButton {
    Q_OBJECT
  public:
    explicit TButtonFlat(QWidget* parent = nullptr);
    void SetHint(const QString& hint);
    QString Hint() const { return toolTip(); }
    void SetGlyph(const QIcon& glyph);
    // Delphi-style bounds inside the parent (absolute layout).
    void SetBounds(int left, int top, int width, int height) {
        setGeometry(left, top, width, height);
    }
};

// A glyph drawn from a short label and a colour (the screens carry no bitmaps).
PAGHOST_EXPORT QIcon MakeGlyph(const QString& label, const QColor& color);
