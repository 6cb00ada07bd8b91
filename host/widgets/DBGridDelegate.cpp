/*
 * Makes the line edit for a cell, carries text between it and the model, and draws the ellipsis
 * button over the current cell. The line edit's modified flag steers both directions: typed text
 * is not overwritten by the model, and untouched text is not written back. createEditor is const,
 * so the latest editor and its column are kept in mutable members.
 */
#include "widgets/DBGridDelegate.h"

#include <QAction>
#include <QPainter>

#include "core/DataSet.h"
#include "widgets/DBGrid.h"

TDBGridDelegate::TDBGridDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

QWidget* TDBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& idx) const {
    // Qt makes editors through a const function; the editor's signals are the delegate's own
    auto* self = const_cast<TDBGridDelegate*>(this);
    auto* e = new QLineEdit(parent);
    e->setFrame(false);
    const TColumn& col = grid_->Column(idx.column());
    // A string field of Size 10 stops the typing at ten characters; with Size 0 the line edit
    // keeps its own default limit.
    if (const TField* f = col.Field(); f && f->DataType == TFieldType::String && f->Size > 0)
        e->setMaxLength(f->Size);
    if (col.ButtonStyle() == TColumnButtonStyle::Ellipsis) {
        QAction* a = e->addAction(EllipsisIcon(), QLineEdit::TrailingPosition);
        a->setObjectName(QStringLiteral("actEditButton"));
        connect(a, &QAction::triggered, self, &TDBGridDelegate::editButtonTriggered);
    }
    editor_ = e;
    editorCol_ = idx.column();
    const int column = idx.column();
    // textEdited fires for the user's changes but not for setText, so loading the cell's text
    // emits nothing.
    connect(e, &QLineEdit::textEdited, self,
            [self, column](const QString& t) { Q_EMIT self->editorTextEdited(column, t); });
    return e;
}

void TDBGridDelegate::setEditorData(QWidget* editor, const QModelIndex& idx) const {
    auto* e = static_cast<QLineEdit*>(editor);
    // The view calls this again when the cell's data changes while the editor is open; without the
    // check a refresh would wipe out what was typed.
    if (e->isModified()) return;
    e->setText(idx.data(Qt::EditRole).toString());
}

void TDBGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                   const QModelIndex& idx) const {
    auto* e = static_cast<QLineEdit*>(editor);
    if (!e->isModified()) return;
    model->setData(idx, e->text(), Qt::EditRole);
}

void TDBGridDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt,
                            const QModelIndex& idx) const {
    QStyledItemDelegate::paint(p, opt, idx);
    if (idx != grid_->currentIndex()) return;
    if (!grid_->showsEditButton(idx.column())) return;
    // Moves the button from the grid's coordinates to the painter's: with the cell at x 100, the
    // button at x 180 and opt.rect at x 0, it is drawn at x 80.
    const QRect r = grid_->editButtonRect(idx)
                        .translated(-grid_->visualRect(idx).topLeft())
                        .translated(opt.rect.topLeft());
    QStyleOptionButton b;
    b.rect = r;
    b.text = QStringLiteral("...");
    b.state = QStyle::State_Enabled | QStyle::State_Raised;
    grid_->style()->drawControl(QStyle::CE_PushButton, &b, p, grid_);
}

QIcon TDBGridDelegate::EllipsisIcon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(3.5 + i * 4.5, 11), 1.3, 1.3);
    return QIcon(pm);
}
