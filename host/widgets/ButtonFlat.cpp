/*
 * Supplies the flat tool button and the pictures it shows. A picture request looks up a table that
 * names either a standard icon of the style or a paint function; painted pictures and letter
 * glyphs go through the same helper, which calls the painter once for the normal and once for the
 * disabled pixmap. When the lookup gives nothing drawable, ToolIcon falls back to the letter
 * glyph. Nothing is cached, so a request made after a style change uses the new style.
 */
#include "widgets/ButtonFlat.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "widgets/Dispatch.h"

TButtonFlat::TButtonFlat(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(16, 16));
}

void TButtonFlat::SetHint(const QString& hint) {
    setToolTip(hint);
    setStatusTip(hint);
}

void TButtonFlat::SetGlyph(const QIcon& glyph) {
    setIcon(glyph);
}

namespace {

// An icon of two pixmaps, normal and disabled, each painted by `paint` on a clear 16x16 pixmap
// with antialiasing.
template <class Paint>
QIcon PaintedIcon(Paint paint) {
    QIcon icon;
    for (const bool enabled : {true, false}) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, enabled);
        // Painting must end before the pixmap is handed to the icon, since a pixmap should not be
        // copied while a painter is still active on it.
        p.end();
        icon.addPixmap(pm, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    return icon;
}

// A funnel, the usual picture of a filter; the style has none.
void PaintFunnel(QPainter& p, bool enabled) {
    QPainterPath path;
    path.moveTo(1.5, 2.5);
    path.lineTo(14.5, 2.5);
    path.lineTo(9.5, 8.5);
    path.lineTo(9.5, 14.0);
    path.lineTo(6.5, 12.5);
    path.lineTo(6.5, 8.5);
    path.closeSubpath();
    const QColor fill = enabled ? QColor(60, 130, 200) : QColor(200, 200, 200);
    p.setPen(QPen(enabled ? fill.darker(150) : QColor(150, 150, 150), 1));
    p.setBrush(fill);
    p.drawPath(path);
}

// An amount split in equal parts: a bar cut in three.
void PaintSplit(QPainter& p, bool enabled) {
    const QColor fill = enabled ? QColor(40, 150, 80) : QColor(200, 200, 200);
    p.setPen(QPen(enabled ? fill.darker(150) : QColor(150, 150, 150), 1));
    p.setBrush(fill);
    // The parts start at x 1.5, 6.5 and 11.5 and are 3.5 wide, so the gaps are 1.5 and the last
    // part ends at 15, inside the 16-pixel canvas.
    for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(1.5 + i * 5, 3.5, 3.5, 9), 1, 1);
}

// A copy: two sheets, one over the other.
void PaintCopy(QPainter& p, bool enabled) {
    p.setPen(QPen(enabled ? QColor(90, 90, 110) : QColor(160, 160, 160), 1));
    p.setBrush(enabled ? QColor(235, 235, 245) : QColor(225, 225, 225));
    p.drawRect(QRectF(1.5, 1.5, 8, 10));
    // The front sheet is filled and drawn last so that it hides the corner of the back one, where
    // the two overlap from x 6.5 to 9.5.
    p.setBrush(enabled ? QColor(255, 255, 255) : QColor(235, 235, 235));
    p.drawRect(QRectF(6.5, 4.5, 8, 10));
}

// Each tool picture: a standard icon of the style, or one painted here.
struct TToolPicture {
    TToolIcon which;
    QStyle::StandardPixmap standard;
    void (*paint)(QPainter&, bool enabled);
};
constexpr auto kPainted = QStyle::SP_CustomBase;  // unused where `paint` is set
constexpr TToolPicture kToolPictures[] = {
    {TToolIcon::Incluir, QStyle::SP_FileIcon, nullptr},
    {TToolIcon::Alterar, QStyle::SP_FileDialogDetailedView, nullptr},
    {TToolIcon::Excluir, QStyle::SP_TrashIcon, nullptr},
    {TToolIcon::Confirmar, QStyle::SP_DialogApplyButton, nullptr},
    {TToolIcon::Cancelar, QStyle::SP_DialogCancelButton, nullptr},
    {TToolIcon::Procurar, QStyle::SP_FileDialogContentsView, nullptr},
    {TToolIcon::Pesquisar, QStyle::SP_FileDialogContentsView, nullptr},
    {TToolIcon::Verificar, QStyle::SP_BrowserReload, nullptr},
    {TToolIcon::Imprimir, QStyle::SP_DialogSaveButton, nullptr},
    {TToolIcon::Ajuda, QStyle::SP_MessageBoxQuestion, nullptr},
    {TToolIcon::Fechar, QStyle::SP_DialogCloseButton, nullptr},
    {TToolIcon::Filtrar, kPainted, PaintFunnel},
    {TToolIcon::Desfazer, QStyle::SP_DialogResetButton, nullptr},
    {TToolIcon::Opcoes, QStyle::SP_DialogSaveButton, nullptr},
    {TToolIcon::Dividir, kPainted, PaintSplit},
    {TToolIcon::Copiar, kPainted, PaintCopy},
};

// Gives a null icon when there is no style or the table has no row for `which`; callers take that
// as the sign to fall back.
QIcon StylePicture(TToolIcon which) {
    QStyle* style = QApplication::style();
    if (!style) return {};
    for (const TToolPicture& t : kToolPictures)
        if (t.which == which)
            return t.paint ? PaintedIcon(t.paint) : style->standardIcon(t.standard);
    return {};
}

}  // namespace

QIcon MakeGlyph(const QString& label, const QColor& color) {
    // grey for the disabled state
    return PaintedIcon([&](QPainter& p, bool enabled) {
        p.setPen(QPen(enabled ? color.darker(140) : QColor(150, 150, 150), 1));
        p.setBrush(enabled ? color : QColor(205, 205, 205));
        // With a pen one pixel wide, the half-pixel offset puts the outline exactly on the
        // outermost pixels: the left edge covers x 0 to 1 and the right one 15 to 16.
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        QFont f = p.font();
        // One character gets 11 pixels; two or more drop to 8 so that they still fit the box.
        f.setPixelSize(label.size() > 1 ? 8 : 11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(enabled ? QColor(Qt::white) : QColor(245, 245, 245));
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, label);
    });
}

bool HasToolPicture(TToolIcon which) {
    const QIcon icon = StylePicture(which);
    return !icon.isNull() && !icon.pixmap(16, 16).isNull();
}

QIcon ToolIcon(TToolIcon which, const QString& fallbackLabel, const QColor& fallbackColor) {
    const QIcon icon = StylePicture(which);
    // An icon can be non-null and still yield no pixmap, hence both tests. HasToolPicture makes
    // the same test, and the two must stay alike for its answer to match what is returned here.
    if (icon.isNull() || icon.pixmap(16, 16).isNull())
        return MakeGlyph(fallbackLabel, fallbackColor);
    return icon;
}
