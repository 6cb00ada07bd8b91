#include "DataSet.h"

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

#include "DataPacket.h"
#include "Values.h"

namespace {

[[noreturn]] void Raise(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QString Quoted(const QString& s) {
    return u'"' + s + u'"';
}

const QString& EmptyText() {
    static const QString empty = QStringLiteral("");
    return empty;
}

// Typed storage of one field over all row slots: no QVariant per cell. Texts are either one
// QString per cell or, for columns loaded from bytes, an index per cell into the column's
// distinct texts (index 0 is null), which spares a reference count per cell.
struct TColumn {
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
    void StartCopyOf(const TColumn& other) {
        type = other.type;
        useDict = other.useDict;
        dict = other.dict;
    }
    void CopyFrom(const TColumn& other, size_t slot) {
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

struct TLogEntry {
    TLogKind kind = TLogKind::Insert;
    int slot = -1;
    std::vector<QVariant> original;  // Modify/Delete: the values before the first change
    bool live = true;
};

}  // namespace

struct TDataSet::Impl {
    TDataSet* q;
    std::vector<std::unique_ptr<TField>> fields;
    QHash<QString, int> byName;  // upper-case name -> index

    std::vector<TColumn> cols;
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

    void Notify(int what, int row = -1) {
        if (q->disableCount_ > 0) return;
        switch (what) {
            case 0:
                Q_EMIT q->StateChanged();
                break;
            case 1:
                Q_EMIT q->DataChanged();
                break;
            case 2:
                Q_EMIT q->RecordChanged(row);
                break;
            case 3:
                Q_EMIT q->Scrolled();
                break;
        }
    }
    void NotifyData() { Notify(1); }
    void NotifyRecord(int row) { Notify(2, row); }
    void NotifyScroll() { Notify(3); }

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
            std::vector<TColumn> fresh(cols.size());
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
    void CommitLoad(std::vector<TColumn>&& fresh, int n, const std::vector<int>& pidx,
                    qsizetype width, const QCborValue& logValue);
};

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TDataSet* dataSet, const QString& name, TFieldType type, int size)
    : FieldName(name), DataType(type), Size(size), dataSet_(dataSet) {
    if (type != TFieldType::String) Alignment = Qt::AlignRight;
}

QVariant TDataSet::Impl::Normalise(const TField& field, const QVariant& v) const {
    if (!v.isValid() || v.isNull()) return {};
    const int id = v.metaType().id();
    if (field.DataType == TFieldType::String) {
        if (id == QMetaType::Double || id == QMetaType::Float) return NumberToText(v.toDouble());
        return v.toString();
    }
    auto bad = [&field, &v]() -> QVariant {
        Raise(QStringLiteral("%1 não é um valor válido para o campo %2.")
                  .arg(Quoted(v.toString()), Quoted(field.FieldName)));
    };
    double d = 0;
    if (id == QMetaType::QDate) {
        d = DateToSerial(v.toDate());
    } else if (id == QMetaType::QDateTime) {
        d = DateTimeToSerial(v.toDateTime());
    } else if (id == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty()) return {};
        bool ok = false;
        d = s.toDouble(&ok);
        if (!ok && field.DataType == TFieldType::DateTime) d = ParseBrazilianDate(s, &ok);
        if (!ok) d = ParseBrazilianNumber(s, &ok);
        if (!ok) return bad();
    } else if (id == QMetaType::Bool) {
        return bad();
    } else {
        bool ok = false;
        d = v.toDouble(&ok);
        if (!ok) return bad();
    }
    if (!std::isfinite(d)) return bad();
    return d;
}

QVariant TField::Value() const {
    const TDataSet::Impl& im = *dataSet_->d;
    if (!dataSet_->Active()) return {};
    return im.ValueAt(index_, im.ReadRow());
}

QVariant TField::ValueAt(int row) const {
    if (!dataSet_->Active()) return {};
    return dataSet_->d->ValueAt(index_, row);
}

void TField::SetValue(const QVariant& v) {
    TDataSet& ds = *dataSet_;
    TDataSet::Impl& im = *ds.d;
    if (!ds.Active())
        Raise(QStringLiteral("Operação não permitida: o conjunto de dados está fechado."));
    if (!im.Editing()) Raise(QStringLiteral("Conjunto de dados não está em edição"));
    if (ReadOnly)
        Raise(QStringLiteral("O campo %1 não pode ser modificado.").arg(Quoted(FieldName)));
    im.buffer[index_] = im.Normalise(*this, v);
    if (!im.inNewRecord) {
        im.modified = true;
        // While OnNewRecord runs, grids do not know the new row yet; DataChanged follows.
        const int row = im.CurrentRow();
        if (ds.disableCount_ == 0) Q_EMIT ds.FieldChanged(this);
        im.NotifyRecord(row);
    }
    if (OnChange) OnChange(*this);
}

bool TField::IsNull() const {
    return Value().isNull();
}

QString TField::AsString() const {
    const QVariant v = Value();
    if (v.isNull()) return {};
    if (DataType == TFieldType::String) return v.toString();
    return NumberToText(v.toDouble());
}

void TField::SetAsString(const QString& s) {
    if (DataType == TFieldType::String)
        SetValue(s);
    else
        SetValue(s.trimmed().isEmpty() ? QVariant() : QVariant(s));
}

double TField::AsFloat() const {
    const QVariant v = Value();
    if (v.isNull()) return 0;
    if (DataType != TFieldType::String) return v.toDouble();
    const QString s = v.toString().trimmed();
    if (s.isEmpty()) return 0;
    bool ok = false;
    double d = s.toDouble(&ok);
    if (!ok) d = ParseBrazilianNumber(s, &ok);
    if (!ok)
        Raise(QStringLiteral("%1 não é um valor numérico válido (campo %2).")
                  .arg(Quoted(s), Quoted(FieldName)));
    return d;
}

void TField::SetAsFloat(double v) {
    SetValue(v);
}

namespace {

// Makes the fields of a data set read `row` while a text is produced for it.
class TViewRowGuard {
  public:
    TViewRowGuard(int& slot, int row) : slot_(slot), old_(slot) { slot_ = row; }
    ~TViewRowGuard() { slot_ = old_; }
    TViewRowGuard(const TViewRowGuard&) = delete;
    TViewRowGuard& operator=(const TViewRowGuard&) = delete;

