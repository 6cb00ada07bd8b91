// Private to the data set's source files: the typed column store, the change log and the
// data set's state behind TDataSet::Impl.
#pragma once

#include "core/DataSet.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <numeric>
#include <stdexcept>
#include <string>

#include "core/DataPacket.h"
#include "core/Values.h"

namespace dataset_internal {

[[noreturn]] inline void Raise(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

[[noreturn]] inline void PacketFail(const QString& message) {
    throw EPacketError(message.toStdString());
}

inline QString Quoted(const QString& s) {
    return u'"' + s + u'"';
}

inline const QString& EmptyText() {
    static const QString empty = QStringLiteral("");
    return empty;
}

// Typed storage of one field over all row slots: no QVariant per cell. Texts are either one
// QString per cell or, for columns loaded from bytes, an index per cell into the column's
// distinct texts (index 0 is null), which spares a reference count per cell.
struct TColumnStore {
    TFieldType type = TFieldType::String;
    std::vector<double> num;
    std::vector<uint8_t> nul;
    std::vector<QString> str;
    bool useDict = false;
    std::vector<QString> dict;
    std::vector<uint32_t> idx;

    size_t Size() const {
        if (type != TFieldType::String) return num.size();
        return useDict ? idx.size() : str.size();
    }
    void Reserve(size_t n) {
        if (type != TFieldType::String) {
            num.reserve(n);
            nul.reserve(n);
        } else if (useDict) {
            idx.reserve(n);
        } else {
            str.reserve(n);
        }
    }
    void StartDictionary() {
        useDict = true;
        dict.assign(1, QString());
    }
    // Back to one QString per cell (a dictionary that grew too large).
    void ToPlain() {
        if (!useDict) return;
        str.reserve(idx.capacity());
        for (uint32_t i : idx) str.push_back(dict[i]);
        idx = {};
        dict = {};
        useDict = false;
    }
    const QString& Text(size_t slot) const { return useDict ? dict[idx[slot]] : str[slot]; }
    QVariant Get(size_t slot) const {
        if (type == TFieldType::String) {
            const QString& s = Text(slot);
            return s.isNull() ? QVariant() : QVariant(s);
        }
        return nul[slot] ? QVariant() : QVariant(num[slot]);
    }
    bool IsNull(size_t slot) const {
        return type == TFieldType::String ? Text(slot).isNull() : nul[slot] != 0;
    }
    // `v` is normalised: null, QString for strings, double otherwise.
    void Set(size_t slot, const QVariant& v) {
        if (type == TFieldType::String) {
            const QString s = v.isNull() ? QString() : v.toString();
            if (useDict) {
                idx[slot] = s.isNull() ? 0 : AddToDict(s);
            } else {
                str[slot] = s;
            }
        } else {
            nul[slot] = v.isNull() ? 1 : 0;
            num[slot] = v.isNull() ? 0.0 : v.toDouble();
        }
    }
    void PushText(const QString& s) {
        if (useDict)
            idx.push_back(s.isNull() ? 0 : AddToDict(s));
        else
            str.push_back(s);
    }
    void Push(const QVariant& v) {
        if (type == TFieldType::String) {
            PushText(v.isNull() ? QString() : v.toString());
        } else {
            nul.push_back(v.isNull() ? 1 : 0);
            num.push_back(v.isNull() ? 0.0 : v.toDouble());
        }
    }
    void PushNull() {
        if (type == TFieldType::String) {
            if (useDict)
                idx.push_back(0);
            else
                str.emplace_back();
        } else {
            nul.push_back(1);
            num.push_back(0.0);
        }
    }
    // Prepares this empty column to receive copies of `other`'s cells.
    void StartCopyOf(const TColumnStore& other) {
        type = other.type;
        useDict = other.useDict;
        dict = other.dict;
    }
    void CopyFrom(const TColumnStore& other, size_t slot) {
        if (type != TFieldType::String) {
            nul.push_back(other.nul[slot]);
            num.push_back(other.num[slot]);
        } else if (useDict) {
            idx.push_back(other.idx[slot]);
        } else {
            str.push_back(other.str[slot]);
        }
    }

  private:
    // Texts assigned after loading go to the end of the dictionary; edits are few.
    uint32_t AddToDict(const QString& s) {
        dict.push_back(s);
        return static_cast<uint32_t>(dict.size() - 1);
    }
};

enum class TLogKind { Insert, Modify, Delete };

// The data set's signals, by what they tell. A grid row appears when an insert begins (the new
// record is shown before it is posted) and leaves on a deletion or a cancelled insert; the row
// notifications come in pairs around the change, as a Qt model needs them.
enum class TNotification {
    State,
    Data,
    Record,
    Scroll,
    RowInserting,
    RowInserted,
    RowRemoving,
    RowRemoved
};

struct TLogEntry {
    TLogKind kind = TLogKind::Insert;
    int slot = -1;
    std::vector<QVariant> original;  // Modify/Delete: the values before the first change
    bool live = true;
};
}  // namespace dataset_internal

using namespace dataset_internal;

struct TDataSet::Impl {
    TDataSet* q;
    std::vector<std::unique_ptr<TField>> fields;
    QHash<QString, int> byName;  // upper-case name -> index

    std::vector<TColumnStore> cols;
    int slotCount = 0;
    std::vector<int> order;      // grid rows -> slots
    std::vector<int> baseOrder;  // the rows as last loaded or merged
    std::vector<TLogEntry> log;
    std::vector<int> slotLog;  // slot -> log index, -1 none
    int liveLog = 0;

