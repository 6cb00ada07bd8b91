/*
 * Keeps a table in memory with a cursor, an edit buffer and a log of changes, and relays its
 * events to controls through a data source. Values lie in columns by slot, and `order` maps each
 * visible row to its slot, so rows come and go without moving values. Edit and Insert fill the
 * buffer, field setters change it, and Post writes it to the columns and logs it, while Cancel
 * drops it. Moving the cursor first settles a pending edit through CheckBrowseMode. Handlers and
 * signals run in a fixed order that views depend on.
 */
#include "core/DataSetImpl.h"

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TDataSet* dataSet, const QString& name, TFieldType type, int size)
    : FieldName(name), DataType(type), Size(size), dataSet_(dataSet) {
    if (type != TFieldType::String) Alignment = Qt::AlignRight;
}

// Brings a value to the stored form: null, a text, or a finite double, with dates as day numbers.
// SetValue, SetValueAt and LoadRows all pass through here, so the columns need no further type
// checks.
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
        // The plain form with a decimal point is tried first, then a date for date fields, then
        // the Brazilian number. "1.234" is therefore 1.234 here, while SetText gives the same text
        // straight to ParseBrazilianNumber.
        d = s.toDouble(&ok);
        if (!ok && field.DataType == TFieldType::DateTime) d = ParseBrazilianDate(s, &ok);
        if (!ok) d = ParseBrazilianNumber(s, &ok);
        if (!ok) return bad();
    } else if (id == QMetaType::Bool) {
        // QVariant would turn true into 1; a bool is refused instead.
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
    // ReadRow is not always the cursor's row: while a display text is produced, TViewRowGuard
    // points it to the row being drawn.
    return im.ValueAt(index_, im.ReadRow());
}

QVariant TField::ValueAt(int row) const {
    if (!dataSet_->Active()) return {};
    return dataSet_->d->ValueAt(index_, row);
}

// Changes the edit buffer only; the stored row stays as it was until Post. A handler in OnChange
// may set other fields, which come back through here.
void TField::SetValue(const QVariant& v) {
    TDataSet& ds = *dataSet_;
    TDataSet::Impl& im = *ds.d;
    if (!ds.Active())
        Raise(QStringLiteral("Operação não permitida: o conjunto de dados está fechado."));
    if (!im.Editing()) Raise(QStringLiteral("Conjunto de dados não está em edição"));
    if (ReadOnly)
        Raise(QStringLiteral("O campo %1 não pode ser modificado.").arg(Quoted(FieldName)));
    // Normalise throws on a bad value before the assignment, so the buffer keeps the former one.
    im.buffer[index_] = im.Normalise(*this, v);
    // Defaults set by OnNewRecord do not count as a modification, so CheckBrowseMode cancels a new
    // record the user left untouched instead of posting it.
    if (!im.inNewRecord) {
        im.modified = true;
        // While OnNewRecord runs, grids do not know the new row yet; DataChanged follows.
        const int row = im.CurrentRow();
        if (ds.disableCount_ == 0) Q_EMIT ds.FieldChanged(this);
        im.NotifyRecord(row);
    }
    if (OnChange) OnChange(*this);
}

// Writes straight to the columns of any visible row, without the edit buffer, OnChange or a log
// entry. It is refused during an edit, since a later Post would put the buffer's older value back.
void TField::SetValueAt(int row, const QVariant& v) {
    TDataSet& ds = *dataSet_;
    TDataSet::Impl& im = *ds.d;
    if (!ds.Active())
        Raise(QStringLiteral("Operação não permitida: o conjunto de dados está fechado."));
    if (im.Editing()) Raise(QStringLiteral("Conjunto de dados em edição"));
    if (FieldKind != TFieldKind::Data || row < 0 || row >= static_cast<int>(im.order.size()))
        Raise(QStringLiteral("Linha %1 do campo %2 fora do conjunto de dados.")
                  .arg(row)
                  .arg(Quoted(FieldName)));
    // `row` is a visible position; `order` turns it into the slot the columns are indexed by.
    im.cols[index_].Set(static_cast<size_t>(im.order[static_cast<size_t>(row)]),
                        im.Normalise(*this, v));
    im.NotifyRecord(row);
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

// Null and blank text both give 0, so a caller that must tell them from a real zero asks IsNull
// first. Other text that is no number raises an error.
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
    // Remembers the former row instead of resetting to a fixed one, so guards may nest when a
    // handler asks for another text; the destructor restores it even when the handler throws.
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
            // Without an EditFormat the editor shows the number in the display format.
            const QString fmt =
                (display || f.EditFormat.isEmpty()) ? f.DisplayFormat : f.EditFormat;
            return FormatFloat(fmt, v.toDouble());
        }
        case TFieldType::DateTime: {
            const double serial = v.toDouble();
            if (display && !f.DisplayFormat.isEmpty())
                return FormatDateTimePattern(f.DisplayFormat, serial);
            // The text for editing ignores DisplayFormat, as does a display text without one.
            return FormatDateTime(serial);
        }
    }
    return {};
}

}  // namespace