  private:
    int& slot_;
    int old_;
};

QString DefaultText(const TField& f, const QVariant& v, bool display) {
    if (v.isNull()) return {};
    switch (f.DataType) {
        case TFieldType::String:
            return v.toString();
        case TFieldType::Float: {
            const QString fmt =
                (display || f.EditFormat.isEmpty()) ? f.DisplayFormat : f.EditFormat;
            return FormatFloat(fmt, v.toDouble());
        }
        case TFieldType::DateTime: {
            const double serial = v.toDouble();
            if (display && !f.DisplayFormat.isEmpty())
                return FormatDateTimePattern(f.DisplayFormat, serial);
            return FormatDateTime(serial);
        }
    }
    return {};
}

}  // namespace

QString TField::DisplayText(int row) const {
    TDataSet::Impl& im = *dataSet_->d;
    if (!dataSet_->Active()) return {};
    const int r = row < 0 ? im.ReadRow() : row;
    if (OnGetText) {
        TViewRowGuard guard(im.viewRow, r);
        QString text;
        OnGetText(const_cast<TField&>(*this), text, true);
        return text;
    }
    return DefaultText(*this, im.ValueAt(index_, r), true);
}

QString TField::Text(int row) const {
    TDataSet::Impl& im = *dataSet_->d;
    if (!dataSet_->Active()) return {};
    const int r = row < 0 ? im.ReadRow() : row;
    if (OnGetText) {
        TViewRowGuard guard(im.viewRow, r);
        QString text;
        OnGetText(const_cast<TField&>(*this), text, false);
        return text;
    }
    return DefaultText(*this, im.ValueAt(index_, r), false);
}

void TField::SetText(const QString& text) {
    const QString t = text.trimmed();
    // A cell or mask left with blanks and separators only means no value.
    bool blank = true;
    for (QChar c : t)
        if (!(c.isSpace() || c == u'/' || c == u':' || c == u'_' || c == u'.' || c == u',' ||
              c == u'-'))
            blank = false;
    if (DataType == TFieldType::String) {
        SetValue(text.isEmpty() ? QVariant() : QVariant(text));
        return;
    }
    if (blank) {
        SetValue(QVariant());
        return;
    }
    bool ok = false;
    double v = 0;
    if (DataType == TFieldType::Float) {
        QString num = t;
        if (num.endsWith(u'%')) num = num.chopped(1).trimmed();
        v = ParseBrazilianNumber(num, &ok);
        if (!ok) Raise(QStringLiteral("%1 não é um valor numérico válido.").arg(Quoted(text)));
    } else {
        v = ParseBrazilianDate(t, &ok);
        if (!ok) Raise(QStringLiteral("%1 não é uma data válida.").arg(Quoted(text)));
    }
    SetValue(v);
}

// ---------------------------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}

TDataSet::~TDataSet() = default;

TField& TDataSet::AddField(const QString& name, TFieldType type, int size) {
    if (Active())
        Raise(QStringLiteral("Não é possível declarar o campo %1 com o conjunto de dados aberto.")
                  .arg(Quoted(name)));
    if (name.trimmed().isEmpty()) Raise(QStringLiteral("Nome de campo vazio."));
    const QString key = name.toUpper();
    if (d->byName.contains(key))
        Raise(QStringLiteral("O campo %1 já foi declarado.").arg(Quoted(name)));
    auto field = std::make_unique<TField>(this, name, type, size);
    field->index_ = static_cast<int>(d->fields.size());
    d->byName.insert(key, field->index_);
    d->fields.push_back(std::move(field));
    return *d->fields.back();
}

void TDataSet::ClearFields() {
    if (Active())
        Raise(QStringLiteral("Não é possível remover campos com o conjunto de dados aberto."));
    d->fields.clear();
    d->byName.clear();
    d->ResetStore();
}

TField& TDataSet::FieldByName(const QString& name) const {
    TField* f = FindField(name);
    if (!f) {
        const QString owner = objectName().isEmpty() ? QString() : u' ' + objectName();
        Raise(QStringLiteral("Campo %1 não encontrado no conjunto de dados%2.")
                  .arg(Quoted(name), owner));
    }
    return *f;
}

TField* TDataSet::FindField(const QString& name) const {
    const int i = d->FieldIndex(name);
    return i < 0 ? nullptr : d->fields[i].get();
}

int TDataSet::FieldCount() const {
    return static_cast<int>(d->fields.size());
}

TField& TDataSet::Field(int i) const {
    if (i < 0 || i >= FieldCount())
        Raise(QStringLiteral("Índice de campo fora dos limites: %1.").arg(i));
    return *d->fields[i];
}

void TDataSet::SetState(TDataSetState s) {
    if (state_ == s) return;
    state_ = s;
    d->modified = false;
    d->Notify(0);
}

void TDataSet::Close() {
    if (!Active()) return;
    d->buffer.clear();
    d->insertPos = -1;
    d->ResetStore();
    d->cur = -1;
    d->bof = d->eof = true;
    SetState(TDataSetState::Inactive);
    d->NotifyData();
}

int TDataSet::RecordCount() const {
    return Active() ? static_cast<int>(d->order.size()) : 0;
}

int TDataSet::DisplayRowCount() const {
    return Active() ? d->DisplayRows() : 0;
}

int TDataSet::CurrentRow() const {
    return Active() ? d->CurrentRow() : -1;
}

int TDataSet::RecNo() const {
    if (!Active()) return 0;
    const int row = d->CurrentRow();
    return row < 0 ? 0 : row + 1;
}

bool TDataSet::Modified() const {
    return d->modified;
}

namespace {
void RequireActive(const TDataSet& ds) {
    if (!ds.Active())
        Raise(QStringLiteral("Operação não permitida: o conjunto de dados está fechado."));
}
}  // namespace

void TDataSet::CheckBrowseMode() {
    RequireActive(*this);
    if (!d->Editing()) return;
    if (d->modified)
        Post();
    else
        Cancel();
}

void TDataSet::SetRecNo(int recNo) {
    RequireActive(*this);
    CheckBrowseMode();
    const int n = static_cast<int>(d->order.size());
    if (n == 0) return;
    const int old = d->cur;
    d->cur = std::clamp(recNo, 1, n) - 1;
    d->bof = d->eof = false;
    if (d->cur != old) d->NotifyScroll();
    if (AfterScroll) AfterScroll(*this);
}

void TDataSet::First() {
    RequireActive(*this);
    CheckBrowseMode();
    const int old = d->cur;
    d->cur = d->order.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->order.empty();
    if (d->cur != old) d->NotifyScroll();
    if (AfterScroll) AfterScroll(*this);
}

void TDataSet::Last() {
    RequireActive(*this);
    CheckBrowseMode();
    const int old = d->cur;
    d->cur = static_cast<int>(d->order.size()) - 1;
    d->eof = true;
    d->bof = d->order.empty();
    if (d->cur != old) d->NotifyScroll();
    if (AfterScroll) AfterScroll(*this);
}

void TDataSet::Next() {
    RequireActive(*this);
    CheckBrowseMode();
    const int n = static_cast<int>(d->order.size());
    const int old = d->cur;
    if (n == 0) {
        d->bof = d->eof = true;
        return;
    }
    d->bof = false;
    if (d->cur < n - 1) {
        ++d->cur;
        d->eof = false;
    } else {
        d->eof = true;
    }
    if (d->cur != old) d->NotifyScroll();
    if (AfterScroll) AfterScroll(*this);
}

void TDataSet::Prior() {
    RequireActive(*this);
    CheckBrowseMode();
    const int n = static_cast<int>(d->order.size());
    const int old = d->cur;
    if (n == 0) {
        d->bof = d->eof = true;
        return;
    }
    d->eof = false;
    if (d->cur > 0) {
        --d->cur;
        d->bof = false;
    } else {
        d->bof = true;
    }
    if (d->cur != old) d->NotifyScroll();
    if (AfterScroll) AfterScroll(*this);
}

bool TDataSet::Eof() const {
    return !Active() || d->eof;
}

bool TDataSet::Bof() const {
    return !Active() || d->bof;
}

void TDataSet::DisableControls() {
    if (disableCount_++ == 0) d->disableState = state_;
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ > 0) return;
    if (d->disableState != state_) d->Notify(0);
    d->NotifyData();
}

