/*
 * A table view that keeps its current cell and the cursor of a data set in step, in both
 * directions. Signals of the data source refresh the model and move the cell through
 * syncFromDataSet; the user's moves arrive in currentChanged, which posts pending changes and
 * moves the cursor through moveToRow. programMove_ is raised around the grid's own moves, so that
 * currentChanged does not take them for the user's. Operations on the data set go through
 * Dispatch, whose false result tells the grid to stay or go back. Opening a cell editor puts the
 * record in edit, Esc cancels it, and Enter moves on or posts.
 */
#include "widgets/DBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include "core/Routines.h"
#include "widgets/DBGridDelegate.h"
#include "widgets/DBGridModel.h"
#include "widgets/FocusWatch.h"

// grid_ only points back: the grid owns its columns and so outlives them.
TColumn::TColumn(TDBGrid* grid, const QString& fieldName) : FieldName(fieldName), grid_(grid) {}

// The field is looked up by name on each call, so nothing dangles when the data set is swapped or
// its fields change. Callers must expect null.
TField* TColumn::Field() const {
    TDataSet* ds = grid_->DataSet();
    return ds ? ds->FindField(FieldName) : nullptr;
}

void TColumn::SetButtonStyle(TColumnButtonStyle s) {
    if (buttonStyle_ == s) return;
    buttonStyle_ = s;
    grid_->viewport()->update();
}

// A title set by hand wins, then the field's label; the bare field name serves while there is no
// field to ask.
QString TColumn::TitleText() const {
    if (!Title.isEmpty()) return Title;
    if (const TField* f = Field()) return f->Label();
    return FieldName;
}

// The model, the delegate and the focus watch are children of the grid and are deleted with it.
TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
    model_ = new TDBGridModel(this);
    setModel(model_);
    delegate_ = new TDBGridDelegate(this);
    setItemDelegate(delegate_);
    connect(delegate_, &TDBGridDelegate::editButtonTriggered, this, [this] { runEditButton(); });
    connect(delegate_, &TDBGridDelegate::editorTextEdited, this,
            [this](int column, const QString& text) { Q_EMIT editorTextChanged(column, text); });
    // There is no selection: the current cell alone marks the place, and it stands for the data
    // set's cursor.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::DoubleClicked);
    // Tab therefore moves between cells, and LeaveByKey is the way out of the grid by keyboard.
    setTabKeyNavigation(true);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 5);
    verticalHeader()->setFixedWidth(14);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setStyleSheet(QString());
    auto* watch = new TFocusWatch(this);
    watch->OnEnter = [this](QObject*) {
        if (OnEnter) OnEnter(this);
    };
    watch->OnExit = [this](QObject*) {
        if (OnExit) OnExit(this);
    };
}

TDBGrid::~TDBGrid() = default;

TDataSet* TDBGrid::DataSet() const {
    return ds_ ? ds_->DataSet() : nullptr;
}

// The old source is disconnected first, or its signals would go on moving this grid. A null source
// is accepted and leaves the grid without a data set.
void TDBGrid::SetDataSource(TDataSource* ds) {
    if (ds_) disconnect(ds_, nullptr, this, nullptr);
    ds_ = ds;
    if (ds) {
        connect(ds, &TDataSource::DataChanged, this, [this] {
            // a query may come back with other fields: the default columns follow them
            if (columns_.empty() && !defaultColumnsFit()) ColumnsChanged();
            // The model is refreshed before the sync, which reads the model's row count to place
            // the cell.
            model_->refresh();
            syncFromDataSet();
        });
        connect(ds, &TDataSource::RecordChanged, this, [this](int row) {
            model_->rowChanged(row);
            model_->indicatorsChanged();
        });
        connect(ds, &TDataSource::Scrolled, this, [this] { syncFromDataSet(); });
        // Qt keeps the current cell across a row's arrival or departure, and moves it off a row
        // that goes to the neighbour where the data set's cursor lands too: not the user's moves
        connect(ds, &TDataSource::RowAboutToBeInserted, this, [this](int row) {
            const QScopedValueRollback byProgram(programMove_, true);
            model_->rowAboutToBeInserted(row);
        });
        connect(ds, &TDataSource::RowInserted, this, [this](int row) {
            const QScopedValueRollback byProgram(programMove_, true);
            model_->rowInserted(row);
        });
        connect(ds, &TDataSource::RowAboutToBeRemoved, this, [this](int row) {
            const QScopedValueRollback byProgram(programMove_, true);
            model_->rowAboutToBeRemoved(row);
        });
        connect(ds, &TDataSource::RowRemoved, this, [this](int row) {
            const QScopedValueRollback byProgram(programMove_, true);
            model_->rowRemoved(row);
        });
        connect(ds, &TDataSource::RowsAppended, this, [this](int first, int count) {
            const QScopedValueRollback byProgram(programMove_, true);
            model_->rowsAppended(first, count);
        });
        connect(ds, &TDataSource::StateChanged, this, [this] { dataSetStateChanged(); });
    }
    ColumnsChanged();
}

