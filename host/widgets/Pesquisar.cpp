/*
 * Offers two modal ways to move a data set to another record: a list that narrows as the user
 * types, and a prompt for a field and a text to look for. Both refuse a missing, closed or empty
 * data set with a message, and both leave the current record alone unless the user accepts and a
 * row is found. Model rows count from 0 and record numbers from 1, so rows are shifted by one
 * wherever the two meet. In the list, a filter proxy sits between model and view, and the chosen
 * row is mapped back through it first.
 */
#include "widgets/Pesquisar.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/DataSet.h"
#include "core/Routines.h"
#include "widgets/ContainsFilter.h"
#include "widgets/HostApp.h"

namespace {

// Read-only rows of a data set over its visible fields, read on demand.
class TListModel : public QAbstractTableModel {
  public:
    // Holds pointers into the data set and reads values when the view asks for them, so the data
    // set must stay open and unchanged while the dialog runs.
    explicit TListModel(TDataSet* ds) : ds_(ds) {
        for (int i = 0; i < ds->FieldCount(); ++i)
            if (ds->Field(i).Visible) fields_.push_back(&ds->Field(i));
    }
    int rowCount(const QModelIndex& p) const override {
        return p.isValid() ? 0 : ds_->RecordCount();
    }
    int columnCount(const QModelIndex& p) const override {
        return p.isValid() ? 0 : static_cast<int>(fields_.size());
    }
    QVariant data(const QModelIndex& idx, int role) const override {
        if (!idx.isValid()) return {};
        const TField* f = fields_[static_cast<size_t>(idx.column())];
        if (role == Qt::DisplayRole) return f->DisplayText(idx.row());
        // Supplies a text field's stored value beside its display text, as the two may differ.
        // Other field types give nothing for this role.
        if (role == Qt::UserRole && f->DataType == TFieldType::String)
            return f->ValueAt(idx.row()).toString();  // as stored
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(
                (f->DataType == TFieldType::Float ? Qt::AlignRight : Qt::AlignLeft) |
                Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && s >= 0 &&
            s < static_cast<int>(fields_.size()))
            return fields_[static_cast<size_t>(s)]->Label();
        return QAbstractTableModel::headerData(s, o, role);
    }
    // Takes the wider of contents and heading. With 7-pixel digits, a Size of 3 and no
    // DisplayWidth, the count is raised to 4 and gives 4 * 7 + 12 = 40 pixels; a 60-pixel label
    // needs 76, so 76 wins.
    int width(int col, const QFontMetrics& fm) const {
        const TField* f = fields_[static_cast<size_t>(col)];
        int chars = f->DisplayWidth > 0 ? f->DisplayWidth : (f->Size > 0 ? f->Size : 12);
        chars = std::clamp(chars, 4, 60);
        return std::max(fm.horizontalAdvance(QLatin1Char('0')) * chars + 12,
                        fm.horizontalAdvance(f->Label()) + 16);
    }

  private:
    TDataSet* ds_;
    std::vector<TField*> fields_;
};

// Arrow and page keys typed in the filter edit move the list.
class TFilterKeys : public QObject {
  public:
    TFilterKeys(QTableView* view, QObject* parent) : QObject(parent), view_(view) {}

  protected:
    // The focus stays in the edit, so the user can go on typing while the selection moves. Left,
    // Right, Home and End are not taken, since the edit needs them for its cursor.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        switch (k->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown: {
                // A fresh event goes straight to the view, and returning true keeps the original
                // from the edit.
                QKeyEvent copy(QEvent::KeyPress, k->key(), k->modifiers());
                QCoreApplication::sendEvent(view_, &copy);
                return true;
            }
            default:
                return false;
        }
    }

  private:
    QTableView* view_;
};

// An open modal dialog comes first, so that the new dialog is stacked above it. The main form
// serves when the application has no active window.
QWidget* DialogParent() {
    if (QWidget* m = QApplication::activeModalWidget()) return m;
    if (QWidget* w = QApplication::activeWindow()) return w;
    return Application().MainForm();
}

}  // namespace