namespace {
void RequireWritable(const TDataSet& ds) {
    if (ds.ReadOnly)
        Raise(QStringLiteral("Não é possível modificar um conjunto de dados somente leitura."));
}
}  // namespace

void TDataSet::Edit() {
    RequireActive(*this);
    if (d->Editing()) return;
    if (d->order.empty()) {
        Append();
        return;
    }
    RequireWritable(*this);
    if (BeforeEdit) BeforeEdit(*this);
    d->buffer = d->SlotValues(d->order[d->cur]);
    SetState(TDataSetState::Edit);
    if (AfterEdit) AfterEdit(*this);
}

void TDataSet::Insert() {
    BeginInsertAppend(false);
}

void TDataSet::Append() {
    BeginInsertAppend(true);
}

void TDataSet::BeginInsertAppend(bool append) {
    RequireActive(*this);
    RequireWritable(*this);
    CheckBrowseMode();
    if (BeforeInsert) BeforeInsert(*this);
    d->prevCur = d->cur;
    d->insertPos = append ? static_cast<int>(d->order.size()) : std::max(d->cur, 0);
    d->buffer.assign(d->fields.size(), QVariant());
    SetState(TDataSetState::Insert);
    d->inNewRecord = true;
    try {
        if (OnNewRecord) OnNewRecord(*this);
    } catch (...) {
        // A failed OnNewRecord leaves no new record behind.
        d->inNewRecord = false;
        d->buffer.clear();
        d->insertPos = -1;
        d->cur = d->prevCur;
        SetState(TDataSetState::Browse);
        d->NotifyData();
        throw;
    }
    d->inNewRecord = false;
    d->modified = false;
    d->NotifyData();
    if (AfterInsert) AfterInsert(*this);
}

