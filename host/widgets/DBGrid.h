// TDBGrid: a data-aware grid over a TDataSource. The model (DBGridModel.h) reads
// TField::DisplayText(row) on demand (no widget or copy per row), so large data sets open and
// scroll at once; the data set tells it which row an insert adds and which a deletion or a
// cancel removes, so the current cell stays where it was. The delegate (DBGridDelegate.h) makes
// the cell editors. The data set's cursor follows the current row and the current row follows
// the cursor.
//
// Keys, as the class library's grid: typing into a cell starts editing (data set Edit), Enter
// or F2 edits the cell, leaving the row or Enter on the last column posts, Esc cancels the
// edit, Insert inserts, Down on the last row appends, Ctrl+Delete deletes after a confirmation
// through the message presenter (option ConfirmDelete). A column with the ellipsis button
// shows it in the current cell; clicking it (or Ctrl+Enter) runs OnEditButtonClick.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

#include "core/DataSet.h"
#include "widgets/PagHostExport.h"

class TDBGrid;
class TDBGridDelegate;
class TDBGridModel;

enum class TColumnButtonStyle { Auto, Ellipsis, None };

class PAGHOST_EXPORT TColumn {
  public:
    TColumn(TDBGrid* grid, const QString& fieldName);
    QString FieldName;
    QString Title;  // empty: the field's label
    Qt::Alignment TitleAlignment = Qt::AlignLeft;
    Qt::Alignment Alignment;  // 0: the field's alignment (floats right)
    int Width = -1;           // -1: from the field's display width
    // Texts the cells must show whole (a status text, the widest value expected); the column
    // is widened past Width when the font needs it, and so it is for the title.
    QStringList FitTexts;
    bool ReadOnly = false;
    bool Exported = true;   // false: left out of a CSV export (a column of marks)
    TField* Field() const;  // null when the data set is closed or lacks the field
    TColumnButtonStyle ButtonStyle() const { return buttonStyle_; }
    void SetButtonStyle(TColumnButtonStyle s);
    QString TitleText() const;

  private:
    TDBGrid* grid_;
    TColumnButtonStyle buttonStyle_ = TColumnButtonStyle::Auto;
};

struct TDBGridOptions {
    bool Editing = true;
    bool Titles = true;
    bool ColumnResize = true;
    bool ColLines = true;
    bool RowLines = true;
    bool Tabs = true;
    bool ConfirmDelete = true;
    bool AlwaysShowSelection = false;
};

class PAGHOST_EXPORT TDBGrid : public QTableView {
    Q_OBJECT
  public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    // Widths that show `text` whole in a cell and in a title, with this grid's fonts and style.
    int CellWidthFor(const QString& text) const;
    int TitleWidthFor(const QString& text) const;

    void SetDataSource(TDataSource* ds);
    TDataSource* DataSource() const { return ds_; }
    TDataSet* DataSet() const;

    // Columns; with none declared the grid shows the visible fields of the data set.
    TColumn& AddColumn(const QString& fieldName, const QString& title = {}, int width = -1);
    int ColumnCount() const;
    TColumn& Column(int i) const;
    void ColumnsChanged();  // after changing a column's declaration

    int SelectedIndex() const;  // current column, -1 when none
    void SetSelectedIndex(int col);
    TField* SelectedField() const;
    void SetSelectedField(const QString& fieldName);

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);
    TDBGridOptions Options;
    QString ConfirmDeleteText = QStringLiteral("Excluir o registro?");

    std::function<void(QObject*sender)> OnColExit, OnEditButtonClick, OnEnter, OnExit;

    // Whether a cell of the current row may take typed text now.
    bool CanEditCell(int col) const;
    // Writes the text of an open cell editor into its field (the record stays in editing), as
    // before a post that the grid does not start itself (a tool button that does not take the
    // focus). False when the field refused the text (the error has been shown).
    bool UpdateData();
    // Ctrl+Tab and Ctrl+Shift+Tab: a value being typed goes to its field and the focus leaves
    // the grid for the next (previous) control, as in Qt's own item views.
    void LeaveByKey(bool forward);
    // The text of the cell editor while it is open (column and text); false when none is.
    bool EditorText(int& column, QString& text) const;

  Q_SIGNALS:
    void editButtonClicked();
    // every keystroke that changes the text of an open cell editor
    void editorTextChanged(int column, const QString& text);

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void changeEvent(QEvent* e) override;

  private:
    friend class TDBGridModel;
    friend class TDBGridDelegate;
    friend class TColumn;
    void syncFromDataSet();
    bool defaultColumnsFit() const;  // the default columns are the visible fields
    void applyColumnWidths();
    void dataSetStateChanged();
    bool moveToRow(int row);  // posts a pending edit; false when refused
    void runEditButton();
    bool showsEditButton(int col) const;
    QRect editButtonRect(const QModelIndex& index) const;
    bool postPending();
    void commitOpenEditor();
    void enterKey();
    bool commitFailed_ = false;  // a cell's text was refused by its field
    // The column of the last current cell: the grid has none while it has no rows, nor right
    // after a new packet, and goes on in this column when rows come.
    int keptCol_ = 0;
    // Set for the scope of a move the grid makes itself (following the data set, a column
    // chosen by program, undoing a refused move): no OnColExit, no post, no move of the data set.
    bool programMove_ = false;
    int leavingCol_ = -1;  // the column being left, for the scope of OnColExit
    QPointer<TDataSource> ds_;
    std::vector<std::unique_ptr<TColumn>> columns_;
    std::vector<std::unique_ptr<TColumn>> defaultColumns_;
    TDBGridModel* model_ = nullptr;
    TDBGridDelegate* delegate_ = nullptr;
    bool readOnly_ = false;
};

// The index of the grid column that shows the field; -1 when none.
PAGHOST_EXPORT int IndiceCol(TDBGrid* grid, const QString& fieldName);