bool Pesquisar(TDataSource* dataSource, const QString& text, bool /*showAll*/, bool autoFilter) {
    TDataSet* ds = dataSource ? dataSource->DataSet() : nullptr;
    // The text holds the title and, after the first bar, the message for an empty data set:
    // "Clientes|Nenhum cliente" gives both. Further bars stay in the message, and either part may
    // be empty and then gets a default.
    const QString title = text.section(QLatin1Char('|'), 0, 0);
    const QString emptyText = text.section(QLatin1Char('|'), 1);
    if (!ds || !ds->Active() || ds->IsEmpty()) {
        MessagePresenter().ShowError(emptyText.isEmpty() ? QStringLiteral("Não há registros.")
                                                         : emptyText);
        return false;
    }

    QDialog dlg(DialogParent());
    dlg.setObjectName(QString::fromLatin1(PesquisaNames::Dialog));
    dlg.setWindowTitle(title.isEmpty() ? QStringLiteral("Pesquisa") : title);
    auto* lay = new QVBoxLayout(&dlg);
    auto* lbl = new QLabel(QStringLiteral("&Localizar:"), &dlg);
    auto* filter = new QLineEdit(&dlg);
    filter->setObjectName(QString::fromLatin1(PesquisaNames::Filter));
    lbl->setBuddy(filter);
    auto* view = new QTableView(&dlg);
    view->setObjectName(QString::fromLatin1(PesquisaNames::Grid));
    auto* buttons = new QDialogButtonBox(&dlg);
    buttons->addButton(QStringLiteral("&Selecionar"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    lay->addWidget(lbl);
    lay->addWidget(filter);
    lay->addWidget(view, 1);
    lay->addWidget(buttons);

    // Both live on the stack for the length of this call. The proxy is declared after the model it
    // reads, so it is destroyed first.
    TListModel model(ds);
    TContainsFilter proxy;
    proxy.setSourceModel(&model);
    view->setModel(&proxy);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    int total = 0;
    for (int c = 0; c < model.columnCount({}); ++c) {
        const int w = model.width(c, view->fontMetrics());
        view->setColumnWidth(c, w);
        total += w;
    }
    // The 60 extra pixels go on top of the columns' total, and the result is held between 360 and
    // 900: columns adding up to 200 still open at 360.
    dlg.resize(std::clamp(total + 60, 360, 900), 420);

    auto selectRow = [&](int proxyRow) {
        // Also catches the -1 of an invalid index and row 0 of an empty filter result, so callers
        // need not check.
        if (proxyRow < 0 || proxyRow >= proxy.rowCount()) return;
        view->setCurrentIndex(proxy.index(proxyRow, 0));
        view->scrollTo(proxy.index(proxyRow, 0));
    };
    // Opens on the current record: RecNo 5 is model row 4. A RecNo of 0 is raised to row 0.
    const int start = std::max(ds->RecNo() - 1, 0);
    selectRow(proxy.mapFromSource(model.index(start, 0)).row());
    QObject::connect(filter, &QLineEdit::textChanged, &dlg, [&](const QString& t) {
        proxy.SetText(t);
        // If the filter removed the current row, the first remaining one is selected, so Enter in
        // the edit has a row to take.
        if (!view->currentIndex().isValid()) selectRow(0);
    });
    filter->installEventFilter(new TFilterKeys(view, &dlg));
    int chosen = -1;
    // Shared by double click, activation, Enter in the filter and the select button. When the
    // filter matches nothing there is no current row, and the dialog stays open instead of closing
    // without a choice.
    auto choose = [&] {
        const QModelIndex cur = view->currentIndex();
        if (!cur.isValid()) return;
        // Mapped while the filter is still in force: the first shown row may be model row 7, which
        // becomes record 8 below.
        chosen = proxy.mapToSource(cur).row();
        dlg.accept();
    };
    QObject::connect(view, &QTableView::doubleClicked, &dlg, choose);
    QObject::connect(view, &QTableView::activated, &dlg, choose);
    QObject::connect(filter, &QLineEdit::returnPressed, &dlg, choose);
    // Goes through choose rather than straight to accept, so that the button cannot close the
    // dialog without a row.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, choose);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    if (autoFilter)
        filter->setFocus();
    else
        view->setFocus();

    if (dlg.exec() != QDialog::Accepted || chosen < 0) return false;
    ds->SetRecNo(chosen + 1);
    return true;
}

bool Procura(TDataSet* dataSet) {
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty()) {
        MessagePresenter().ShowInfo(QStringLiteral("Não há registros para procurar."));
        return false;
    }
    // The combo box is filled from this vector in the same order, so its index picks the field
    // directly after the dialog closes.
    std::vector<TField*> fields;
    for (int i = 0; i < dataSet->FieldCount(); ++i)
        if (dataSet->Field(i).Visible) fields.push_back(&dataSet->Field(i));
    if (fields.empty()) return false;

    QDialog dlg(DialogParent());
    dlg.setObjectName(QString::fromLatin1(PesquisaNames::FindDialog));
    dlg.setWindowTitle(QStringLiteral("Procurar"));
    auto* lay = new QVBoxLayout(&dlg);
    auto* combo = new QComboBox(&dlg);
    combo->setObjectName(QString::fromLatin1(PesquisaNames::FindField));
    for (TField* f : fields) combo->addItem(f->Label());
    auto* edit = new QLineEdit(&dlg);
    edit->setObjectName(QString::fromLatin1(PesquisaNames::FindText));
    auto* lblCampo = new QLabel(QStringLiteral("&Campo:"), &dlg);
    lblCampo->setBuddy(combo);
    auto* lblTexto = new QLabel(QStringLiteral("&Texto:"), &dlg);
    lblTexto->setBuddy(edit);
    auto* buttons = new QDialogButtonBox(&dlg);
    buttons->addButton(QStringLiteral("&Procurar"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    lay->addWidget(lblCampo);
    lay->addWidget(combo);
    lay->addWidget(lblTexto);
    lay->addWidget(edit);
    lay->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(edit, &QLineEdit::returnPressed, &dlg, &QDialog::accept);
    edit->setFocus();
    if (dlg.exec() != QDialog::Accepted) return false;

    // currentIndex is -1 when nothing is selected; the first field is used then.
    const TField* f = fields[static_cast<size_t>(std::max(combo->currentIndex(), 0))];
    // Blanks around the text are ignored. An empty text is contained in any string, so it matches
    // the first record.
    const QString wanted = edit->text().trimmed();
    // Searches from the first record, not from the current one, so repeating a search ends on the
    // same record. The comparison uses the text as displayed, in any letter case: "ana" finds
    // "Mariana".
    for (int row = 0; row < dataSet->RecordCount(); ++row) {
        if (f->DisplayText(row).contains(wanted, Qt::CaseInsensitive)) {
            dataSet->SetRecNo(row + 1);
            return true;
        }
    }
    // Reached without touching the record number, so the data set stays where it was.
    MessagePresenter().ShowInfo(QStringLiteral("Registro não encontrado."));
    return false;
}
