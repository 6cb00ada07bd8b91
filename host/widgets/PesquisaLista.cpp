/*
 * Lets the user tick rows of a data set in a modal dialog and turns the ticked keys into a string
 * such as _10_,_20_. PesquisaLista reads the caller's string into keys, ticks the matching rows,
 * runs the dialog and rewrites the string once the user accepts. The ticks live in the model,
 * indexed by data set row, while the grid shows a filtering proxy over it. A row number taken from
 * the grid therefore has to pass through mapToSource before it reaches the model. Ticks on rows
 * that the filter hides are kept and returned too.
 */
#include "widgets/PesquisaLista.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "core/DataSet.h"
#include "core/Routines.h"
#include "widgets/ContainsFilter.h"

// Rows of the data set with a check box in the first column; reads the fields' display texts
// row by row, so nothing is copied.
class TListaModel : public QAbstractTableModel {
  public:
    // Keeps pointers to the data set's own fields, so the data set and its fields must outlive the
    // model.
    TListaModel(TDataSet* ds, const QString& keyField, QObject* parent)
        : QAbstractTableModel(parent), key_(&ds->FieldByName(keyField)) {
        for (int i = 0; i < ds->FieldCount(); ++i)
            if (ds->Field(i).Visible) fields_.push_back(&ds->Field(i));
        // With no visible field the key is shown instead, so column 0, which carries the check
        // box, exists in every case.
        if (fields_.empty()) fields_.push_back(key_);
        // The row count is taken once, here; rowCount answers from this vector, so rows added to
        // or removed from the data set later go unnoticed.
        chosen_.assign(static_cast<size_t>(ds->RecordCount()), false);
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent is a cell, and cells of a flat table have no children.
        return parent.isValid() ? 0 : static_cast<int>(chosen_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(fields_.size());
    }
    QVariant data(const QModelIndex& idx, int role) const override {
        if (!idx.isValid()) return {};
        const TField* f = fields_.at(static_cast<size_t>(idx.column()));
        if (role == Qt::DisplayRole) return f->DisplayText(idx.row());
        if (role == Qt::CheckStateRole && idx.column() == 0)
            return chosen_.at(static_cast<size_t>(idx.row())) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(f->Alignment | Qt::AlignVCenter);
        return {};
    }
    // The view calls this when the user clicks a check box; other roles and columns are refused,
    // which keeps the data set's fields read-only here.
    bool setData(const QModelIndex& idx, const QVariant& value, int role) override {
        if (!idx.isValid() || role != Qt::CheckStateRole || idx.column() != 0) return false;
        SetChosen(idx.row(), value.toInt() == Qt::Checked);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& idx) const override {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (idx.column() == 0) f |= Qt::ItemIsUserCheckable;
        return f;
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && role == Qt::DisplayRole)
            return fields_.at(static_cast<size_t>(section))->Label();
        return {};
    }

    QString Key(int row) const { return key_->ValueAt(row).toString(); }
    bool Chosen(int row) const { return chosen_.at(static_cast<size_t>(row)); }
    // Every tick passes through here. An unchanged value emits nothing, so setting many rows
    // repaints and recounts just for those that differ. A row out of range throws from at().
    void SetChosen(int row, bool on) {
        if (chosen_.at(static_cast<size_t>(row)) == on) return;
        chosen_[static_cast<size_t>(row)] = on;
        const QModelIndex i = index(row, 0);
        Q_EMIT dataChanged(i, i, {Qt::CheckStateRole});
    }
    int ChosenCount() const {
        return static_cast<int>(std::count(chosen_.begin(), chosen_.end(), true));
    }
    const std::vector<TField*>& Fields() const { return fields_; }

  private:
    TField* key_;
    std::vector<TField*> fields_;
    std::vector<bool> chosen_;
};

// ---------------------------------------------------------------- list strings

QStringList ChavesDaLista(const QString& listString) {
    // Strips at most one underscore from each end of an item and drops what ends up empty: " _10_
    // , 20,,__" gives 10 and 20. Items without underscores are accepted, and duplicates stay.
    QStringList keys;
    for (QString item : listString.split(u',', Qt::SkipEmptyParts)) {
        item = item.trimmed();
        if (item.startsWith(u'_')) item.remove(0, 1);
        if (item.endsWith(u'_')) item.chop(1);
        if (!item.isEmpty()) keys << item;
    }
    return keys;
}

