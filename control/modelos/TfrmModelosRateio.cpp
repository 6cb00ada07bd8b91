/*
 * Keeps a split as a named model of percentages and manages the models a company has.
 * SalvaComoModelo turns amounts into parts, asks for name and ties through TfrmNomeModelo and
 * writes the model to the server; TfrmModelosRateio lists the stored models and reuses that name
 * dialog to rename them. There the rows of lstModelos and the vector modelos_ share one order,
 * which is how a selected row leads to its model. The managing dialog's constructor loads nothing,
 * so Recarrega must be called before it has anything to show, and it runs again after a rename or
 * deletion succeeds or ends in EAbort.
 */
#include "control/modelos/TfrmModelosRateio.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Centavos.h"
#include "core/Routines.h"
#include "core/Values.h"
#include "widgets/Acessivel.h"
#include "widgets/Dispatch.h"
#include "widgets/Forms.h"

namespace {

// The edit field stops typing at this length. Nome() afterwards only strips and merges blanks, so
// the name that is saved can be shorter than what was typed but not longer.
constexpr int kNomeMax = 60;  // NMMODELO

QTreeWidget* NovaLista(QWidget* pai, const char* nome, const QStringList& titulos) {
    auto* l = new QTreeWidget(pai);
    l->setObjectName(QString::fromLatin1(nome));
    l->setRootIsDecorated(false);
    l->setUniformRowHeights(true);
    l->setAllColumnsShowFocus(true);
    l->setHeaderLabels(titulos);
    return l;
}

// Builds the "Oferecido para" text. The supplier decides first: with no supplier the model counts
// as open to any, and a type would not be shown. Supplier and type each fall back to their code
// when their description is empty.
QString Vinculo(const TModeloRateio& m) {
    if (m.fornecedor.isEmpty()) return QStringLiteral("Qualquer fornecedor");
    QString t = m.nomeFornecedor.isEmpty() ? m.fornecedor : m.nomeFornecedor.trimmed();
    if (!m.tipo.isEmpty())
        t += QStringLiteral(" — tipo %1")
                 .arg(m.descricaoTipo.isEmpty() ? m.tipo : m.descricaoTipo.trimmed());
    return t;
}

}  // namespace

// Rebuilds the list from nothing on each call, so it serves both for the first fill and for a
// change of model. The amounts are matched to the lines by index; a line beyond the end of
// centavos simply gets no amount.
void MostraLinhasModelo(QTreeWidget* lista, const std::vector<TLinhaModelo>& linhas,
                        const std::vector<qint64>* centavos) {
    lista->clear();
    for (size_t i = 0; i < linhas.size(); ++i) {
        const TLinhaModelo& l = linhas[i];
        auto* item = new QTreeWidgetItem(lista);
        item->setText(0, FormatMaskText(PictPess(l.tipo), l.inscricao));
        item->setText(1, l.nome);
        item->setText(2, l.filial);
        item->setText(3, TextoPartes(l.partes));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        if (centavos && i < centavos->size()) {
            item->setText(4, TextoCentavos((*centavos)[i]));
            item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
        }
    }
    lista->header()->setStretchLastSection(false);
    lista->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    lista->setColumnWidth(0, 140);
    lista->setColumnWidth(2, 55);
    lista->setColumnWidth(3, 90);
    // The fifth column exists only where the caller created the list with a header for it; the
    // lists of this dialog pair have four.
    if (lista->columnCount() > 4) lista->setColumnWidth(4, 120);
    // Making the first row current gives the keyboard a starting point; an empty list is left
    // without a current row.
    if (lista->topLevelItemCount() > 0) lista->setCurrentItem(lista->topLevelItem(0));
}

// ---------------------------------------------------------------------------------------

