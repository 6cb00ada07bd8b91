// Type-ahead filter of the search lists: keeps the rows in which any column contains the typed
// text, ignoring case, as shown or as stored (Qt::UserRole: a registration number typed without
// its mask's punctuation).
#pragma once

#include <QSortFilterProxyModel>

class TContainsFilter : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetText(const QString& t) {
        text_ = t.trimmed();
        invalidateFilter();
    }

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (text_.isEmpty()) return true;
        const QAbstractItemModel* m = sourceModel();
        for (int c = 0; c < m->columnCount(parent); ++c) {
            const QModelIndex i = m->index(row, c, parent);
            if (m->data(i).toString().contains(text_, Qt::CaseInsensitive) ||
                m->data(i, Qt::UserRole).toString().contains(text_, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

  private:
    QString text_;
};
