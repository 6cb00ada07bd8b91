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
#include <limits>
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

// The cells of a dictionary column: an index per cell into the column's distinct texts, as
// narrow as the dictionary allows (one byte while it has at most 256 texts), widened on demand.
class TIndexes {
  public:
    size_t size() const { return n_; }
    size_t capacity() const { return raw_.capacity() / width_; }
    void reserve(size_t n) { raw_.reserve(n * width_); }
    void clear() {  // keeps its room
        raw_.clear();
        n_ = 0;
        width_ = 1;
    }
    uint32_t operator[](size_t i) const {
        const uint8_t* p = raw_.data() + i * width_;
        if (width_ == 1) return *p;
        uint32_t v = 0;
        if (width_ == 2) {
            uint16_t w;
            std::memcpy(&w, p, 2);
            v = w;
        } else {
            std::memcpy(&v, p, 4);
        }
        return v;
    }
    void push_back(uint32_t v) {
        Fit(v);
        if (width_ == 1) {
            raw_.push_back(static_cast<uint8_t>(v));
        } else {
            raw_.resize(raw_.size() + width_);
            Write(n_, v);
        }
        ++n_;
    }
    void Set(size_t i, uint32_t v) {
        Fit(v);
        Write(i, v);
    }

  private:
    void Fit(uint32_t v) {
        if (width_ < 4 && v >= (1u << (8 * width_))) Widen(v < 65536 ? 2 : 4);
    }
    void Write(size_t i, uint32_t v) {
        uint8_t* p = raw_.data() + i * width_;
        if (width_ == 1) {
            *p = static_cast<uint8_t>(v);
        } else if (width_ == 2) {
            const uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(p, &w, 2);
        } else {
            std::memcpy(p, &v, 4);
        }
    }
    void Widen(uint8_t width) {
        std::vector<uint8_t> wider;
        wider.reserve(std::max(raw_.capacity() / width_, n_ + 1) * width);
        wider.resize(n_ * width);
        const TIndexes old = std::move(*this);
        raw_ = std::move(wider);
        width_ = width;
        for (size_t i = 0; i < n_; ++i) Write(i, old[i]);
    }
    std::vector<uint8_t> raw_;
    uint8_t width_ = 1;
    size_t n_ = 0;
};

// The distinct texts of a dictionary column, as UTF-8 one after the other: a text costs its
// bytes and four more, not a QString. Entry 0 is null.
class TTextDict {
  public:
    TTextDict() { Clear(); }
    void Clear() {
        bytes_.clear();
        ends_.assign(1, 0);
    }
    uint32_t Size() const { return static_cast<uint32_t>(ends_.size()); }
    uint32_t Add(const char* utf8, qsizetype size) {
        if (bytes_.size() + static_cast<size_t>(size) > UINT32_MAX)
            throw std::runtime_error("Textos demais numa coluna do conjunto de dados.");
        bytes_.append(utf8, static_cast<size_t>(size));
        ends_.push_back(static_cast<uint32_t>(bytes_.size()));
        return Size() - 1;
    }
    uint32_t Add(const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        return Add(utf8.constData(), utf8.size());
    }
    QByteArrayView Bytes(uint32_t i) const {
        if (i == 0) return {};
        return QByteArrayView(bytes_.data() + ends_[i - 1],
                              static_cast<qsizetype>(ends_[i] - ends_[i - 1]));
    }
    QString Text(uint32_t i) const {
        if (i == 0) return {};
        const QByteArrayView b = Bytes(i);
        return b.isEmpty() ? EmptyText() : QString::fromUtf8(b);
    }

  private:
    std::string bytes_;
    std::vector<uint32_t> ends_;  // entry i ends at ends_[i], starts at ends_[i - 1]
};

// The cells of a number column: four bytes a cell while every value is a whole number that
// fits (day numbers, counts), doubles from the first value that is not. Null is a value of its
// own in either form, so no flag per cell.
class TNumbers {
  public:
    size_t size() const { return wide_ ? dbl_.size() : ints_.size(); }
    void reserve(size_t n) { wide_ ? dbl_.reserve(n) : ints_.reserve(n); }
    void clear() {  // keeps its room
        ints_.clear();
        dbl_.clear();
        wide_ = false;
    }
    bool IsNull(size_t i) const { return wide_ ? IsNullBits(dbl_[i]) : ints_[i] == kIntNull; }
    double At(size_t i) const {  // 0 for null
        if (!wide_) return ints_[i] == kIntNull ? 0.0 : ints_[i];
        return IsNullBits(dbl_[i]) ? 0.0 : dbl_[i];
    }
    void push_back(double v) {
        if (!wide_ && Whole(v)) {
            ints_.push_back(static_cast<int32_t>(v));
            return;
        }
        Widen();
        dbl_.push_back(Stored(v));
    }
    void PushNull() {
        if (wide_)
            dbl_.push_back(NullBits());
        else
            ints_.push_back(kIntNull);
    }
    void Set(size_t i, double v) {
        if (!wide_ && Whole(v)) {
            ints_[i] = static_cast<int32_t>(v);
            return;
        }
        Widen();
        dbl_[i] = Stored(v);
    }
    void SetNull(size_t i) {
        if (wide_)
            dbl_[i] = NullBits();
        else
            ints_[i] = kIntNull;
    }
    // Appends cell `i` of `other`.
    void CopyCell(const TNumbers& other, size_t i) {
        if (other.IsNull(i))
            PushNull();
        else
            push_back(other.At(i));
    }