void TDataSet::Post() {
    RequireActive(*this);
    if (!d->Editing()) return;
    if (BeforePost) BeforePost(*this);
    if (!d->Editing()) return;  // BeforePost may have cancelled or posted on its own
    int changedRow = -1;
    bool structural = false;
    if (state_ == TDataSetState::Insert) {
        const int slot = d->AddSlot(d->buffer);
        d->order.insert(d->order.begin() + d->insertPos, slot);
        d->cur = d->insertPos;
        d->AddLog(TLogKind::Insert, slot, {});
        structural = true;
    } else {
        const int slot = d->order[d->cur];
        bool changed = false;
        for (size_t f = 0; f < d->cols.size() && !changed; ++f) {
            if (d->fields[f]->FieldKind == TFieldKind::Calculated) continue;
            const QVariant old = d->cols[f].Get(slot);
            const QVariant& now = d->buffer[f];
            changed = old.isNull() != now.isNull() || (!old.isNull() && old != now);
        }
        if (changed) {
            if (d->slotLog[slot] < 0) d->AddLog(TLogKind::Modify, slot, d->SlotValues(slot));
            d->WriteSlot(slot, d->buffer);
        }
        changedRow = d->cur;
    }
    d->buffer.clear();
    d->insertPos = -1;
    d->bof = d->eof = false;
    SetState(TDataSetState::Browse);
    if (structural)
        d->NotifyData();
    else
        d->NotifyRecord(changedRow);
    if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
    if (!Active() || !d->Editing()) return;
    const bool wasInsert = state_ == TDataSetState::Insert;
    d->buffer.clear();
    if (wasInsert) {
        d->insertPos = -1;
        d->cur = d->prevCur;
        d->ClampCursor();
    }
    SetState(TDataSetState::Browse);
    if (wasInsert)
        d->NotifyData();
    else
        d->NotifyRecord(d->cur);
    if (AfterCancel) AfterCancel(*this);
}

void TDataSet::Delete() {
    RequireActive(*this);
    if (state_ == TDataSetState::Insert) {
        Cancel();
        return;
    }
    if (d->order.empty())
        Raise(QStringLiteral("Não é possível excluir: o conjunto de dados está vazio."));
    RequireWritable(*this);
    if (BeforeDelete) BeforeDelete(*this);
    if (state_ == TDataSetState::Insert) {  // BeforeDelete started an insert of its own
        Cancel();
        return;
    }
    if (d->order.empty()) return;
    d->buffer.clear();
    const int slot = d->order[d->cur];
    const int li = d->slotLog[slot];
    if (li >= 0 && d->log[li].kind == TLogKind::Insert) {
        d->log[li].live = false;  // an insert deleted again leaves nothing to send
        d->slotLog[slot] = -1;
        --d->liveLog;
    } else if (li >= 0) {
        d->log[li].kind = TLogKind::Delete;  // keeps the values from before the modification
    } else {
        d->AddLog(TLogKind::Delete, slot, d->SlotValues(slot));
    }
    d->order.erase(d->order.begin() + d->cur);
    d->ClampCursor();
    d->bof = d->eof = d->order.empty();
    SetState(TDataSetState::Browse);
    d->NotifyData();
    if (AfterDelete) AfterDelete(*this);
    if (AfterScroll) AfterScroll(*this);
}

void TDataSet::LoadRows(std::vector<std::vector<QVariant>>&& rows) {
    const size_t nf = d->fields.size();
    const int n = static_cast<int>(rows.size());
    std::vector<TColumn> fresh(nf);
    for (size_t f = 0; f < nf; ++f) {
        fresh[f].type = d->fields[f]->DataType;
        fresh[f].Reserve(rows.size());
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<QVariant>& row = rows[r];
        if (row.size() != nf)
            Raise(QStringLiteral("A linha %1 tem %2 valores; esperados %3.")
                      .arg(r + 1)
                      .arg(row.size())
                      .arg(nf));
        for (size_t f = 0; f < nf; ++f) {
            if (d->fields[f]->FieldKind == TFieldKind::Calculated)
                fresh[f].PushNull();
            else
                fresh[f].Push(d->Normalise(*d->fields[f], row[f]));
        }
    }
    rows.clear();
    d->buffer.clear();
    d->insertPos = -1;
    d->ResetStore();
    d->cols.swap(fresh);
    d->slotCount = n;
    d->order.resize(d->slotCount);
    std::iota(d->order.begin(), d->order.end(), 0);
    d->baseOrder = d->order;
    d->slotLog.assign(d->slotCount, -1);
    d->cur = d->slotCount > 0 ? 0 : -1;
    d->bof = true;
    d->eof = d->slotCount == 0;
    state_ = TDataSetState::Inactive;  // reopening: the state change is always announced
    SetState(TDataSetState::Browse);
    d->NotifyData();
    if (AfterOpen) AfterOpen(*this);
}

// ---------------------------------------------------------------------------------------------
// TClientDataSet

TClientDataSet::TClientDataSet(QObject* parent) : TDataSet(parent) {}

TClientDataSet::~TClientDataSet() = default;

namespace {

QCborValue CellToCbor(const QVariant& v, TFieldType type) {
    if (v.isNull()) return QCborValue(nullptr);
    if (type == TFieldType::String) return QCborValue(v.toString());
    return QCborValue(v.toDouble());
}

[[noreturn]] void PacketFail(const QString& message) {
    throw EPacketError(message.toStdString());
}

}  // namespace