    int cur = -1;
    bool bof = true, eof = true;
    std::vector<QVariant> buffer;  // the record being edited or inserted
    int insertPos = -1;
    int prevCur = -1;
    bool modified = false;
    bool inNewRecord = false;
    int viewRow = -1;  // row read by fields while a text is asked for another row
    TDataSetState disableState = TDataSetState::Inactive;

    explicit Impl(TDataSet* owner) : q(owner) {}

    int FieldIndex(const QString& name) const { return byName.value(name.toUpper(), -1); }

    void ResetStore() {
        cols.clear();
        cols.resize(fields.size());
        for (size_t i = 0; i < fields.size(); ++i) cols[i].type = fields[i]->DataType;
        slotCount = 0;
        order.clear();
        baseOrder.clear();
        log.clear();
        slotLog.clear();
        liveLog = 0;
    }

    int AddSlot(const std::vector<QVariant>& values) {
        for (size_t f = 0; f < cols.size(); ++f) {
            if (fields[f]->FieldKind == TFieldKind::Calculated)
                cols[f].PushNull();
            else
                cols[f].Push(values[f]);
        }
        slotLog.push_back(-1);
        return slotCount++;
    }

    std::vector<QVariant> SlotValues(int slot) const {
        std::vector<QVariant> v(cols.size());
        for (size_t f = 0; f < cols.size(); ++f) v[f] = cols[f].Get(slot);
        return v;
    }

    void WriteSlot(int slot, const std::vector<QVariant>& values) {
        for (size_t f = 0; f < cols.size(); ++f)
            if (fields[f]->FieldKind != TFieldKind::Calculated) cols[f].Set(slot, values[f]);
    }

    bool Editing() const {
        return q->state_ == TDataSetState::Edit || q->state_ == TDataSetState::Insert;
    }

    int DisplayRows() const {
        return static_cast<int>(order.size()) + (q->state_ == TDataSetState::Insert ? 1 : 0);
    }

    int CurrentRow() const {
        if (q->state_ == TDataSetState::Insert) return insertPos;
        return cur;
    }

    // The row that field reads address: the one a text is being made for, else the current.
    int ReadRow() const { return viewRow >= 0 ? viewRow : CurrentRow(); }

    // Reads a value of a grid row; `row` may be the record being inserted or edited.
    QVariant ValueAt(int f, int row) const {
        if (q->state_ == TDataSetState::Insert) {
            if (row == insertPos) return buffer[f];
            if (row > insertPos) --row;
        } else if (q->state_ == TDataSetState::Edit && row == cur) {
            return buffer[f];
        }
        if (row < 0 || row >= static_cast<int>(order.size())) return {};
        return cols[f].Get(order[row]);
    }

    // Tells the data sources (and so the grids); nothing while controls are disabled, where
    // EnableControls tells of everything at once with one Data.
    void Notify(TNotification what, int row = -1) {
        if (q->disableCount_ > 0) return;
        switch (what) {
            case TNotification::State:
                Q_EMIT q->StateChanged();
                break;
            case TNotification::Data:
                Q_EMIT q->DataChanged();
                break;
            case TNotification::Record:
                Q_EMIT q->RecordChanged(row);
                break;
            case TNotification::Scroll:
                Q_EMIT q->Scrolled();
                break;
            case TNotification::RowInserting:
                Q_EMIT q->RowAboutToBeInserted(row);
                break;
            case TNotification::RowInserted:
                Q_EMIT q->RowInserted(row);
                break;
            case TNotification::RowRemoving:
                Q_EMIT q->RowAboutToBeRemoved(row);
                break;
            case TNotification::RowRemoved:
                Q_EMIT q->RowRemoved(row);
                break;
        }
    }
    void NotifyData() { Notify(TNotification::Data); }
    void NotifyRecord(int row) { Notify(TNotification::Record, row); }
    void NotifyScroll() { Notify(TNotification::Scroll); }

    // Sets the state without telling of it yet (a row notification must come first); true when
    // it changed, and the State notification is due.
    bool SetStateSilently(TDataSetState s) {
        if (q->state_ == s) return false;
        q->state_ = s;
        modified = false;
        return true;
    }

    void ClampCursor() {
        const int n = static_cast<int>(order.size());
        if (n == 0) {
            cur = -1;
            bof = eof = true;
        } else if (cur < 0) {
            cur = 0;
        } else if (cur >= n) {
            cur = n - 1;
        }
    }

    void AddLog(TLogKind kind, int slot, std::vector<QVariant> original) {
        TLogEntry e;
        e.kind = kind;
        e.slot = slot;
        e.original = std::move(original);
        slotLog[slot] = static_cast<int>(log.size());
        log.push_back(std::move(e));
        ++liveLog;
    }

    // Rebuilds the store in row order, dropping slots that no row uses; clears the log.
    void Compact() {
        const int n = static_cast<int>(order.size());
        bool identity = slotCount == n;
        for (int i = 0; identity && i < n; ++i) identity = order[i] == i;
        if (!identity) {
            std::vector<TColumnStore> fresh(cols.size());
            for (size_t f = 0; f < cols.size(); ++f) {
                fresh[f].StartCopyOf(cols[f]);
                fresh[f].Reserve(n);
                for (int slot : order) fresh[f].CopyFrom(cols[f], slot);
            }
            cols.swap(fresh);
            slotCount = n;
            std::iota(order.begin(), order.end(), 0);
        }
        baseOrder = order;
        log.clear();
        slotLog.assign(slotCount, -1);
        liveLog = 0;
    }

    QVariant Normalise(const TField& field, const QVariant& v) const;
    std::vector<int> MapPacketFields(const QList<TPacketField>& pfields);
    void CommitLoad(std::vector<TColumnStore>&& fresh, int n, const std::vector<int>& pidx,
                    qsizetype width, const QCborValue& logValue);
};
