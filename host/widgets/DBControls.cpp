/*
 * Binds plain Qt widgets to the current record of a data source. Each control keeps its source in
 * a guarded pointer, and any signal of that source leads to a full Refresh that reads the record
 * again. Data flows back only from the edit, when it is left with a changed text, and from the
 * navigator, which posts a pending edit and moves the data set. The field is looked up by name at
 * each use, so a control survives the data set being closed or reopened.
 */
#include "widgets/DBControls.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "core/Values.h"
#include "widgets/Dispatch.h"

namespace {
TField* BoundField(const TDataSource* ds, const QString& name) {
    if (!ds || !ds->DataSet() || !ds->DataSet()->Active()) return nullptr;
    return ds->DataSet()->FindField(name);
}
// An open but empty data set has fields and no record, so it shows as blank, like an unbound
// control.
QString CurrentText(const TDataSource* ds, const QString& name) {
    TField* f = BoundField(ds, name);
    if (!f || f->DataSet()->IsEmpty()) return {};
    return f->DisplayText();
}
template <typename W>
void Follow(W* w, TDataSource* ds) {
    // The widget is the context object of each connection: they end when it is destroyed, and
    // SetDataSource can drop them all with one disconnect on the old source.
    QObject::connect(ds, &TDataSource::DataChanged, w, [w] { w->Refresh(); });
    QObject::connect(ds, &TDataSource::RecordChanged, w, [w] { w->Refresh(); });
    QObject::connect(ds, &TDataSource::Scrolled, w, [w] { w->Refresh(); });
    QObject::connect(ds, &TDataSource::StateChanged, w, [w] { w->Refresh(); });
}
}  // namespace

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
    // A typed text goes into the field when the edit is left.
    Bind(this, &QLineEdit::editingFinished, this, [this] {
        TField* f = Field();
        if (!f || isReadOnly() || f->ReadOnly || f->DataSet()->ReadOnly) return;
        // A text equal to the field's is not written back, so merely passing through the edit does
        // not put the data set in edit state.
        if (text() == f->Text()) return;
        f->DataSet()->Edit();
        f->SetText(text());
    });
}

void TDBEdit::SetDataSource(TDataSource* ds) {
    if (ds_) disconnect(ds_, nullptr, this, nullptr);
    ds_ = ds;
    if (ds) Follow(this, ds);
    Refresh();
}

TField* TDBEdit::Field() const {
    return BoundField(ds_, DataField);
}

void TDBEdit::Refresh() {
    const QString t = CurrentText(ds_, DataField);
    if (t != text()) setText(t);
    // Shows the start of a text that is longer than the edit.
    setCursorPosition(0);
    // Refresh is not virtual, so the date edit's colour and tool tip are handled here, behind a
    // cast that is null for a plain edit.
    if (auto* d = qobject_cast<TDBDateEditPlus*>(this)) {
        TField* f = Field();
        const double serial = f && !f->DataSet()->IsEmpty() ? f->AsFloat() : 0;
        const QDate date = SerialToDate(serial);
        QPalette pal = palette();
        pal.setColor(QPalette::Text, date.isValid() && d->ValidDateColor.isValid()
                                         ? d->ValidDateColor
                                         : QPalette().color(QPalette::Text));
        setPalette(pal);
        // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0 and leaves the
        // others, which matches the order of WeekDays.
        const int dow = date.isValid() ? date.dayOfWeek() % 7 : -1;  // Sunday 0
        setToolTip(dow >= 0 && dow < d->WeekDays.size() ? d->WeekDays.at(dow) : QString());
    }
}

TDBDateEditPlus::TDBDateEditPlus(QWidget* parent) : TDBEdit(parent) {}

TDBText::TDBText(QWidget* parent) : QLabel(parent) {}

void TDBText::SetDataSource(TDataSource* ds) {
    if (ds_) disconnect(ds_, nullptr, this, nullptr);
    ds_ = ds;
    if (ds) Follow(this, ds);
    Refresh();
}

void TDBText::Refresh() {
    setText(CurrentText(ds_, DataField));
}

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(1);
    struct Btn {
        const char* name;
        const char* glyph;
        const char* hint;
        void (TDataSet::*move)();
    };
    // Refresh enables the buttons by position, so this order and the count of four must match it.
    const Btn list[] = {{"nbFirst", "|<", "Primeiro", &TDataSet::First},
                        {"nbPrior", "<", "Anterior", &TDataSet::Prior},
                        {"nbNext", ">", "Próximo", &TDataSet::Next},
                        {"nbLast", ">|", "Último", &TDataSet::Last}};
    for (const Btn& b : list) {
        auto* tb = new QToolButton(this);
        tb->setObjectName(QString::fromLatin1(b.name));
        tb->setText(QString::fromLatin1(b.glyph));
        tb->setToolTip(QString::fromUtf8(b.hint));
        tb->setAutoRaise(true);
        tb->setFocusPolicy(Qt::NoFocus);
        tb->setFixedSize(25, 21);
        lay->addWidget(tb);
        buttons_.append(tb);
        auto move = b.move;
        Bind(tb, &QToolButton::clicked, this, [this, move] {
            // The data set is fetched at click time, so the buttons keep working after the source
            // is changed.
            TDataSet* set = ds_ ? ds_->DataSet() : nullptr;
            if (!set || !set->Active()) return;
            if (Editing(set)) set->Post();
            (set->*move)();
        });
    }
    Refresh();
}

void TDBNavigator::SetDataSource(TDataSource* ds) {
    if (ds_) disconnect(ds_, nullptr, this, nullptr);
    ds_ = ds;
    if (ds) Follow(this, ds);
    Refresh();
}

void TDBNavigator::Refresh() {
    TDataSet* set = ds_ ? ds_->DataSet() : nullptr;
    const bool open = set && set->Active() && !set->IsEmpty();
    // RecNo counts from 1. With five records, record 1 disables the first two buttons and record 5
    // the last two; a single record disables all four.
    const bool atFirst = !open || set->RecNo() <= 1;
    const bool atLast = !open || set->RecNo() >= set->RecordCount();
    if (buttons_.size() == 4) {
        buttons_[0]->setEnabled(!atFirst);
        buttons_[1]->setEnabled(!atFirst);
        buttons_[2]->setEnabled(!atLast);
        buttons_[3]->setEnabled(!atLast);
    }
}