QVariant TClientDataSet::Data() const {
    const Impl& im = *d;
    QList<TPacketField> fields;
    std::vector<int> dataIdx;
    for (size_t f = 0; f < im.fields.size(); ++f) {
        const TField& fld = *im.fields[f];
        if (fld.FieldKind == TFieldKind::Calculated) continue;
        fields.append({fld.FieldName, fld.DataType, fld.Size});
        dataIdx.push_back(static_cast<int>(f));
    }
    QCborArray fieldArray;
    for (const TPacketField& f : fields)
        fieldArray.append(QCborArray{f.name, FieldTypeName(f.type), f.size});
    auto slotRow = [&](int slot) {
        QCborArray row;
        for (int f : dataIdx) row.append(CellToCbor(im.cols[f].Get(slot), im.cols[f].type));
        return row;
    };
    auto valuesRow = [&](const std::vector<QVariant>& values) {
        QCborArray row;
        for (int f : dataIdx) row.append(CellToCbor(values[f], im.cols[f].type));
        return row;
    };
    QCborArray rows;
    std::vector<int> rowOfSlot(im.slotCount, -1);
    if (Active()) {
        for (size_t r = 0; r < im.order.size(); ++r) {
            rowOfSlot[im.order[r]] = static_cast<int>(r);
            rows.append(slotRow(im.order[r]));
        }
    }
    QCborMap packet;
    packet.insert(QStringLiteral("fields"), fieldArray);
    packet.insert(QStringLiteral("rows"), rows);
    if (Active() && im.liveLog > 0) {
        // The pending change log, so that the packet can be loaded elsewhere and sent later:
        // ["insert", row], ["modify", row, original], ["delete", position, original], the
        // position counting among the rows as last loaded.
        std::vector<int> basePos(im.slotCount, -1);
        for (size_t i = 0; i < im.baseOrder.size(); ++i)
            basePos[im.baseOrder[i]] = static_cast<int>(i);
        QCborArray log;
        for (const TLogEntry& e : im.log) {
            if (!e.live) continue;
            switch (e.kind) {
                case TLogKind::Insert:
                    log.append(QCborArray{QStringLiteral("insert"), rowOfSlot[e.slot]});
                    break;
                case TLogKind::Modify:
                    log.append(QCborArray{QStringLiteral("modify"), rowOfSlot[e.slot],
                                          valuesRow(e.original)});
                    break;
                case TLogKind::Delete:
                    log.append(QCborArray{QStringLiteral("delete"), basePos[e.slot],
                                          valuesRow(e.original)});
                    break;
            }
        }
        packet.insert(QStringLiteral("log"), log);
    }
    return QVariant::fromValue(packet);
}

void TClientDataSet::SetData(const QVariant& packet) {
    const QMetaType type = packet.metaType();
    if (type == QMetaType::fromType<TPacketBytes>()) {
        SetData(packet.value<TPacketBytes>());
        return;
    }
    if (type.id() == QMetaType::QCborMap) {
        SetData(packet.value<QCborMap>());
        return;
    }
    if (type.id() == QMetaType::QCborValue && packet.value<QCborValue>().isMap()) {
        SetData(packet.value<QCborValue>().toMap());
        return;
    }
    PacketFail(QStringLiteral("O valor recebido não é um pacote de dados."));
}

namespace {

[[noreturn]] void CellFail(int row, const QString& fieldName, bool text) {
    PacketFail(QStringLiteral("A linha %1 do pacote de dados traz um valor que não é %2 no campo "
                              "\"%3\".")
                   .arg(row + 1)
                   .arg(text ? QStringLiteral("texto") : QStringLiteral("número"), fieldName));
}

// Converts one packet cell for storage.
inline void PushCell(TColumn& col, const QCborValue& cell, const QString& fieldName, int row) {
    const QCborValue::Type t = cell.type();
    if (t == QCborValue::Null) {
        col.PushNull();
        return;
    }
    if (col.type == TFieldType::String) {
        if (t != QCborValue::String) CellFail(row, fieldName, true);
        QString s = cell.toString();
        if (s.isNull()) s = EmptyText();
        col.PushText(s);
        return;
    }
    if (t != QCborValue::Double && t != QCborValue::Integer) CellFail(row, fieldName, false);
    col.nul.push_back(0);
    col.num.push_back(t == QCborValue::Double ? cell.toDouble()
                                              : static_cast<double>(cell.toInteger()));
}

// Fills a dictionary column from UTF-8 cells, sharing one QString among the cells that repeat
// a text, as names and codes do. Once a column shows many distinct texts, new ones are just
// appended. Texts of up to 16 bytes, most codes and flags, are compared as two words.
class TInterner {
  public:
    // `stable`: the bytes stay where they are for the whole load (not a joined chunked text).
    void Push(TColumn& col, const char* utf8, qsizetype size, bool stable) {
        uint64_t w0 = 0, w1 = 0;
        const bool small = size <= 16;
        if (small) Load(utf8, size, w0, w1);
        // Sorted and grouped rows repeat the cell above most of the time.
        if (size == prevSize_ &&
            (small ? (w0 == prevW0_ && w1 == prevW1_)
                   : std::memcmp(prev_, utf8, static_cast<size_t>(size)) == 0)) {
            col.idx.push_back(prevIdx_);
            return;
        }
        const uint32_t index = Lookup(col, utf8, size, small, w0, w1);
        col.idx.push_back(index);
        if (stable || small) {
            prev_ = utf8;
            prevSize_ = size;
            prevW0_ = w0;
            prevW1_ = w1;
            prevIdx_ = index;
        } else {
            prevSize_ = -1;
        }
    }

  private:
    struct TEntry {
        uint64_t hash;
        uint64_t w0, w1;  // the text itself when it is short
        uint32_t index;   // into the column's dictionary
        uint32_t size;
        size_t offset;  // into bytes_, for longer texts
    };