TfrmNomeModelo::TfrmNomeModelo(QWidget* parent, const QString& titulo, const TContaDoModelo& conta,
                               const std::vector<TLinhaModelo>& linhas, const QString& nome,
                               bool fornecedor, bool tipo)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmNomeModelo"));
    setWindowTitle(titulo);
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edtNomeModelo = new QLineEdit(nome, this);
    edtNomeModelo->setObjectName(QStringLiteral("edtNomeModelo"));
    edtNomeModelo->setMaxLength(kNomeMax);
    auto* rotulo = new QLabel(QStringLiteral("&Nome do modelo:"), this);
    rotulo->setBuddy(edtNomeModelo);
    form->addRow(rotulo, edtNomeModelo);
    lay->addLayout(form);
    const QString nomeForn = conta.nomeFornecedor.trimmed().isEmpty()
                                 ? conta.fornecedor
                                 : conta.nomeFornecedor.trimmed();
    chkModeloFornecedor =
        new QCheckBox(QStringLiteral("Oferecer nas contas do &fornecedor %1").arg(nomeForn), this);
    chkModeloFornecedor->setObjectName(QStringLiteral("chkModeloFornecedor"));
    // A tie needs a supplier code to point to. Without one the box is unticked and disabled
    // whatever the caller asked for, so DoFornecedor() cannot answer true for an empty code.
    chkModeloFornecedor->setChecked(fornecedor && !conta.fornecedor.isEmpty());
    chkModeloFornecedor->setEnabled(!conta.fornecedor.isEmpty());
    const QString descTipo =
        conta.descricaoTipo.trimmed().isEmpty() ? conta.tipo : conta.descricaoTipo.trimmed();
    chkModeloTipo =
        new QCheckBox(QStringLiteral("somente nas do &tipo de conta %1").arg(descTipo), this);
    chkModeloTipo->setObjectName(QStringLiteral("chkModeloTipo"));
    // The type only narrows a supplier tie, so it starts ticked only when the supplier box ended
    // up ticked above and the payable has a type. This reads the box and not the argument, and
    // must therefore come after the supplier box is set.
    chkModeloTipo->setChecked(tipo && chkModeloFornecedor->isChecked() && !conta.tipo.isEmpty());
    chkModeloTipo->setEnabled(chkModeloFornecedor->isChecked() && !conta.tipo.isEmpty());
    // The payable is captured by copy because the slot outlives the constructor's reference
    // argument. It is connected after the first states are set, so those are worked out by hand
    // above.
    connect(chkModeloFornecedor, &QCheckBox::toggled, this, [this, conta](bool on) {
        chkModeloTipo->setEnabled(on && !conta.tipo.isEmpty());
        // Clearing the type along with the supplier keeps the rule that a type tie does not stand
        // alone. Ticking the supplier again enables the type box but does not tick it back.
        if (!on) chkModeloTipo->setChecked(false);
    });
    lay->addWidget(chkModeloFornecedor);
    auto* recuo = new QHBoxLayout;
    recuo->addSpacing(20);
    recuo->addWidget(chkModeloTipo);
    lay->addLayout(recuo);

    lstModeloLinhas = NovaLista(this, "lstModeloLinhas",
                                {QStringLiteral("Cliente"), QStringLiteral("Razão Social"),
                                 QStringLiteral("Filial"), QStringLiteral("Percentual")});
    MostraLinhasModelo(lstModeloLinhas, linhas);
    lay->addWidget(lstModeloLinhas, 1);

    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    btnGravar = new QPushButton(QStringLiteral("&Gravar"), this);
    btnGravar->setObjectName(QStringLiteral("btnGravar"));
    btnGravar->setDefault(true);
    btnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    botoes->addWidget(btnGravar);
    botoes->addWidget(btnCancelar);
    lay->addLayout(botoes);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // The check uses Nome(), so a name made of blanks alone counts as empty. In that case the
    // dialog stays open with the focus on the field, and whoever called exec() gets Accepted only
    // with a usable name.
    connect(btnGravar, &QPushButton::clicked, this, [this] {
        if (Nome().isEmpty()) {
            MessagePresenter().ShowError(QStringLiteral("Informe o nome do modelo de rateio."));
            edtNomeModelo->setFocus(Qt::OtherFocusReason);
            return;
        }
        accept();
    });
    SetAcessivel(edtNomeModelo, QStringLiteral("Nome do modelo"),
                 QStringLiteral("Nome com que o modelo de rateio aparece na lista, até 60 letras"));
    SetAcessivel(chkModeloFornecedor, QStringLiteral("Do fornecedor"),
                 QStringLiteral("A bancada oferece o modelo ao abrir uma conta deste fornecedor "
                                "sem rateio por clientes"));
    SetAcessivel(chkModeloTipo, QStringLiteral("Do tipo de conta"),
                 QStringLiteral("Oferece o modelo só nas contas deste tipo"));
    SetAcessivel(lstModeloLinhas, QStringLiteral("Linhas do modelo"),
                 QStringLiteral("Cada cliente do modelo com a filial e o percentual"));
    NomeiaControles(this);
    ResizeWithinScreen(this, QSize(640, 360));
    // With the whole name selected, typing replaces the old name at once when a model is being
    // renamed.
    edtNomeModelo->selectAll();
    edtNomeModelo->setFocus(Qt::OtherFocusReason);
}

