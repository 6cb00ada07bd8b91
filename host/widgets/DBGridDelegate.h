// The grid's delegate: the cell editor (a line edit, with the ellipsis button where the column
// has one) and the painting of the ellipsis in the current cell. Private to the grid.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>

class TDBGrid;

class TDBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit TDBGridDelegate(TDBGrid* grid);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The editor made last and its column; null once it is gone.
    QLineEdit* Editor() const { return editor_; }
    int EditorColumn() const { return editorCol_; }

  Q_SIGNALS:
    void editButtonTriggered();
    void editorTextEdited(int column, const QString& text);

  private:
    static QIcon EllipsisIcon();

    TDBGrid* grid_;
    mutable QPointer<QLineEdit> editor_;
    mutable int editorCol_ = -1;
};
