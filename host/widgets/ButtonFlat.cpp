#include "ButtonFlat.h"

#include <QPainter>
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