// Trims both ends and merges inner runs of blanks, so "  Filial   sul " becomes "Filial sul". The
// search for a model of the same name compares this form, and stray blanks in what was typed do
// not make a different name.
QString TfrmNomeModelo::Nome() const {
    return edtNomeModelo->text().simplified();
}
bool TfrmNomeModelo::DoFornecedor() const {
    return chkModeloFornecedor->isChecked();
}
bool TfrmNomeModelo::DoTipo() const {
    return chkModeloTipo->isChecked();
}

// Works in three stages: amounts to parts, the dialog, then the search for a model of the same
// name. Nothing is written before the last line, so each return of false leaves the server's
// models as they were.
bool SalvaComoModelo(QWidget* parent, TNetConnection& conexao, const TContaDoModelo& conta,
                     const std::vector<TLinhaParaModelo>& linhas) {
    std::vector<qint64> centavos;
    for (const TLinhaParaModelo& l : linhas) centavos.push_back(l.centavos);
    const TPartesModelo partes = PartesDoRateio(centavos);
    if (!partes.erro.isEmpty()) MensErro(partes.erro, true);
    std::vector<TLinhaModelo> modelo;
    // The parts come back in the order of linhas, so the index runs over linhas. The model can end
    // up shorter, because lines whose part is zero are left out, and the dialog shows exactly the
    // lines that will be kept.
    for (size_t i = 0; i < linhas.size(); ++i) {
        if (partes.partes[i] == 0) continue;  // too small a share to be a percentage
        TLinhaModelo l = linhas[i].linha;
        l.partes = partes.partes[i];
        modelo.push_back(l);
    }
    // The supplier box starts ticked when the payable has a supplier and the type box starts
    // unticked, so by default the model is tied to the supplier's accounts of every type.
    TfrmNomeModelo dlg(parent, QStringLiteral("Salvar como modelo de rateio"), conta, modelo,
                       QString(), !conta.fornecedor.isEmpty(), false);
    if (dlg.exec() != QDialog::Accepted) return false;
    TModeloRateio m;
    m.nome = dlg.Nome();
    m.fornecedor = dlg.DoFornecedor() ? conta.fornecedor : QString();
    m.tipo = dlg.DoTipo() ? conta.tipo : QString();
    m.linhas = modelo;
    // a model of that name is replaced only when the clerk says so
    for (const TModeloRateio& outro : LeModelosRateio(conexao, conta.empresa)) {
        // Names match without regard to case, so "Matriz" finds "MATRIZ". The loop stops at the
        // first match, and refusing the replacement gives up the whole save instead of returning
        // to the name dialog.
        if (outro.nome.compare(m.nome, Qt::CaseInsensitive) != 0) continue;
        if (!MessagePresenter().Confirm(
                QStringLiteral("Já existe o modelo de rateio \"%1\". Substituí-lo por este rateio?")
                    .arg(outro.nome)))
            return false;
        // The number and version just read go into m, so the write refers to the very model the
        // clerk agreed to replace. For a new name both keep their initial values.
        m.numero = outro.numero;
        m.versao = outro.versao;
        break;
    }
    GravaModeloRateio(conexao, conta.empresa, m, true);
    return true;
}

// ---------------------------------------------------------------------------------------