// The first column added here replaces the default ones. The reference returned stays good as more
// are added, because the list holds pointers and the columns themselves do not move.
TColumn& TDBGrid::AddColumn(const QString& fieldName, const QString& title, int width) {
    auto col = std::make_unique<TColumn>(this, fieldName);
    col->Title = title;
    col->Width = width;
    columns_.push_back(std::move(col));
    ColumnsChanged();
    return *columns_.back();
}

int TDBGrid::ColumnCount() const {
    return static_cast<int>(columns_.empty() ? defaultColumns_.size() : columns_.size());
}

// The index must lie within ColumnCount(): at() throws beyond it, and a negative number turns into
// a huge one that throws too.
TColumn& TDBGrid::Column(int i) const {
    const auto& list = columns_.empty() ? defaultColumns_ : columns_;
    return *list.at(static_cast<size_t>(i));
}

// Compares the visible fields, in order, with the default columns. Fields A, B and C against
// columns A and B do not fit, nor do A and B against A, B and C. Without a data set only an empty
// list fits.
bool TDBGrid::defaultColumnsFit() const {
    const TDataSet* set = DataSet();
    size_t c = 0;
    for (int i = 0; set && i < set->FieldCount(); ++i) {
        if (!set->Field(i).Visible) continue;
        if (c == defaultColumns_.size() || defaultColumns_[c]->FieldName != set->Field(i).FieldName)
            return false;
        ++c;
    }
    return c == defaultColumns_.size();
}

// Must run after each change to the column list. The widths come after the reset, since the view
// can size a column only once it has it.
void TDBGrid::ColumnsChanged() {
    if (columns_.empty()) {
        defaultColumns_.clear();
        if (TDataSet* set = DataSet())
            for (int i = 0; i < set->FieldCount(); ++i)
                if (set->Field(i).Visible)
                    defaultColumns_.push_back(
                        std::make_unique<TColumn>(this, set->Field(i).FieldName));
    }
    model_->reset();
    applyColumnWidths();
    syncFromDataSet();
}

void TDBGrid::applyColumnWidths() {
    const int charW = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < ColumnCount(); ++c) {
        const TColumn& col = Column(c);
        int w = col.Width;
        // A negative width asks for one computed from the field: its DisplayWidth, else its Size,
        // else 10 characters, never more than 40. With digits 7 pixels wide, a field of Size 60
        // gets 40 * 7 + 4 = 284 pixels, or more if the title needs it.
        if (w < 0) {
            const TField* f = col.Field();
            int chars = 10;
            if (f) chars = f->DisplayWidth > 0 ? f->DisplayWidth : (f->Size > 0 ? f->Size : 10);
            w = std::max(std::min(chars, 40) * charW + 4,
                         fontMetrics().horizontalAdvance(col.TitleText()) + 8);
        }
        // Even a width set by hand is raised until the title and the FitTexts can be read whole.
        w = std::max(w, TitleWidthFor(col.TitleText()));
        for (const QString& t : col.FitTexts) w = std::max(w, CellWidthFor(t));
        setColumnWidth(c, w);
    }
}

void TDBGrid::changeEvent(QEvent* e) {
    QTableView::changeEvent(e);
    // the widths follow the font the grid ends up with (a parent's font reaches it late)
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) applyColumnWidths();
}

// With a style margin of 2, `margin` is 3 and the cell takes 4 * 3 + 1 = 13 pixels more than its
// text.
int TDBGrid::CellWidthFor(const QString& text) const {
    // the grid line, and the item view's text margin, which the style takes twice on each side
    // (once laying the cell out, once drawing its text)
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return fontMetrics().horizontalAdvance(text) + 4 * margin + 1;
}