// Keys 10 and 20 become "_10_,_20_"; no keys give an empty string. Nothing is escaped, so keys
// must have passed ChaveValidaParaLista first.
QString MontaLista(const QStringList& keys) {
    QStringList items;
    items.reserve(keys.size());
    for (const QString& k : keys) items << u'_' + k + u'_';
    return items.join(u',');
}

// A comma inside a key would split it on reading ("A,B" comes back as A and B), and an empty key
// would vanish. The underscore is reserved as the mark around each item.
bool ChaveValidaParaLista(const QString& key) {
    return !key.isEmpty() && !key.contains(u'_') && !key.contains(u',');
}

// ---------------------------------------------------------------- dialog

TfrmPesquisaLista::TfrmPesquisaLista(TDataSource* dataSource, const QString& keyField,
                                     const QString& title, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmPesquisaLista"));
    setWindowTitle(title);
    setModal(true);

    model_ = new TListaModel(dataSource->DataSet(), keyField, this);
    proxy_ = new TContainsFilter(this);
    proxy_->setSourceModel(model_);

    edtFiltro = new QLineEdit(this);
    edtFiltro->setObjectName(QStringLiteral("edtFiltro"));
    edtFiltro->setPlaceholderText(QStringLiteral("Digite para filtrar"));
    edtFiltro->setClearButtonEnabled(true);

    grdLista = new QTableView(this);
    grdLista->setObjectName(QStringLiteral("grdLista"));
    grdLista->setModel(proxy_);
    grdLista->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdLista->setSelectionMode(QAbstractItemView::SingleSelection);
    // Stops text editing only; check boxes still react to clicks, because the delegate handles
    // them apart from the edit triggers.
    grdLista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdLista->verticalHeader()->hide();
    grdLista->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    grdLista->horizontalHeader()->setStretchLastSection(true);
    const int charWidth = fontMetrics().averageCharWidth();
    int width = 40;
    for (size_t i = 0; i < model_->Fields().size(); ++i) {
        const TField* f = model_->Fields()[i];
        // Width in characters: the display width, else the field size, else 10, held between 6 and
        // 45. A first column with no display width and size 60 gets 45 characters; at 7 pixels
        // each, 45 * 7 + 30 = 345 pixels, the larger margin leaving room for the check box.
        int chars = f->DisplayWidth > 0 ? f->DisplayWidth : (f->Size > 0 ? f->Size : 10);
        chars = qBound(6, chars, 45);
        const int w = chars * charWidth + (i == 0 ? 30 : 12);
        grdLista->setColumnWidth(static_cast<int>(i), w);
        width += w;
    }

    lblSelecionados = new QLabel(this);
    lblSelecionados->setObjectName(QStringLiteral("lblSelecionados"));
    auto* botoes = new QDialogButtonBox(this);
    btnOk = botoes->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancelar = botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));

    auto* hint = new QLabel(
        QStringLiteral("Espaço marca ou desmarca a linha; Ctrl+A na lista marca todas as linhas "
                       "mostradas. Uma lista leva no máximo 1.000 itens."),
        this);
    hint->setWordWrap(true);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblSelecionados, 1);
    bottom->addWidget(botoes);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edtFiltro);
    layout->addWidget(grdLista, 1);
    layout->addWidget(hint);
    layout->addLayout(bottom);
    resize(qBound(360, width, 900), 420);

    // If the filter emptied the grid, no row is current once rows return; choosing the first one
    // gives the space bar a row to act on.
    connect(edtFiltro, &QLineEdit::textChanged, this, [this](const QString& t) {
        static_cast<TContainsFilter*>(proxy_)->SetText(t);
        if (!grdLista->currentIndex().isValid() && proxy_->rowCount() > 0)
            grdLista->setCurrentIndex(proxy_->index(0, 0));
    });
    // Keeps the counter right however a tick changes, so code that sets ticks need not update the
    // label.
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { UpdateCount(); });
    connect(grdLista, &QAbstractItemView::doubleClicked, this, [this] { ToggleCurrent(); });
    connect(botoes, &QDialogButtonBox::accepted, this, [this] { TryAccept(); });
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Both widgets send their keys through eventFilter first, before their own handling.
    edtFiltro->installEventFilter(this);
    grdLista->installEventFilter(this);
    if (proxy_->rowCount() > 0) grdLista->setCurrentIndex(proxy_->index(0, 0));
    grdLista->setFocus();
    UpdateCount();
}

// Replaces all ticks. Matching is exact and case-sensitive; a key with no row in the data set is
// ignored, and so is missing from the list built on acceptance.
void TfrmPesquisaLista::SetChosenKeys(const QStringList& keys) {
    for (int r = 0; r < model_->rowCount(); ++r)
        model_->SetChosen(r, keys.contains(model_->Key(r)));
}

