/*
 * Answers the view's questions about cells, titles and row indicators straight from the data set,
 * and turns changes in the data set into the signals a Qt view expects. Two counts are kept apart:
 * rows_, which the view was told, and liveRows(), which the data set has now. Comparing them
 * decides whether a change goes out as an exact insertion or removal or as a reset. A single
 * insertion or removal needs its AboutTo call before the data set changes and its partner after.
 */
#include "widgets/DBGridModel.h"

#include <QHeaderView>

#include "core/DataSet.h"
#include "core/Routines.h"
#include "widgets/DBGrid.h"

TDBGridModel::TDBGridModel(TDBGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

// Gives rows_ and not liveRows(), because Qt requires the count to change only between the begin
// and end calls.
int TDBGridModel::rowCount(const QModelIndex& p) const {
    return p.isValid() ? 0 : rows_;
}

int TDBGridModel::columnCount(const QModelIndex& p) const {
    return p.isValid() ? 0 : grid_->ColumnCount();
}

int TDBGridModel::liveRows() const {
    const TDataSet* ds = grid_->DataSet();
    return ds && ds->Active() ? ds->DisplayRowCount() : 0;
}

// The row is checked against liveRows(): the data set may already hold fewer rows than the view
// knows, and such a cell comes out blank.
QVariant TDBGridModel::data(const QModelIndex& idx, int role) const {
    if (!idx.isValid() || idx.row() >= liveRows() || idx.column() >= grid_->ColumnCount())
        return {};
    const TColumn& col = grid_->Column(idx.column());
    const TField* f = col.Field();
    if (!f) return {};
    switch (role) {
        case Qt::DisplayRole:
            return f->DisplayText(idx.row());
        case Qt::EditRole:
            return f->Text(idx.row());
        case Qt::TextAlignmentRole: {
            Qt::Alignment a = col.Alignment;
            // With no alignment declared on the column, a Float field goes right whatever its own
            // Alignment says.
            if (!a) a = f->DataType == TFieldType::Float ? Qt::AlignRight : f->Alignment;
            return QVariant::fromValue(a | Qt::AlignVCenter);
        }
        default:
            return {};
    }
}

QVariant TDBGridModel::headerData(int s, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal) {
        if (s < 0 || s >= grid_->ColumnCount()) return {};
        if (role == Qt::DisplayRole) return grid_->Column(s).TitleText();
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(grid_->Column(s).TitleAlignment | Qt::AlignVCenter);
        return {};
    }
    if (role == Qt::DisplayRole) {
        // the record indicator of the class library's grid
        const TDataSet* ds = grid_->DataSet();
        if (!ds || !ds->Active() || ds->CurrentRow() != s) return QString();
        if (ds->State() == TDataSetState::Insert) return QStringLiteral("*");
        if (ds->State() == TDataSetState::Edit) return QStringLiteral("I");
        return QStringLiteral("\u25B6");
    }
    return {};
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& idx) const {
    if (!idx.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (grid_->CanEditCell(idx.column())) f |= Qt::ItemIsEditable;
    return f;
}

// The index gives only the column; the field is read and written without a row.
bool TDBGridModel::setData(const QModelIndex& idx, const QVariant& value, int role) {
    if (role != Qt::EditRole || !idx.isValid()) return false;
    TField* f = grid_->Column(idx.column()).Field();
    TDataSet* ds = grid_->DataSet();
    if (!f || !ds) return false;
    const QString text = value.toString();
    // Unchanged text counts as success before Edit is reached, so closing an untouched editor does
    // not put the record into editing.
    if (text == f->Text()) return true;
    const bool ok = Dispatch([&] {
        if (!Editing(ds)) ds->Edit();
        f->SetText(text);
    });
    if (!ok) grid_->commitFailed_ = true;
    return ok;
}

void TDBGridModel::refresh() {
    if (liveRows() != rows_) {
        reset();
    } else {
        // dataChanged covers cells only, so the row headers need their own signal.
        allRowsChanged();
        indicatorsChanged();
    }
}

// The view drops its current cell and selection here, which is why the exact notifications are
// preferred.
void TDBGridModel::reset() {
    beginResetModel();
    rows_ = liveRows();
    endResetModel();
    layOutNow();
}

void TDBGridModel::allRowsChanged() {
    const int cols = columnCount();
    if (rows_ > 0 && cols > 0) Q_EMIT dataChanged(index(0, 0), index(rows_ - 1, cols - 1));
}

void TDBGridModel::indicatorsChanged() {
    if (rows_ > 0) Q_EMIT headerDataChanged(Qt::Vertical, 0, rows_ - 1);
    layOutNow();
}

void TDBGridModel::rowChanged(int row) {
    if (liveRows() != rows_) {
        refresh();
        return;
    }
    const int cols = columnCount();
    if (row < 0 || row >= rows_ || cols == 0) return;
    Q_EMIT dataChanged(index(row, 0), index(row, cols - 1));
}

void TDBGridModel::rowAboutToBeInserted(int row) {
    // Row may equal rows_, an insertion after the last row; a removal needs an existing row, so
    // its test is strict.
    rowChangeFits_ = liveRows() == rows_ && row >= 0 && row <= rows_;
    if (rowChangeFits_) beginInsertRows({}, row, row);
}

void TDBGridModel::rowInserted(int) {
    if (!rowChangeFits_) {
        reset();
        return;
    }
    // Cleared so that a later call without its AboutTo partner resets.
    rowChangeFits_ = false;
    ++rows_;
    endInsertRows();
    layOutNow();
}

void TDBGridModel::rowAboutToBeRemoved(int row) {
    rowChangeFits_ = liveRows() == rows_ && row >= 0 && row < rows_;
    if (rowChangeFits_) beginRemoveRows({}, row, row);
}

void TDBGridModel::rowRemoved(int) {
    if (!rowChangeFits_) {
        reset();
        return;
    }
    rowChangeFits_ = false;
    --rows_;
    endRemoveRows();
    layOutNow();
}

// Called once the rows are already in the data set, so liveRows() includes them. A closed data set
// fails the count test before DataSet() is dereferenced.
void TDBGridModel::rowsAppended(int first, int count) {
    // the rows come after those the view knows of, which a record being inserted may follow
    if (count <= 0 || liveRows() != rows_ + count || first != rows_ ||
        grid_->DataSet()->State() == TDataSetState::Insert) {
        reset();
        return;
    }
    // With 100 rows known and 50 added, this announces rows 100 to 149.
    beginInsertRows({}, first, first + count - 1);
    rows_ += count;
    endInsertRows();
    layOutNow();
}

// A change of rows or of header data leaves the headers' section layout posted. Left for the
// next paint (often inside a server call's wait), the headers lay out while the grid paints,
// and their repaint then skips the clip of the widgets around the grid: the row-indicator
// column showed over the bars below a grid partly scrolled out of sight.
void TDBGridModel::layOutNow() {
    // Callers come here after the end call, when the headers know the new sections.
    grid_->horizontalHeader()->doItemsLayout();
    grid_->verticalHeader()->doItemsLayout();
}