// The header has its own font and style, so the title is measured with those and not with the
// grid's.
int TDBGrid::TitleWidthFor(const QString& text) const {
    const QHeaderView* h = horizontalHeader();
    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    return h->fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

// Without a current cell the first column is given, and -1 when there are no columns at all.
int TDBGrid::SelectedIndex() const {
    if (leavingCol_ >= 0) return leavingCol_;  // the column being left, during OnColExit
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.column() : (ColumnCount() > 0 ? 0 : -1);
}

// A column out of range is ignored. The row is the data set's cursor where there is one, so that
// choosing a column does not also change the record.
void TDBGrid::SetSelectedIndex(int col) {
    if (col < 0 || col >= ColumnCount()) return;
    int row = currentIndex().isValid() ? currentIndex().row() : 0;
    if (const TDataSet* set = DataSet(); set && set->Active() && set->CurrentRow() >= 0)
        row = set->CurrentRow();
    if (row >= model_->rowCount({})) {
        // no row: the column for when one appears
        keptCol_ = col;
        return;
    }
    {
        // Marked as the program's move: OnColExit does not run and no record is posted.
        const QScopedValueRollback byProgram(programMove_, true);
        setCurrentIndex(model_->index(row, col));
    }
    scrollTo(currentIndex());
    viewport()->update();
}

TField* TDBGrid::SelectedField() const {
    const int c = SelectedIndex();
    return c >= 0 && c < ColumnCount() ? Column(c).Field() : nullptr;
}

// An unknown name gives -1, which SetSelectedIndex ignores.
void TDBGrid::SetSelectedField(const QString& fieldName) {
    SetSelectedIndex(IndiceCol(this, fieldName));
}

void TDBGrid::SetReadOnly(bool on) {
    readOnly_ = on;
    viewport()->update();
}

// The grid, the data set, the column and the field must all allow typing. Only fields of kind Data
// qualify, so a calculated one is refused even when nothing marks it read-only.
bool TDBGrid::CanEditCell(int col) const {
    const TDataSet* set = DataSet();
    if (readOnly_ || !Options.Editing || !set || !set->Active() || set->ReadOnly) return false;
    if (col < 0 || col >= ColumnCount()) return false;
    const TColumn& c = Column(col);
    const TField* f = c.Field();
    return !c.ReadOnly && f && !f->ReadOnly && f->FieldKind == TFieldKind::Data;
}

void TDBGrid::syncFromDataSet() {
    const TDataSet* set = DataSet();
    if (!set || !set->Active() || set->CurrentRow() < 0 || model_->rowCount({}) == 0) return;
    // The cursor may stand beyond the rows the model has at this moment; the cell then goes to the
    // last one.
    const int row = std::min(set->CurrentRow(), model_->rowCount({}) - 1);
    // after a new packet, or on the first row, the column is the one the user was in
    int col = currentIndex().isValid() ? currentIndex().column() : keptCol_;
    col = std::clamp(col, 0, std::max(ColumnCount() - 1, 0));
    // Already in place: returning here also spares the user a scroll.
    if (currentIndex().row() == row && currentIndex().column() == col) return;
    {
        const QScopedValueRollback byProgram(programMove_, true);
        setCurrentIndex(model_->index(row, col));
    }
    scrollTo(currentIndex());
}

// The editor is closed through the base class, which passes by the Esc and Enter handling of
// closeEditor; the record's edit is over and must not be cancelled or posted again.
void TDBGrid::dataSetStateChanged() {
    const TDataSet* set = DataSet();
    if (!Editing(set)) {
        // the editor does not outlive the edit (cancel, post by program)
        if (state() == QAbstractItemView::EditingState) {
            const QScopedValueRollback byProgram(programMove_, true);
            if (QWidget* w = QApplication::focusWidget(); w && viewport()->isAncestorOf(w))
                QTableView::closeEditor(w, QAbstractItemDelegate::NoHint);
        }
    }
    model_->refresh();
    syncFromDataSet();
}

// True means that nothing is left to post, also when there was nothing to begin with; false means
// that the post failed and the caller must not go on.
bool TDBGrid::postPending() {
    TDataSet* set = DataSet();
    if (!Editing(set)) return true;
    commitOpenEditor();
    // Tested again because storing the editor's text may itself have ended the edit.
    if (!Editing(set)) return true;
    return Dispatch([set] { set->Post(); });
}

// Stores the text of the open editor and closes it without moving to another cell. It acts only
// when the focus is inside the viewport, since the focus widget is how the editor is found.
void TDBGrid::commitOpenEditor() {
    if (state() != QAbstractItemView::EditingState) return;
    QWidget* w = QApplication::focusWidget();
    if (!w || !viewport()->isAncestorOf(w)) return;
    {
        const QScopedValueRollback byProgram(programMove_, true);
        commitData(w);
        QTableView::closeEditor(w, QAbstractItemDelegate::NoHint);
    }
    // The focus goes back to the grid because the editor that held it is gone.
    setFocus(Qt::OtherFocusReason);
}

// The flag is lowered first, so that only a failure during this commit makes the result false.
bool TDBGrid::UpdateData() {
    commitFailed_ = false;
    commitOpenEditor();
    return !commitFailed_;
}

// Reads what is being typed without storing it. When the result is false, `column` and `text` are
// left untouched.
bool TDBGrid::EditorText(int& column, QString& text) const {
    const QLineEdit* editor = delegate_->Editor();
    if (!editor || state() != QAbstractItemView::EditingState) return false;
    column = delegate_->EditorColumn();
    text = editor->text();
    return true;
}

// Brings the data set's cursor to a row of the view, settling the pending edit on the way. False
// comes only from a refused operation; a closed data set or the same row counts as success.
bool TDBGrid::moveToRow(int row) {
    TDataSet* set = DataSet();
    if (!set || !set->Active()) return true;
    if (row == set->CurrentRow()) return true;
    if (Editing(set)) {
        // leaving the row posts it, or drops a new record nobody touched
        commitOpenEditor();
        const bool inserting = set->State() == TDataSetState::Insert;
        const int at = set->CurrentRow();
        if (!Dispatch([set] { set->CheckBrowseMode(); })) return false;
        // A new record that was dropped pulls up the rows below it: if it stood at row 3, a click
        // on row 5 now means row 4. Rows above it keep their numbers.
        if (inserting && set->RecordCount() < model_->rowCount({}) && row > at) --row;
        model_->refresh();
    }
    // The target is held to the last record, and with no records at all there is nowhere to go.
    row = std::min(row, set->RecordCount() - 1);
    if (row < 0) return true;
    // Record numbers start at 1, rows of the view at 0.
    return Dispatch([set, row] { set->SetRecNo(row + 1); });
}

// Takes a move of the current cell in two steps, first the column's exit and then the change of
// record. Either may refuse, and the cell is then put back.
void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    viewport()->update();
    // Noted before the test of programMove_, so that the column also survives the grid's own
    // moves.
    if (current.isValid()) keptCol_ = current.column();
    if (programMove_ || !current.isValid()) return;
    // leaving a column runs OnColExit while SelectedIndex still names it; a failure keeps the
    // cell where it was
    if (previous.isValid() && previous.column() != current.column() && OnColExit) {
        bool ok = false;
        {
            // The rollback ends with this block, so SelectedIndex names the real column again
            // before anything is put back.
            const QScopedValueRollback leaving(leavingCol_, previous.column());
            ok = Dispatch([this] { OnColExit(this); });
        }
        if (!ok) {
            // The handler may have moved the cell itself; in that case its choice stands.
            if (currentIndex() == current) {
                const QScopedValueRollback byProgram(programMove_, true);
                setCurrentIndex(previous.row() < model_->rowCount({})
                                    ? previous
                                    : model_->index(0, previous.column()));
            }
            return;
        }
    }
    if (previous.isValid() && previous.row() == current.row()) return;
    if (!moveToRow(current.row())) {
        const QScopedValueRollback byProgram(programMove_, true);
        const TDataSet* set = DataSet();
        // The way back leads to the data set's cursor rather than to the row left, for the rows
        // may have shifted during the failed move.
        const int back = set && set->CurrentRow() >= 0 ? set->CurrentRow() : previous.row();
        setCurrentIndex(
            model_->index(back, previous.isValid() ? previous.column() : current.column()));
    } else {
        // moveToRow may have landed on another row than the one clicked, after a dropped record
        // for instance, so the cell follows the cursor.
        syncFromDataSet();
    }
}

