// TButtonFlat: a flat tool button with a hint (shown as tool tip) and a glyph. It never takes
// the input focus, so clicking it does not run the exit handlers of the focused panel.
#pragma once

#include <QIcon>
#include <QStyle>
#include <QToolButton>

#include "widgets/PagHostExport.h"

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

// The pictures of the tool buttons: an icon of the style (Qt's standard icons) or one drawn
// here; the letter glyph only when the style has no picture.
enum class TToolIcon {
    Incluir,
    Alterar,
    Excluir,
    Confirmar,
    Cancelar,
    Procurar,
    Verificar,
    Imprimir,
    Ajuda,
    Fechar,
    Filtrar,
    Pesquisar,
    Desfazer,
    Opcoes,
    Dividir,
    Copiar
};
PAGHOST_EXPORT QIcon ToolIcon(TToolIcon which, const QString& fallbackLabel,
                              const QColor& fallbackColor);
// True when ToolIcon gives a picture rather than the letter glyph.
PAGHOST_EXPORT bool HasToolPicture(TToolIcon which);