  private:
    static constexpr int32_t kIntNull = INT32_MIN;
    static constexpr uint64_t kNullPattern = 0x7ff8'0000'dead'0001ull;  // a NaN no value has
    static bool Whole(double v) {
        return v >= -2147483647.0 && v <= 2147483647.0 && v == std::trunc(v) &&
               !(v == 0 && std::signbit(v));
    }
    static double NullBits() {
        double d;
        std::memcpy(&d, &kNullPattern, sizeof d);
        return d;
    }
    static bool IsNullBits(double d) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        return b == kNullPattern;
    }
    static double Stored(double v) {  // a NaN read from a packet stays a NaN, never a null
        return std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v;
    }
    void Widen() {
        if (wide_) return;
        dbl_.reserve(std::max(ints_.capacity(), ints_.size() + 1));
        for (int32_t v : ints_) dbl_.push_back(v == kIntNull ? NullBits() : v);
        ints_ = {};
        wide_ = true;
    }
    std::vector<int32_t> ints_;
    std::vector<double> dbl_;
    bool wide_ = false;
};

// Typed storage of one field over all row slots: no QVariant per cell. Texts are either one
// QString per cell or, for columns loaded from bytes, an index per cell into the column's
// distinct texts (index 0 is null), which spares a QString per cell.
struct TColumnStore {
    TFieldType type = TFieldType::String;
    TNumbers num;
    std::vector<QString> str;
    bool useDict = false;
    TTextDict dict;
    TIndexes idx;

    size_t Size() const {
        if (type != TFieldType::String) return num.size();
        return useDict ? idx.size() : str.size();
    }
    void Reserve(size_t n) {
        if (type != TFieldType::String) {
            num.reserve(n);
        } else if (useDict) {
            idx.reserve(n);
        } else {
            str.reserve(n);
        }
    }
    void StartDictionary() {
        useDict = true;
        dict.Clear();
    }
    // Empty, of type `t`, for another load: the room of its vectors kept.
    void Recycle(TFieldType t) {
        type = t;
        num.clear();
        str.clear();
        useDict = false;
        dict.Clear();
        idx.clear();
    }
    QString Text(size_t slot) const { return useDict ? dict.Text(idx[slot]) : str[slot]; }
    QVariant Get(size_t slot) const {
        if (type == TFieldType::String) {
            const QString s = Text(slot);
            return s.isNull() ? QVariant() : QVariant(s);
        }
        return num.IsNull(slot) ? QVariant() : QVariant(num.At(slot));
    }
    bool IsNull(size_t slot) const {
        if (type != TFieldType::String) return num.IsNull(slot);
        return useDict ? idx[slot] == 0 : str[slot].isNull();
    }
    // `v` is normalised: null, QString for strings, double otherwise.
    void Set(size_t slot, const QVariant& v) {
        if (type == TFieldType::String) {
            const QString s = v.isNull() ? QString() : v.toString();
            if (useDict) {
                idx.Set(slot, s.isNull() ? 0 : AddToDict(s));
            } else {
                str[slot] = s;
            }
        } else {
            if (v.isNull())
                num.SetNull(slot);
            else
                num.Set(slot, v.toDouble());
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
            if (v.isNull())
                num.PushNull();
            else
                num.push_back(v.toDouble());
        }
    }
    void PushNull() {
        if (type == TFieldType::String) {
            if (useDict)
                idx.push_back(0);
            else
                str.emplace_back();
        } else {
            num.PushNull();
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
            num.CopyCell(other.num, slot);
        } else if (useDict) {
            idx.push_back(other.idx[slot]);
        } else {
            str.push_back(other.str[slot]);
        }
    }

  private:
    // Texts assigned after loading go to the end of the dictionary; the same text assigned
    // again (a mark set row after row) takes the entry it took last.
    uint32_t AddToDict(const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        if (lastSet_ > 0 && lastSet_ < dict.Size() && dict.Bytes(lastSet_) == utf8) return lastSet_;
        lastSet_ = dict.Add(utf8.constData(), utf8.size());
        return lastSet_;
    }
    uint32_t lastSet_ = 0;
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

    // The rows kept aside while another list loads (TClientDataSet::KeepRows).
    struct TKept {
        bool active = false;
        std::vector<TColumnStore> cols;
        int slotCount = 0;
        std::vector<int> order, baseOrder;
        std::vector<TLogEntry> log;
        std::vector<int> slotLog;
        int liveLog = 0;
        int cur = -1;
        bool bof = true, eof = true;
    };
    std::unique_ptr<TKept> kept;
    void PutBack(TKept& k) {
        buffer.clear();
        insertPos = -1;
        cols = std::move(k.cols);
        slotCount = k.slotCount;
        order = std::move(k.order);
        baseOrder = std::move(k.baseOrder);
        log = std::move(k.log);
        slotLog = std::move(k.slotLog);
        liveLog = k.liveLog;
        cur = k.cur;
        bof = k.bof;
        eof = k.eof;
    }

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
    // The last mapping, for the next packet of the same field list (the row reader gives the
    // same list again for the same fields), while the declared fields stay as they were.
    struct TFieldMap {
        QList<TPacketField> packet;  // held, so that its storage is not another list's
        std::vector<const TField*> fields;
        std::vector<QString> names;
        std::vector<std::pair<TFieldType, TFieldKind>> kinds;
        std::vector<int> pidx;
    };
    TFieldMap lastMap;
    // The columns of the list loaded before the last one, emptied, for the next load to fill: a
    // screen loads a short list again and again, and its columns' vectors were most of the
    // load's allocations. Kept for short lists only (kSpareRows).
    std::vector<TColumnStore> spare;
    static constexpr int kSpareRows = 4096;
    void CommitLoad(std::vector<TColumnStore>&& fresh, int n, const std::vector<int>& pidx,
                    qsizetype width, const QCborValue& logValue);
};