// The data set must be in edit before an editor opens. A refused Edit brings the view back in line
// with the cursor, and no editor appears.
bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (trigger == QAbstractItemView::NoEditTriggers ||
        trigger == QAbstractItemView::CurrentChanged)
        return false;
    if (!index.isValid() || !CanEditCell(index.column())) return false;
    if (trigger == QAbstractItemView::AnyKeyPressed && event) {
        // only printable text starts editing
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->text().isEmpty() || !k->text().at(0).isPrint() ||
            (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
    }
    TDataSet* set = DataSet();
    if (!Editing(set)) {
        if (!Dispatch([set] { set->Edit(); })) {
            model_->refresh();
            syncFromDataSet();
            return false;
        }
        model_->refresh();
        syncFromDataSet();
        // Edit may return without failure and still leave the data set out of edit mode.
        if (!Editing(set)) return false;
    }
    // The index is built anew, because the refresh and the sync above may have left the one passed
    // in out of date; only its column is reused.
    const QModelIndex target = model_->index(std::max(set->CurrentRow(), 0), index.column());
    return QTableView::edit(target, trigger, event);
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // An editor closed while a message box is in front (a refused value) held only the
    // window's focus widget; gone, it would leave the window to hand the focus to its first
    // control once it is active again. The focus stays in the grid.
    QWidget* held = window()->focusWidget();
    // Worked out before the editor is closed, while it can still be asked whether it holds the
    // focus.
    const bool keep = editor && held && (held == editor || editor->isAncestorOf(held));
    // The guard covers all the ways out of this method, including those where a cancel or a post
    // runs first.
    const auto stay = qScopeGuard([this, keep] {
        QWidget* now = window()->focusWidget();
        if (keep && isVisible() && isEnabled() && now != this && !isAncestorOf(now))
            setFocus(Qt::OtherFocusReason);
    });
    // The grid is closing the editor on its own account, so the hint must not set off a cancel or
    // a post.
    if (programMove_) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    // the delegate closes an editor on Enter from a queued call: by then the grid may have
    // closed it already (a post, the search button)
    if (state() != QAbstractItemView::EditingState) return;
    switch (hint) {
        case QAbstractItemDelegate::RevertModelCache: {
            // Esc: the record's edit is cancelled
            QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
            TDataSet* set = DataSet();
            if (Editing(set)) Dispatch([set] { set->Cancel(); });
            return;
        }
        case QAbstractItemDelegate::SubmitModelCache: {
            // Enter: on the last column the record is posted, elsewhere the next column
            QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
            enterKey();
            return;
        }
        // Tab and Shift+Tab arrive here, and the base class moves to the neighbouring cell.
        default:
            QTableView::closeEditor(editor, hint);
    }
}

