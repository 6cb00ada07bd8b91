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

// An amount split in equal parts: a bar cut in three.
QIcon DrawSplit() {
    QIcon icon;
    for (const bool enabled : {true, false}) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = enabled ? QColor(40, 150, 80) : QColor(200, 200, 200);
        p.setPen(QPen(enabled ? fill.darker(150) : QColor(150, 150, 150), 1));
        p.setBrush(fill);
        for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(1.5 + i * 5, 3.5, 3.5, 9), 1, 1);
        p.end();
        icon.addPixmap(pm, enabled ? QIcon::Normal : QIcon::Disabled);
    }
    return icon;
}

// A copy: two sheets, one over the other.
QIcon DrawCopy() {
    QIcon icon;
    for (const bool enabled : {true, false}) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor line = enabled ? QColor(90, 90, 110) : QColor(160, 160, 160);
        p.setPen(QPen(line, 1));
        p.setBrush(enabled ? QColor(235, 235, 245) : QColor(225, 225, 225));
        p.drawRect(QRectF(1.5, 1.5, 8, 10));
        p.setBrush(enabled ? QColor(255, 255, 255) : QColor(235, 235, 235));
        p.drawRect(QRectF(6.5, 4.5, 8, 10));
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
        case TToolIcon::Dividir:
            return DrawSplit();
        case TToolIcon::Copiar:
            return DrawCopy();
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
