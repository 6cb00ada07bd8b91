// The grid's model: reads the data set's fields on demand (TField::DisplayText(row)), so large
// data sets open and scroll at once. Private to the grid (widgets/DBGrid.cpp).
#pragma once

#include <QAbstractTableModel>

class TDBGrid;

class TDBGridModel : public QAbstractTableModel {
  public:
    explicit TDBGridModel(TDBGrid* grid);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Values or rows changed in ways the data set does not name (a new packet, EnableControls):
    // a different row count resets the model, the same count repaints every row.
    void refresh();
    void reset();
    // One row's values changed.
    void rowChanged(int row);
    // The row indicators changed: the record's state or the current row.
    void indicatorsChanged();
    // The data set's row notifications, which come in pairs around the change.
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    // Rows added at the end: the view keeps its place and its current cell.
    void rowsAppended(int first, int count);

  private:
    int liveRows() const;
    void allRowsChanged();
    void layOutNow();

    TDBGrid* grid_;
    int rows_ = 0;  // the count the view was last told of
    // A row notification that does not fit the count the view knows (a missed one) ends in a
    // reset instead.
    bool rowChangeFits_ = false;
};