// With columns code, quantity and a calculated total, the last typing column is quantity: Enter
// there posts the record, and on code it moves to quantity. The first column is never skipped.
void TDBGrid::enterKey() {
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    // columns that take no typing at the end (a calculated figure) do not hold the post back
    int last = ColumnCount() - 1;
    while (last > 0 && (Column(last).ReadOnly || !Column(last).Field() ||
                        Column(last).Field()->FieldKind != TFieldKind::Data))
        --last;
    if (col >= last) {
        postPending();
    } else {
        // programMove_ stays down on purpose of this call's effect: currentChanged treats the step
        // as the user's, and OnColExit runs.
        setCurrentIndex(model_->index(currentIndex().row(), col + 1));
    }
}

// QRect::right() is the last pixel inside, hence the + 1: in a cell 80 wide starting at x 100,
// right() is 179 and the button covers 162 to 179. A cell narrower than 18 is all button.
QRect TDBGrid::editButtonRect(const QModelIndex& index) const {
    const QRect r = visualRect(index);
    const int w = std::min(18, r.width());
    return QRect(r.right() - w + 1, r.top(), w, r.height());
}

bool TDBGrid::showsEditButton(int col) const {
    // a grid that takes no typing offers no cell button either
    return col >= 0 && col < ColumnCount() &&
           Column(col).ButtonStyle() == TColumnButtonStyle::Ellipsis && CanEditCell(col);
}

void TDBGrid::runEditButton() {
    // every route (mouse, key, an editor opened before the grid turned read-only) ends here
    if (!currentIndex().isValid() || !showsEditButton(currentIndex().column())) return;
    // The typed text is stored first, so that the handler finds it in the record.
    commitOpenEditor();
    Dispatch([this] {
        if (OnEditButtonClick) OnEditButtonClick(this);
    });
    Q_EMIT editButtonClicked();
}

void TDBGrid::mousePressEvent(QMouseEvent* e) {
    const QModelIndex idx = indexAt(e->position().toPoint());
    // Only the current cell has a live button; a press on another cell just makes that cell
    // current.
    if (idx.isValid() && idx == currentIndex() && showsEditButton(idx.column()) &&
        editButtonRect(idx).contains(e->position().toPoint())) {
        setFocus(Qt::MouseFocusReason);
        runEditButton();
        e->accept();
        return;
    }
    QTableView::mousePressEvent(e);
}