QString TField::DisplayText(int row) const {
    TDataSet::Impl& im = *dataSet_->d;
    if (!dataSet_->Active()) return {};
    // A negative row means the one being read now. It is resolved before the guard changes
    // viewRow.
    const int r = row < 0 ? im.ReadRow() : row;
    if (OnGetText) {
        TViewRowGuard guard(im.viewRow, r);
        QString text;
        // The handler replaces the default text altogether: `text` starts empty, and a handler
        // that leaves it so shows an empty cell. The last argument, true here and false in Text,
        // tells it whether the text is for display or for editing.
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

// Takes text as typed by the user, the counterpart of Text. OnSetText, when set, takes over
// entirely and must store the value itself.
void TField::SetText(const QString& text) {
    if (OnSetText) {
        OnSetText(*this, text);
        return;
    }
    const QString t = text.trimmed();
    // A cell or mask left with blanks and separators only means no value.
    bool blank = true;
    for (QChar c : t)
        if (!(c.isSpace() || c == u'/' || c == u':' || c == u'_' || c == u'.' || c == u',' ||
              c == u'-'))
            blank = false;
    // Handled before the blank test, so a text field keeps "-" or a run of spaces; only empty text
    // becomes null.
    if (DataType == TFieldType::String) {
        SetValue(text.isEmpty() ? QVariant() : QVariant(text));
        return;
    }
    // An untouched mask such as "__/__/____" clears the field instead of failing as a bad date.
    if (blank) {
        SetValue(QVariant());
        return;
    }
    bool ok = false;
    double v = 0;
    if (DataType == TFieldType::Float) {
        QString num = t;
        // The sign is dropped without dividing: "12,5%" is stored as 12.5.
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
    // Names are kept in upper case for the lookup, so "Nome" and "NOME" count as the same field
    // and the second is refused.
    const QString key = name.toUpper();
    if (d->byName.contains(key))
        Raise(QStringLiteral("O campo %1 já foi declarado.").arg(Quoted(name)));
    auto field = std::make_unique<TField>(this, name, type, size);
    field->index_ = static_cast<int>(d->fields.size());
    d->byName.insert(key, field->index_);
    // Each field has its own allocation, so the reference returned stays valid as more fields are
    // added, until ClearFields or the end of the data set.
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
    // Announces a real change only. Code that must send row notifications before the state one
    // calls SetStateSilently and notifies by itself.
    if (d->SetStateSilently(s)) d->Notify(TNotification::State);
}

// Drops a pending edit without posting it and without the Cancel handlers. The store is emptied
// before the state is announced, so listeners already find a closed data set.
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
    // A record being inserted is not counted, as it enters `order` only in Post.
    return Active() ? static_cast<int>(d->order.size()) : 0;
}

int TDataSet::DisplayRowCount() const {
    return Active() ? d->DisplayRows() : 0;
}

int TDataSet::CurrentRow() const {
    return Active() ? d->CurrentRow() : -1;
}

int TDataSet::ReadRow() const {
    return Active() ? d->ReadRow() : -1;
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

// Settles a pending edit before the cursor moves: changed values are posted, an untouched edit is
// cancelled. If Post throws, the caller's move does not happen and the edit stays open for
// correction.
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
    // Counted after CheckBrowseMode, which may just have posted a new row.
    const int n = static_cast<int>(d->order.size());
    if (n == 0) return;
    const int old = d->cur;
    // Out-of-range numbers go to the nearest row: with 10 rows, 0 gives the first and 99 the
    // tenth.
    d->cur = std::clamp(recNo, 1, n) - 1;
    d->bof = d->eof = false;
    if (d->cur != old) d->NotifyScroll();
    // AfterScroll runs even when the cursor stayed where it was, unlike the scroll notification.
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

// Eof turns true only when Next is called on the last row, the cursor staying there. With three
// rows, two calls reach the last one and the third sets eof, so a loop until Eof visits each row
// once.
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

// Mirrors Next: bof is set by the call that finds the cursor already on the first row, not by
// arriving there.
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
    // A closed data set is at both ends, so loops over it end at once.
    return !Active() || d->eof;
}

bool TDataSet::Bof() const {
    return !Active() || d->bof;
}

bool Editing(const TDataSet* ds) {
    return ds && (ds->State() == TDataSetState::Edit || ds->State() == TDataSetState::Insert);
}

void TDataSet::DisableControls() {
    // Calls nest; the outermost one remembers the state, for EnableControls to compare with.
    if (disableCount_++ == 0) d->disableState = state_;
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ > 0) return;
    // Only the net change counts: an edit begun and posted meanwhile ends in the same state and
    // sends no state notification. The data notification goes out regardless, since rows may have
    // changed.
    if (d->disableState != state_) d->Notify(TNotification::State);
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
        // With no row to edit, editing starts a new record.
        Append();
        return;
    }
    RequireWritable(*this);
    if (BeforeEdit) BeforeEdit(*this);
    // The buffer starts as a copy of the row; Post compares it with the columns to find out
    // whether anything changed.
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
    // DropNewRecord returns the cursor here if the record is given up.
    d->prevCur = d->cur;
    // Insert takes the place of the current row, Append the one after the last. In an empty set
    // cur is -1, which max turns into 0.
    d->insertPos = append ? static_cast<int>(d->order.size()) : std::max(d->cur, 0);
    d->buffer.assign(d->fields.size(), QVariant());
    // the new record is a grid row from here on
    d->Notify(TNotification::RowInserting, d->insertPos);
    // The state changes between the two row notifications, as views expect the row count to change
    // there; the state itself is announced after both.
    const bool stateChanged = d->SetStateSilently(TDataSetState::Insert);
    d->Notify(TNotification::RowInserted, d->insertPos);
    if (stateChanged) d->Notify(TNotification::State);
    d->inNewRecord = true;
    try {
        if (OnNewRecord) OnNewRecord(*this);
    } catch (...) {
        // A failed OnNewRecord leaves no new record behind.
        d->inNewRecord = false;
        DropNewRecord();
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
    // Going on after the handler left the edit would write an emptied buffer.
    if (!d->Editing()) return;  // BeforePost may have cancelled or posted on its own
    int changedRow = -1;
    bool structural = false;
    if (state_ == TDataSetState::Insert) {
        // The values get a new slot; only `order` places the row at insertPos, so existing slots
        // and their log entries keep their numbers.
        const int slot = d->AddSlot(d->buffer);
        d->order.insert(d->order.begin() + d->insertPos, slot);
        d->cur = d->insertPos;
        d->AddLog(TLogKind::Insert, slot, {});
        structural = true;
    } else {
        const int slot = d->order[d->cur];
        bool changed = false;
        for (size_t f = 0; f < d->cols.size() && !changed; ++f) {
            // Calculated fields are not stored, so a difference there is no change to send.
            if (d->fields[f]->FieldKind == TFieldKind::Calculated) continue;
            const QVariant old = d->cols[f].Get(slot);
            const QVariant& now = d->buffer[f];
            changed = old.isNull() != now.isNull() || (!old.isNull() && old != now);
        }
        if (changed) {
            // Only the first change of a row logs its old values, and it must do so before
            // WriteSlot replaces them: a value going 10, 20, 30 in two posts keeps 10 as the old
            // one. A row inserted since loading stays logged as an insert.
            if (d->slotLog[slot] < 0) d->AddLog(TLogKind::Modify, slot, d->SlotValues(slot));
            d->WriteSlot(slot, d->buffer);
        }
        changedRow = d->cur;
    }
    d->buffer.clear();
    d->insertPos = -1;
    d->bof = d->eof = false;
    SetState(TDataSetState::Browse);
    // A new row shifts those below it, so everything is refreshed; an edit touches a single row.
    if (structural)
        d->NotifyData();
    else
        d->NotifyRecord(changedRow);
    if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
    if (!Active() || !d->Editing()) return;
    if (state_ == TDataSetState::Insert) {
        DropNewRecord();
        d->NotifyData();
    } else {
        // The columns were not touched during the edit, so dropping the buffer is enough to undo
        // it.
        d->buffer.clear();
        SetState(TDataSetState::Browse);
        d->NotifyRecord(d->cur);
    }
    if (AfterCancel) AfterCancel(*this);
}

// Leaves Insert without posting: the new record's row goes, the cursor is back where it was.
void TDataSet::DropNewRecord() {
    // Kept aside because insertPos is reset before RowRemoved is sent, and both notifications must
    // name the same row.
    const int row = d->insertPos;
    d->Notify(TNotification::RowRemoving, row);
    d->buffer.clear();
    d->insertPos = -1;
    d->cur = d->prevCur;
    d->ClampCursor();
    const bool stateChanged = d->SetStateSilently(TDataSetState::Browse);
    d->Notify(TNotification::RowRemoved, row);
    if (stateChanged) d->Notify(TNotification::State);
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
    // BeforeDelete may have removed the last row itself.
    if (d->order.empty()) return;
    const int row = d->cur;
    d->Notify(TNotification::RowRemoving, row);
    d->buffer.clear();
    const int slot = d->order[d->cur];
    const int li = d->slotLog[slot];
    if (li >= 0 && d->log[li].kind == TLogKind::Insert) {
        // The entry is marked dead rather than erased, since erasing would shift the log indexes
        // that other slots hold.
        d->log[li].live = false;  // an insert deleted again leaves nothing to send
        d->slotLog[slot] = -1;
        --d->liveLog;
    } else if (li >= 0) {
        d->log[li].kind = TLogKind::Delete;  // keeps the values from before the modification
    } else {
        d->AddLog(TLogKind::Delete, slot, d->SlotValues(slot));
    }
    // Only the visible row goes; the slot remains in the columns. Deleting the last row leaves cur
    // past the end, hence the clamp.
    d->order.erase(d->order.begin() + d->cur);
    d->ClampCursor();
    d->bof = d->eof = d->order.empty();
    const bool stateChanged = d->SetStateSilently(TDataSetState::Browse);
    d->Notify(TNotification::RowRemoved, row);
    if (stateChanged) d->Notify(TNotification::State);
    d->NotifyData();
    if (AfterDelete) AfterDelete(*this);
    if (AfterScroll) AfterScroll(*this);
}

// Replaces the contents with `rows`, one value per declared field in order, and opens the data set
// on the first row. New columns are built aside, so a row of the wrong length or a bad value
// throws while the old data is still intact.
void TDataSet::LoadRows(std::vector<std::vector<QVariant>>&& rows) {
    const size_t nf = d->fields.size();
    const int n = static_cast<int>(rows.size());
    std::vector<TColumnStore> fresh(nf);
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
            // Whatever is given for a calculated field is ignored, though the row must still hold
            // a place for it.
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
    // Slots are numbered in the order given, so at first row and slot are the same number.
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
// TDataSource

TDataSource::TDataSource(QObject* parent) : QObject(parent) {}

TDataSetState TDataSource::State() const {
    return dataSet_ ? dataSet_->State() : TDataSetState::Inactive;
}

// Moves the source to another data set, or to none. The old connections go first, or events of the
// former set would still reach this source's controls.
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
        // A single field's change goes to OnDataChange with that field; a null field there stands
        // for the whole record. No signal of the source is sent for it.
        conns_ << connect(ds, &TDataSet::FieldChanged, this, [this](TField* field) {
            if (OnDataChange) OnDataChange(*this, field);
        });
        conns_ << connect(ds, &TDataSet::Scrolled, this, [this]() {
            if (OnDataChange) OnDataChange(*this, nullptr);
            Q_EMIT Scrolled();
        });
        conns_ << connect(ds, &TDataSet::RowAboutToBeInserted, this,
                          [this](int row) { Q_EMIT RowAboutToBeInserted(row); });
        conns_ << connect(ds, &TDataSet::RowInserted, this,
                          [this](int row) { Q_EMIT RowInserted(row); });
        conns_ << connect(ds, &TDataSet::RowAboutToBeRemoved, this,
                          [this](int row) { Q_EMIT RowAboutToBeRemoved(row); });
        conns_ << connect(ds, &TDataSet::RowRemoved, this,
                          [this](int row) { Q_EMIT RowRemoved(row); });
        conns_ << connect(ds, &TDataSet::RowsAppended, this,
                          [this](int first, int count) { Q_EMIT RowsAppended(first, count); });
        // The data set may be destroyed before the source. The pointer is cleared before the
        // handlers run, so State already answers Inactive.
        conns_ << connect(ds, &QObject::destroyed, this, [this]() {
            conns_.clear();
            dataSet_ = nullptr;
            if (OnStateChange) OnStateChange(*this);
            Q_EMIT StateChanged();
            Q_EMIT DataChanged();
        });
    }
    // The handler runs only if the state differs, but the signals are sent regardless: two open
    // data sets share a state and still hold different data.
    if (State() != before && OnStateChange) OnStateChange(*this);
    Q_EMIT StateChanged();
    Q_EMIT DataChanged();
}