    static void Load(const char* p, qsizetype n, uint64_t& w0, uint64_t& w1) {
        unsigned char b[16] = {};
        for (qsizetype i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(p[i]);
        std::memcpy(&w0, b, 8);
        std::memcpy(&w1, b + 8, 8);
    }
    static uint64_t Mix(uint64_t h) {  // Murmur3's finaliser
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        return h ^ (h >> 33);
    }
    static uint64_t Hash(const char* p, qsizetype n, bool small, uint64_t w0, uint64_t w1) {
        uint64_t h = 0x9e3779b97f4a7c15ull ^ static_cast<uint64_t>(n);
        if (small) return Mix(h ^ Mix(w0 ^ (w1 * 0x9e3779b97f4a7c15ull)));
        for (qsizetype i = 0; i < n; i += 8) {
            uint64_t w = 0;
            std::memcpy(&w, p + i, static_cast<size_t>(std::min<qsizetype>(8, n - i)));
            h = Mix(h ^ w);
        }
        return h;
    }
    static QString Make(const char* utf8, qsizetype size) {
        return size == 0 ? EmptyText() : QString::fromUtf8(utf8, size);
    }
    static uint32_t Append(TColumn& col, QString s) {
        col.dict.push_back(std::move(s));
        return static_cast<uint32_t>(col.dict.size() - 1);
    }
    uint32_t Lookup(TColumn& col, const char* utf8, qsizetype size, bool small, uint64_t w0,
                    uint64_t w1) {
        if (full_ || size > kMaxLen) return Append(col, Make(utf8, size));
        if (slots_.empty()) slots_.assign(16, -1);
        const uint64_t h = Hash(utf8, size, small, w0, w1);
        const size_t mask = slots_.size() - 1;
        for (size_t slot = h & mask;; slot = (slot + 1) & mask) {
            const int e = slots_[slot];
            if (e < 0) break;
            const TEntry& en = entries_[e];
            if (en.hash != h || en.size != static_cast<uint32_t>(size)) continue;
            if (small
                    ? (en.w0 == w0 && en.w1 == w1)
                    : std::memcmp(bytes_.data() + en.offset, utf8, static_cast<size_t>(size)) == 0)
                return en.index;
        }
        const uint32_t index = Append(col, Make(utf8, size));
        if (entries_.size() >= kMaxEntries) {
            full_ = true;
            return index;
        }
        TEntry en{h, w0, w1, index, static_cast<uint32_t>(size), bytes_.size()};
        if (!small) bytes_.append(utf8, static_cast<size_t>(size));
        entries_.push_back(en);
        if (entries_.size() * 2 > slots_.size()) {
            slots_.assign(slots_.size() * 2, -1);
            for (size_t i = 0; i < entries_.size(); ++i) Place(static_cast<int>(i));
        } else {
            Place(static_cast<int>(entries_.size() - 1));
        }
        return index;
    }
    void Place(int e) {
        const size_t mask = slots_.size() - 1;
        size_t slot = entries_[e].hash & mask;
        while (slots_[slot] >= 0) slot = (slot + 1) & mask;
        slots_[slot] = e;
    }

    static constexpr size_t kMaxEntries = 4096;
    static constexpr qsizetype kMaxLen = 64;
    std::vector<int> slots_;
    std::vector<TEntry> entries_;
    std::string bytes_;  // the longer distinct texts, one after the other
    const char* prev_ = nullptr;
    qsizetype prevSize_ = -1;
    uint64_t prevW0_ = 0, prevW1_ = 0;
    uint32_t prevIdx_ = 0;
    bool full_ = false;
};

std::vector<QVariant> CellsToValues(const QCborArray& row, const std::vector<int>& packetIdx,
                                    const std::vector<TColumn>& cols, const QString& where) {
    std::vector<QVariant> values(cols.size());
    for (size_t f = 0; f < cols.size(); ++f) {
        if (packetIdx[f] < 0) continue;
        const QCborValue cell = row.at(packetIdx[f]);
        if (cell.isNull()) continue;
        if (!CellMatchesType(cell, cols[f].type))
            PacketFail(
                QStringLiteral("%1 do pacote de dados traz um valor de tipo errado.").arg(where));
        if (cols[f].type == TFieldType::String) {
            QString str = cell.toString();
            values[f] = str.isNull() ? EmptyText() : str;
        } else {
            values[f] = cell.isDouble() ? cell.toDouble() : static_cast<double>(cell.toInteger());
        }
    }
    return values;
}

}  // namespace

// Where each declared data field sits in the packet; a missing or retyped one is refused. A data
// set without declared fields takes the packet's.
std::vector<int> TDataSet::Impl::MapPacketFields(const QList<TPacketField>& pfields) {
    if (fields.empty())
        for (const TPacketField& pf : pfields) q->AddField(pf.name, pf.type, pf.size);
    QHash<QString, int> packetIndex;
    for (qsizetype i = 0; i < pfields.size(); ++i)
        packetIndex.insert(pfields[i].name.toUpper(), static_cast<int>(i));
    std::vector<int> pidx(fields.size(), -1);
    for (size_t f = 0; f < fields.size(); ++f) {
        const TField& fld = *fields[f];
        if (fld.FieldKind == TFieldKind::Calculated) continue;
        const int i = packetIndex.value(fld.FieldName.toUpper(), -1);
        if (i < 0)
            PacketFail(QStringLiteral("O pacote de dados não traz o campo %1.")
                           .arg(Quoted(fld.FieldName)));
        if (pfields[i].type != fld.DataType)
            PacketFail(QStringLiteral("O campo %1 do pacote de dados é do tipo \"%2\", mas foi "
                                      "declarado como \"%3\".")
                           .arg(Quoted(fld.FieldName), FieldTypeName(pfields[i].type),
                                FieldTypeName(fld.DataType)));
        pidx[f] = i;
    }
    return pidx;
}

void TClientDataSet::SetData(const QCborMap& packet) {
    const QList<TPacketField> pfields = PacketFields(packet);
    const std::vector<int> pidx = d->MapPacketFields(pfields);
    const QCborValue rowsValue = packet.value(QStringLiteral("rows"));
    if (!rowsValue.isArray())
        PacketFail(QStringLiteral("O pacote de dados não traz linhas (\"rows\")."));
    const QCborArray rows = rowsValue.toArray();
    const qsizetype width = pfields.size();
    const size_t nf = d->fields.size();
    const int n = static_cast<int>(rows.size());

    std::vector<TColumn> fresh(nf);
    for (size_t f = 0; f < nf; ++f) {
        fresh[f].type = d->fields[f]->DataType;
        fresh[f].Reserve(n);
    }
    int r = 0;
    for (QCborValueConstRef rowRef : rows) {
        if (!rowRef.isArray())
            PacketFail(QStringLiteral("A linha %1 do pacote de dados não é uma lista de valores.")
                           .arg(r + 1));
        const QCborArray row = rowRef.toArray();
        if (row.size() != width)
            PacketFail(QStringLiteral("A linha %1 do pacote de dados tem %2 valores; esperados %3.")
                           .arg(r + 1)
                           .arg(row.size())
                           .arg(width));
        for (size_t f = 0; f < nf; ++f) {
            if (pidx[f] < 0)
                fresh[f].PushNull();
            else
                PushCell(fresh[f], row.at(pidx[f]), d->fields[f]->FieldName, r);
        }
        ++r;
    }
    d->CommitLoad(std::move(fresh), n, pidx, width, packet.value(QStringLiteral("log")));
}

void TClientDataSet::SetData(const TPacketBytes& packet) {
    TPacketRowReader reader(packet);
    if (!reader.HasRows())
        PacketFail(QStringLiteral("O pacote de dados não traz linhas (\"rows\")."));
    const QList<TPacketField>& pfields = reader.Fields();
    const std::vector<int> pidx = d->MapPacketFields(pfields);
    const qsizetype width = pfields.size();
    const size_t nf = d->fields.size();
    std::vector<int> fieldOfCol(width, -1);
    for (size_t f = 0; f < nf; ++f)
        if (pidx[f] >= 0) fieldOfCol[pidx[f]] = static_cast<int>(f);

    std::vector<TColumn> fresh(nf);
    for (size_t f = 0; f < nf; ++f) {
        fresh[f].type = d->fields[f]->DataType;
        if (fresh[f].type == TFieldType::String) fresh[f].StartDictionary();
        fresh[f].Reserve(reader.RowCountHint());
    }
    std::vector<TInterner> interners(nf);
    int n = 0;
    while (reader.NextRow()) {
        for (qsizetype i = 0; i < width; ++i) {
            const TCellView& cell = reader.NextCell();
            const int f = fieldOfCol[i];
            if (f < 0) continue;
            TColumn& col = fresh[f];
            if (cell.kind == TCellView::Kind::Null) {
                col.PushNull();
            } else if (col.type == TFieldType::String) {
                if (cell.kind != TCellView::Kind::Text) CellFail(n, d->fields[f]->FieldName, true);
                interners[f].Push(col, cell.utf8, cell.size, !cell.joined);
            } else {
                if (cell.kind != TCellView::Kind::Number)
                    CellFail(n, d->fields[f]->FieldName, false);
                col.nul.push_back(0);
                col.num.push_back(cell.number);
            }
        }
        ++n;
    }
    for (size_t f = 0; f < nf; ++f)
        if (pidx[f] < 0)
            for (int k = 0; k < n; ++k) fresh[f].PushNull();
    d->CommitLoad(std::move(fresh), n, pidx, width, reader.Log());
}

void TDataSet::Impl::CommitLoad(std::vector<TColumn>&& fresh, int n, const std::vector<int>& pidx,
                                qsizetype width, const QCborValue& logValue) {
    const size_t nf = fields.size();
    // The pending change log, when the packet carries one.
    std::vector<TLogEntry> log;
    std::vector<std::pair<int, int>> deletedAt;  // (position among the loaded rows, slot)
    int slotCount = n;
    std::vector<bool> inserted(n, false);
    if (!logValue.isUndefined() && !logValue.isNull()) {
        if (!logValue.isArray())
            PacketFail(QStringLiteral("O registro de alterações do pacote de dados é inválido."));
        const QCborArray entries = logValue.toArray();
        std::vector<bool> used(n, false);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QString where = QStringLiteral("A alteração pendente %1").arg(i + 1);
            const QCborArray e = entries.at(i).toArray();
            const QString kind = e.at(0).toString();
            const bool needsOriginal = kind == u"modify" || kind == u"delete";
            if (!entries.at(i).isArray() || e.size() != (needsOriginal ? 3 : 2) ||
                !e.at(1).isInteger() ||
                !(kind == u"insert" || kind == u"modify" || kind == u"delete"))
                PacketFail(QStringLiteral("%1 do pacote de dados é inválida.").arg(where));
            const qint64 pos = e.at(1).toInteger();
            TLogEntry entry;
            if (needsOriginal) {
                const QCborArray orig = e.at(2).toArray();
                if (!e.at(2).isArray() || orig.size() != width)
                    PacketFail(QStringLiteral("%1 do pacote de dados é inválida.").arg(where));
                entry.original = CellsToValues(orig, pidx, fresh, where);
            }
            if (kind == u"delete") {
                entry.kind = TLogKind::Delete;
                if (pos < 0 || pos > n + entries.size())
                    PacketFail(QStringLiteral("%1 do pacote de dados é inválida.").arg(where));
                entry.slot = slotCount++;
                deletedAt.emplace_back(static_cast<int>(pos), entry.slot);
            } else {
                if (pos < 0 || pos >= n || used[pos])
                    PacketFail(QStringLiteral("%1 do pacote de dados é inválida.").arg(where));
                used[pos] = true;
                entry.kind = kind == u"insert" ? TLogKind::Insert : TLogKind::Modify;
                entry.slot = static_cast<int>(pos);
                if (entry.kind == TLogKind::Insert) inserted[pos] = true;
            }
            log.push_back(std::move(entry));
        }
        // Deleted rows keep their original values in slots of their own.
        for (const TLogEntry& e : log) {
            if (e.kind != TLogKind::Delete) continue;
            for (size_t f = 0; f < nf; ++f) {
                if (pidx[f] < 0)
                    fresh[f].PushNull();
                else
                    fresh[f].Push(e.original[f]);
            }
        }
    }