// Handles the keys that act on whole records. A case that does not apply breaks out to the base
// class, and one that does returns, so that the view does not also move the cell.
void TDBGrid::keyPressEvent(QKeyEvent* e) {
    TDataSet* set = DataSet();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool open = set && set->Active();
    switch (e->key()) {
        case Qt::Key_Escape:
            // Esc cancels the record's edit even when no cell editor is open.
            if (Editing(set)) {
                Dispatch([set] { set->Cancel(); });
                e->accept();
                return;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (ctrl) {
                if (currentIndex().isValid() && showsEditButton(currentIndex().column()))
                    runEditButton();
                e->accept();
                return;
            }
            // in a cell editor the delegate commits and closes it, and closeEditor goes on
            if (state() != QAbstractItemView::EditingState) enterKey();
            e->accept();
            return;
        case Qt::Key_Insert:
            if (open && !readOnly_ && Options.Editing && !set->ReadOnly) {
                // A record that fails to post keeps its place, and no new one is started over it.
                if (postPending()) Dispatch([set] { set->Insert(); });
                // Runs whether or not the insert worked, so that the view shows the state the data
                // set ended in.
                dataSetStateChanged();
                e->accept();
                return;
            }
            break;
        case Qt::Key_Delete:
            if (ctrl && open && !readOnly_ && Options.Editing && !set->ReadOnly &&
                !set->IsEmpty()) {
                e->accept();
                // A new record is not stored yet, so removing it is a cancel, and no confirmation
                // is asked.
                if (set->State() == TDataSetState::Insert) {
                    Dispatch([set] { set->Cancel(); });
                    return;
                }
                if (Options.ConfirmDelete && !MessagePresenter().Confirm(ConfirmDeleteText)) return;
                Dispatch([set] { set->Delete(); });
                return;
            }
            break;
        case Qt::Key_Down:
            // Down on the last row adds a record. If that row is itself a new record without
            // changes, the key does nothing, so holding it down does not pile up empty records.
            if (open && !ctrl && !readOnly_ && Options.Editing && !set->ReadOnly &&
                set->CurrentRow() >= set->DisplayRowCount() - 1) {
                e->accept();
                if (set->State() == TDataSetState::Insert && !set->Modified()) return;
                if (postPending()) Dispatch([set] { set->Append(); });
                dataSetStateChanged();
                return;
            }
            break;
        default:
            break;
    }
    QTableView::keyPressEvent(e);
}

namespace {

// Tab moves between the cells, so Ctrl+Tab must lead out of a grid; the MDI area takes
// Ctrl+Tab for itself (switching windows) through an application-wide filter, which this one,
// put in front each time a grid takes the focus, runs before.
class TCtrlTabOut : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // An application filter sees the events of all objects, and the cast to QWidget below
        // holds only for widgets.
        if (e->type() != QEvent::KeyPress || !o->isWidgetType()) return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        if (!(k->modifiers() & Qt::ControlModifier) ||
            (k->key() != Qt::Key_Tab && k->key() != Qt::Key_Backtab))
            return false;
        // The climb starts at the widget that got the key, so a cell editor leads to its grid too.
        // It ends at the window: a dialog opened over a grid is not taken for a part of it.
        for (auto* w = static_cast<QWidget*>(o); w; w = w->isWindow() ? nullptr : w->parentWidget())
            if (auto* grid = qobject_cast<TDBGrid*>(w)) {
                // Ctrl+Shift+Tab may come as Backtab or as Tab with Shift; both go backwards.
                grid->LeaveByKey(k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
                return true;
            }
        return false;
    }
};

}  // namespace

// The call names QWidget because the item view's own version, with Tab navigation on, turns the
// request into another move between cells.
void TDBGrid::LeaveByKey(bool forward) {
    commitOpenEditor();
    QWidget::focusNextPrevChild(forward);
}

// One filter serves all the grids. Qt runs the filter installed last first, and installing the
// same one again moves it to the front, so it is not doubled.
void TDBGrid::focusInEvent(QFocusEvent* e) {
    static QPointer<TCtrlTabOut> ctrlTab;
    if (!ctrlTab) ctrlTab = new TCtrlTabOut(qApp);
    qApp->installEventFilter(ctrlTab);
    QTableView::focusInEvent(e);
}

void TDBGrid::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
}

// Gives the first column bound to the field, ignoring case, or -1 for an unknown name or a null
// grid. The index is valid only until the columns change.
int IndiceCol(TDBGrid* grid, const QString& fieldName) {
    if (!grid) return -1;
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (grid->Column(i).FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}
