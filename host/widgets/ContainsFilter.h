// Type-ahead filter of the search lists: keeps the rows in which any column contains the typed
// text, ignoring case, as shown or as stored (Qt::UserRole). Typed digits (with or without the
// mask's dots, slash and dash) also match a masked number by its digits: 11222333 finds
// 11.222.333/0001-81.
#pragma once

#include <QSortFilterProxyModel>

class TContainsFilter : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetText(const QString& t) {
        text_ = t.trimmed();
        digits_ = DigitsOnly(text_) ? Digits(text_) : QString();
        invalidateFilter();
    }

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (text_.isEmpty()) return true;
        const QAbstractItemModel* m = sourceModel();
        for (int c = 0; c < m->columnCount(parent); ++c) {
            const QModelIndex i = m->index(row, c, parent);
            const QString shown = m->data(i).toString();
            if (shown.contains(text_, Qt::CaseInsensitive) ||
                m->data(i, Qt::UserRole).toString().contains(text_, Qt::CaseInsensitive))
                return true;
            if (!digits_.isEmpty() && Digits(shown).contains(digits_)) return true;
        }
        return false;
    }

  private:
    // digits and the punctuation of the registration masks, with at least one digit
    static bool DigitsOnly(const QString& t) {
        bool any = false;
        for (QChar c : t) {
            if (c.isDigit())
                any = true;
            else if (c != u'.' && c != u'/' && c != u'-' && c != u' ')
                return false;
        }
        return any;
    }
    static QString Digits(const QString& t) {
        QString out;
        out.reserve(t.size());
        for (QChar c : t)
            if (c.isDigit()) out += c;
        return out;
    }

    QString text_;
    QString digits_;
};