    // Commit: nothing above has touched the data set.
    buffer.clear();
    insertPos = -1;
    cols.swap(fresh);
    this->slotCount = slotCount;
    order.resize(n);
    std::iota(order.begin(), order.end(), 0);
    baseOrder.clear();
    for (int r = 0; r < n; ++r)
        if (!inserted[r]) baseOrder.push_back(r);
    std::sort(deletedAt.begin(), deletedAt.end());
    for (const auto& [pos, slot] : deletedAt) {
        const size_t at = std::min<size_t>(pos, baseOrder.size());
        baseOrder.insert(baseOrder.begin() + at, slot);
    }
    this->log = std::move(log);
    slotLog.assign(slotCount, -1);
    for (size_t i = 0; i < this->log.size(); ++i) slotLog[this->log[i].slot] = static_cast<int>(i);
    liveLog = static_cast<int>(this->log.size());
    cur = n > 0 ? 0 : -1;
    bof = true;
    eof = n == 0;
    q->state_ = TDataSetState::Inactive;  // reopening: the state change is always announced
    q->SetState(TDataSetState::Browse);
    NotifyData();
    if (q->AfterOpen) q->AfterOpen(*q);
}

int TClientDataSet::ChangeCount() const {
    return Active() ? d->liveLog : 0;
}

