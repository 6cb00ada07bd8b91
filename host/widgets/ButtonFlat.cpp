#include "ButtonFlat.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "Dispatch.h"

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

QIcon MakeGlyph(const QString& label, const QColor& color) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color.darker(140), 1));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QFont f = p.font();
    f.setPixelSize(label.size() > 1 ? 8 : 11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, label);
    p.end();
    QIcon icon(pm);
    // a grey glyph for the disabled state
    QPixmap off(16, 16);
    off.fill(Qt::transparent);
    QPainter q(&off);
    q.setRenderHint(QPainter::Antialiasing);
    q.setPen(QPen(QColor(150, 150, 150), 1));
    q.setBrush(QColor(205, 205, 205));
    q.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    q.setFont(f);
    q.setPen(QColor(245, 245, 245));
    q.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, label);
    q.end();
    icon.addPixmap(off, QIcon::Disabled);
    return icon;
}

namespace {

// A funnel, the usual picture of a filter; the style has none.
QIcon DrawFunnel() {
    QIcon icon;
    for (const bool enabled : {true, false}) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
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
        p.end();
        icon.addPixmap(pm, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    return icon;
}

QIcon StylePicture(TToolIcon which) {
    QStyle* style = QApplication::style();
    if (!style) return {};
    auto sp = [&](QStyle::StandardPixmap p) { return style->standardIcon(p); };
    switch (which) {
        case TToolIcon::Incluir:
            return sp(QStyle::SP_FileIcon);
        case TToolIcon::Alterar:
            return sp(QStyle::SP_FileDialogDetailedView);
        case TToolIcon::Excluir:
            return sp(QStyle::SP_TrashIcon);
        case TToolIcon::Confirmar:
            return sp(QStyle::SP_DialogApplyButton);
        case TToolIcon::Cancelar:
            return sp(QStyle::SP_DialogCancelButton);
        case TToolIcon::Procurar:
        case TToolIcon::Pesquisar:
            return sp(QStyle::SP_FileDialogContentsView);
        case TToolIcon::Verificar:
            return sp(QStyle::SP_BrowserReload);
        case TToolIcon::Imprimir:
            return sp(QStyle::SP_DialogSaveButton);
        case TToolIcon::Ajuda:
            return sp(QStyle::SP_MessageBoxQuestion);
        case TToolIcon::Fechar:
            return sp(QStyle::SP_DialogCloseButton);
        case TToolIcon::Filtrar:
            return DrawFunnel();
        case TToolIcon::Desfazer:
            return sp(QStyle::SP_DialogResetButton);
        case TToolIcon::Opcoes:
            return sp(QStyle::SP_DialogSaveButton);
    }
    return {};
}

}  // namespace

bool HasToolPicture(TToolIcon which) {
    const QIcon icon = StylePicture(which);
    return !icon.isNull() && !icon.pixmap(16, 16).isNull();
}

QIcon ToolIcon(TToolIcon which, const QString& fallbackLabel, const QColor& fallbackColor) {
    const QIcon icon = StylePicture(which);
    if (icon.isNull() || icon.pixmap(16, 16).isNull())
        return MakeGlyph(fallbackLabel, fallbackColor);
    return icon;
}