void TfrmPesquisaLista::ChooseAll(bool on) {
    for (int r = 0; r < model_->rowCount(); ++r) model_->SetChosen(r, on);
}

// Keys come in data set order, not in the order of the list that was passed in; rows sharing a key
// each add it.
QStringList TfrmPesquisaLista::ChosenKeys() const {
    QStringList keys;
    for (int r = 0; r < model_->rowCount(); ++r)
        if (model_->Chosen(r)) keys << model_->Key(r);
    return keys;
}

void TfrmPesquisaLista::ToggleCurrent() {
    const QModelIndex cur = grdLista->currentIndex();
    if (!cur.isValid()) return;
    const int row = proxy_->mapToSource(cur).row();
    model_->SetChosen(row, !model_->Chosen(row));
}

// With three rows shown and two ticked, the first call ticks all three and the next unticks them.
// Rows hidden by the filter keep their state.
void TfrmPesquisaLista::ChooseAllShown() {
    // all shown rows chosen already: Ctrl+A unchooses them
    bool all = true;
    for (int r = 0; r < proxy_->rowCount() && all; ++r)
        all = model_->Chosen(proxy_->mapToSource(proxy_->index(r, 0)).row());
    for (int r = 0; r < proxy_->rowCount(); ++r)
        model_->SetChosen(proxy_->mapToSource(proxy_->index(r, 0)).row(), !all);
}

void TfrmPesquisaLista::UpdateCount() {
    lblSelecionados->setText(
        QStringLiteral("%1 de %2 escolhido(s)").arg(model_->ChosenCount()).arg(model_->rowCount()));
}

// Stops at the first unusable key and leaves the dialog open with its ticks intact. Choosing
// nothing is valid and is accepted.
void TfrmPesquisaLista::TryAccept() {
    for (const QString& k : ChosenKeys()) {
        if (!ChaveValidaParaLista(k)) {
            MessagePresenter().ShowError(
                QStringLiteral("O código \"%1\" não pode ser usado em uma lista (contém \"_\" ou "
                               "\",\", ou está vazio).")
                    .arg(k));
            return;
        }
    }
    accept();
}

bool TfrmPesquisaLista::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    // Ctrl+A in the filter box selects its text, as in any text box; in the list it chooses
    if (k->matches(QKeySequence::SelectAll) && watched != edtFiltro) {
        ChooseAllShown();
        return true;
    }
    if (watched == grdLista) {
        // Tested before the type-ahead below, since a space is printable too and would otherwise
        // land in the filter box.
        if (k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier) {
            ToggleCurrent();
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            TryAccept();
            return true;
        }
        const QString t = k->text();
        if (t.size() == 1 && t.at(0).isPrint() && !(k->modifiers() & Qt::ControlModifier)) {
            // type-ahead: the typed text goes to the filter
            edtFiltro->setFocus();
            // Inserting changes the text, which runs the textChanged handler and filters the grid
            // at once.
            edtFiltro->insert(t);
            return true;
        }
        if (k->key() == Qt::Key_Backspace) {
            edtFiltro->setFocus();
            edtFiltro->backspace();
            return true;
        }
    } else if (watched == edtFiltro) {
        if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) {
            grdLista->setFocus();
            // The same key press is passed on, so one press both enters the list and moves the
            // row. It comes through this filter again with the grid as target, matches no case
            // there and reaches the grid's own handling.
            QApplication::sendEvent(grdLista, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- entry point

bool PesquisaLista(TDataSource* dataSource, const QString& keyField, const QString& title,
                   bool todosSeVazia, QString& listString) {
    // A missing data set is an error of the caller and throws; a closed or empty one merely
    // returns false, with no dialog and the string untouched.
    if (!dataSource || !dataSource->DataSet())
        throw std::runtime_error("PesquisaLista sem conjunto de dados");
    TDataSet* ds = dataSource->DataSet();
    if (!ds->Active() || ds->IsEmpty()) return false;
    TfrmPesquisaLista dlg(dataSource, keyField, title, QApplication::activeWindow());
    const QStringList current = ChavesDaLista(listString);
    // The parsed keys decide, so a string such as "__" or "," counts as empty as well.
    if (current.isEmpty() && todosSeVazia)
        dlg.ChooseAll(true);
    else
        dlg.SetChosenKeys(current);
    if (dlg.exec() != QDialog::Accepted) return false;
    listString = MontaLista(dlg.ChosenKeys());
    return true;
}