TfrmModelosRateio::TfrmModelosRateio(QWidget* parent, TNetConnection& conexao,
                                     const QString& empresa)
    : QDialog(parent), conexao_(conexao), empresa_(empresa) {
    // Until Recarrega runs, both lists are empty and the two action buttons are still enabled;
    // pressing them does nothing, because Renomeia and Exclui return when Atual() gives null.
    setObjectName(QStringLiteral("frmModelosRateio"));
    setWindowTitle(QStringLiteral("Modelos de rateio — empresa %1").arg(empresa));
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    lblModelos = new QLabel(this);
    lblModelos->setObjectName(QStringLiteral("lblModelos"));
    lblModelos->setWordWrap(true);
    lay->addWidget(lblModelos);
    lstModelos = NovaLista(
        this, "lstModelos",
        {QStringLiteral("Nome"), QStringLiteral("Oferecido para"), QStringLiteral("Clientes"),
         QStringLiteral("Alterado por"), QStringLiteral("Em")});
    lstModelos->header()->setStretchLastSection(false);
    lstModelos->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    lstModelos->setColumnWidth(0, 220);
    lstModelos->setColumnWidth(2, 60);
    lstModelos->setColumnWidth(3, 95);
    lstModelos->setColumnWidth(4, 125);
    // The filter sits on this list alone, so F2 and Delete act while it has the focus and not from
    // the list of lines below.
    lstModelos->installEventFilter(this);
    lay->addWidget(lstModelos, 3);
    lstModeloLinhas = NovaLista(this, "lstModeloLinhas",
                                {QStringLiteral("Cliente"), QStringLiteral("Razão Social"),
                                 QStringLiteral("Filial"), QStringLiteral("Percentual")});
    lay->addWidget(lstModeloLinhas, 2);

    auto* botoes = new QHBoxLayout;
    btnRenomear = new QPushButton(QStringLiteral("&Renomear\u2026"), this);
    btnRenomear->setObjectName(QStringLiteral("btnRenomear"));
    btnRenomear->setToolTip(
        QStringLiteral("Muda o nome do modelo e a que contas ele é "
                       "oferecido (F2)"));
    btnExcluir = new QPushButton(QStringLiteral("&Excluir"), this);
    btnExcluir->setObjectName(QStringLiteral("btnExcluir"));
    btnExcluir->setToolTip(QStringLiteral("Exclui o modelo escolhido (Delete)"));
    btnFechar = new QPushButton(QStringLiteral("&Fechar"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    // As the default button, closing is what Enter does, rather than renaming or deleting.
    btnFechar->setDefault(true);
    botoes->addWidget(btnRenomear);
    botoes->addWidget(btnExcluir);
    botoes->addStretch(1);
    botoes->addWidget(btnFechar);
    lay->addLayout(botoes);
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::accept);
    Bind(btnRenomear, &QPushButton::clicked, this, [this] { Renomeia(); });
    Bind(btnExcluir, &QPushButton::clicked, this, [this] { Exclui(); });
    // The lower list follows the selection through this signal, whether the row changes by mouse,
    // by keyboard or through setCurrentItem in Recarrega.
    connect(lstModelos, &QTreeWidget::currentItemChanged, this, [this] { MostraLinhas(); });
    SetAcessivel(lstModelos, QStringLiteral("Modelos de rateio"),
                 QStringLiteral("Os modelos da empresa: nome, fornecedor a que são oferecidos, "
                                "clientes e a última alteração; F2 renomeia, Delete exclui"));
    SetAcessivel(lstModeloLinhas, QStringLiteral("Linhas do modelo"),
                 QStringLiteral("Cada cliente do modelo escolhido com a filial e o percentual"));
    NomeiaControles(this);
    ResizeWithinScreen(this, QSize(760, 460));
    lstModelos->setFocus(Qt::OtherFocusReason);
}

// Translates the current row to an index in modelos_. That holds while the list keeps the order in
// which Recarrega filled it, so sorting the list would break it. With no current row the index is
// -1 and the result is null. The pointer goes into modelos_ and dies with the next Recarrega.
const TModeloRateio* TfrmModelosRateio::Atual() const {
    const int i = lstModelos->indexOfTopLevelItem(lstModelos->currentItem());
    return i >= 0 && size_t(i) < modelos_.size() ? &modelos_[size_t(i)] : nullptr;
}

void TfrmModelosRateio::Recarrega() {
    const TModeloRateio* antes = Atual();
    // The number is copied out now because the assignment to modelos_ below leaves the pointer
    // dangling. The row is also noted, for the case where the model is gone.
    const qint64 numero = antes ? antes->numero : 0;
    const int linha = lstModelos->indexOfTopLevelItem(lstModelos->currentItem());
    modelos_ = LeModelosRateio(conexao_, empresa_);
    lstModelos->clear();
    QTreeWidgetItem* escolhido = nullptr;
    for (const TModeloRateio& m : modelos_) {
        auto* item = new QTreeWidgetItem(lstModelos);
        item->setText(0, m.nome);
        item->setText(1, Vinculo(m));
        item->setText(2, QString::number(m.linhas.size()));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(3, m.operador);
        item->setText(4, FormatDateTimePattern(QStringLiteral("dd/mm/yyyy hh:nn"), m.alteracao));
        if (m.numero == numero) escolhido = item;
    }
    // When the selected model no longer exists, the same row is taken, held within the new list.
    // With five models and the last one (row 4) deleted, four remain and the clamp gives row 3. On
    // the first load the row is -1 and becomes 0.
    if (!escolhido && lstModelos->topLevelItemCount() > 0)
        escolhido =
            lstModelos->topLevelItem(std::clamp(linha, 0, lstModelos->topLevelItemCount() - 1));
    if (escolhido) lstModelos->setCurrentItem(escolhido);
    lblModelos->setText(modelos_.empty()
                            ? QStringLiteral("A empresa %1 não tem modelos de rateio. Grave um com "
                                             "\"Salvar como modelo\" no rateio de uma conta.")
                                  .arg(empresa_)
                            : QStringLiteral("%1 modelo(s) de rateio da empresa %2.")
                                  .arg(modelos_.size())
                                  .arg(empresa_));
    btnRenomear->setEnabled(!modelos_.empty());
    btnExcluir->setEnabled(!modelos_.empty());
    // Called outright because a company without models gets no current item to signal; this also
    // sets the lower list's column widths in that case.
    MostraLinhas();
}

void TfrmModelosRateio::MostraLinhas() {
    const TModeloRateio* m = Atual();
    MostraLinhasModelo(lstModeloLinhas, m ? m->linhas : std::vector<TLinhaModelo>{});
}

// Works on a copy of the model, since the dialog runs its own event loop and Recarrega replaces
// the vector that the pointer leads into.
void TfrmModelosRateio::Renomeia() {
    const TModeloRateio* atual = Atual();
    if (!atual) return;
    TModeloRateio m = *atual;
    // The payable handed to the dialog is made of the model's own ties. A tie can therefore be
    // kept or dropped here but not added: for a model without a supplier both boxes come up
    // disabled.
    TContaDoModelo conta{empresa_, m.fornecedor, m.nomeFornecedor, m.tipo, m.descricaoTipo};
    TfrmNomeModelo dlg(this, QStringLiteral("Renomear o modelo de rateio"), conta, m.linhas, m.nome,
                       !m.fornecedor.isEmpty(), !m.tipo.isEmpty());
    if (dlg.exec() != QDialog::Accepted) {
        lstModelos->setFocus(Qt::OtherFocusReason);
        return;
    }
    m.nome = dlg.Nome();
    // Dropping the supplier also drops the type, because the dialog unticks the type box along
    // with the supplier box.
    if (!dlg.DoFornecedor()) m.fornecedor.clear();
    if (!dlg.DoTipo()) m.tipo.clear();
    try {
        GravaModeloRateio(conexao_, empresa_, m, false);
    } catch (const EAbort&) {
        // changed or removed meanwhile: the list as it is now
        Recarrega();
        // Rethrown so the caller still learns that the rename did not go through. Exceptions other
        // than EAbort pass straight on without a reload.
        throw;
    }
    Recarrega();
    lstModelos->setFocus(Qt::OtherFocusReason);
}

void TfrmModelosRateio::Exclui() {
    const TModeloRateio* atual = Atual();
    if (!atual) return;
    // The copy holds the version that was listed when the clerk was asked, and it stays valid
    // through the question and the reload.
    const TModeloRateio m = *atual;
    if (!MessagePresenter().Confirm(
            QStringLiteral("Excluir o modelo de rateio \"%1\"?").arg(m.nome))) {
        lstModelos->setFocus(Qt::OtherFocusReason);
        return;
    }
    try {
        ExcluiModeloRateio(conexao_, empresa_, m);
    } catch (const EAbort&) {
        Recarrega();
        throw;
    }
    // The deleted number is no longer found, so the selection falls on the same row, which now
    // holds the following model, or on the last one.
    Recarrega();
    lstModelos->setFocus(Qt::OtherFocusReason);
}

// Gives lstModelos its shortcuts and passes other events to the base class. The action goes
// through Dispatch and is not called straight from the filter, as both actions can throw EAbort.
bool TfrmModelosRateio::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lstModelos && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F2 || key == Qt::Key_Delete) {
            Dispatch([this, key] { key == Qt::Key_F2 ? Renomeia() : Exclui(); });
            // Marks the key as handled, so the list does not act on it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