QVariant TClientDataSet::Delta() const {
    const Impl& im = *d;
    std::vector<int> dataIdx;
    QCborArray fieldArray;
    for (size_t f = 0; f < im.fields.size(); ++f) {
        const TField& fld = *im.fields[f];
        if (fld.FieldKind == TFieldKind::Calculated) continue;
        fieldArray.append(QCborArray{fld.FieldName, FieldTypeName(fld.DataType), fld.Size});
        dataIdx.push_back(static_cast<int>(f));
    }
    auto slotRow = [&](int slot) {
        QCborArray row;
        for (int f : dataIdx) row.append(CellToCbor(im.cols[f].Get(slot), im.cols[f].type));
        return row;
    };
    auto valuesRow = [&](const std::vector<QVariant>& values) {
        QCborArray row;
        for (int f : dataIdx) row.append(CellToCbor(values[f], im.cols[f].type));
        return row;
    };
    QCborArray changes;
    if (Active()) {
        for (const TLogEntry& e : im.log) {
            if (!e.live) continue;
            switch (e.kind) {
                case TLogKind::Insert:
                    changes.append(
                        QCborArray{QStringLiteral("insert"), QCborValue(nullptr), slotRow(e.slot)});
                    break;
                case TLogKind::Modify:
                    changes.append(QCborArray{QStringLiteral("modify"), valuesRow(e.original),
                                              slotRow(e.slot)});
                    break;
                case TLogKind::Delete:
                    changes.append(QCborArray{QStringLiteral("delete"), valuesRow(e.original),
                                              QCborValue(nullptr)});
                    break;
            }
        }
    }
    QCborMap delta;
    delta.insert(QStringLiteral("fields"), fieldArray);
    delta.insert(QStringLiteral("changes"), changes);
    return QVariant::fromValue(delta);
}

void TClientDataSet::MergeChangeLog() {
    if (!Active()) return;
    d->Compact();
    if (state_ == TDataSetState::Insert)
        d->insertPos = std::min<int>(d->insertPos, d->order.size());
}

void TClientDataSet::CancelUpdates() {
    if (!Active()) return;
    const bool wasEditing = d->Editing();
    d->buffer.clear();
    d->insertPos = -1;
    for (const TLogEntry& e : d->log) {
        if (!e.live || e.kind == TLogKind::Insert) continue;
        d->WriteSlot(e.slot, e.original);
    }
    d->order = d->baseOrder;
    d->Compact();
    d->ClampCursor();
    if (wasEditing) SetState(TDataSetState::Browse);
    d->NotifyData();
}

void TClientDataSet::CreateDataSet() {
    LoadRows({});
}

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(QObject* parent) : QObject(parent) {}

TDataSetState TDataSource::State() const {
    return dataSet_ ? dataSet_->State() : TDataSetState::Inactive;
}

void TDataSource::SetDataSet(TDataSet* ds) {
    if (ds == dataSet_) return;
    const TDataSetState before = State();
    for (const QMetaObject::Connection& c : conns_) QObject::disconnect(c);
    conns_.clear();
    dataSet_ = ds;
    if (ds) {
        conns_ << connect(ds, &TDataSet::StateChanged, this, [this]() {
            if (OnStateChange) OnStateChange(*this);
            Q_EMIT StateChanged();
        });
        conns_ << connect(ds, &TDataSet::DataChanged, this, [this]() {
            if (OnDataChange) OnDataChange(*this, nullptr);
            Q_EMIT DataChanged();
        });
        conns_ << connect(ds, &TDataSet::RecordChanged, this,
                          [this](int row) { Q_EMIT RecordChanged(row); });
        conns_ << connect(ds, &TDataSet::FieldChanged, this, [this](TField* field) {
            if (OnDataChange) OnDataChange(*this, field);
        });
        conns_ << connect(ds, &TDataSet::Scrolled, this, [this]() {
            if (OnDataChange) OnDataChange(*this, nullptr);
            Q_EMIT Scrolled();
        });
        conns_ << connect(ds, &QObject::destroyed, this, [this]() {
            conns_.clear();
            dataSet_ = nullptr;
            if (OnStateChange) OnStateChange(*this);
            Q_EMIT StateChanged();
            Q_EMIT DataChanged();
        });
    }
    if (State() != before && OnStateChange) OnStateChange(*this);
    Q_EMIT StateChanged();
    Q_EMIT DataChanged();
}
