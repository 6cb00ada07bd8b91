/*
 * Runs the split-model commands on the payable shown: it reads models from the server, lets the
 * clerk choose one, previews the cents and hands the lines to the screen unsent. When a payable
 * has been read, Oferece stores its supplier's models in oferta_ with the payable's key in
 * ofertaDe_. Habilita then compares that key with the current payable to set the commands and the
 * offer panel, and Escolhe makes the same comparison before using the stored models. The commands
 * take the focused widget before a dialog opens and give the focus back after it.
 */
#include "control/modelos/ModelosBancada.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "control/bancada/TfrmPrevisaoRateio.h"
#include "control/modelos/ModeloCalculo.h"
#include "control/modelos/TfrmModelosRateio.h"
#include "core/Routines.h"
#include "widgets/Acessivel.h"
#include "widgets/Dispatch.h"
#include "widgets/Forms.h"

namespace {

// Makes a menu command that is also an action of the screen. It starts disabled and stays so until
// the constructor ends with Habilita.
QAction* Comando(QWidget* tela, QMenu* menu, const char* nome, const QString& texto,
                 const QKeySequence& atalho) {
    auto* a = new QAction(texto, tela);
    a->setObjectName(QString::fromLatin1(nome));
    a->setShortcut(atalho);
    // With this context the shortcut works while the focus is in the widget that holds the action
    // or in a child of it. That is why the action is added to `tela` as well as to the menu.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    a->setEnabled(false);
    menu->addAction(a);
    tela->addAction(a);
    return a;
}

// Messages take the key from the action itself, so changing a shortcut in the constructor changes
// the texts too.
QString Atalho(const QAction* a) {
    return a->shortcut().toString(QKeySequence::NativeText);
}

}  // namespace

// The result points into `modelos`, so the caller must keep that vector alive and unchanged while
// using it. Rows are added in vector order and not sorted, which lets the row number serve as the
// index.
const TModeloRateio* EscolheModelo(QWidget* parent, const QString& titulo,
                                   const std::vector<TModeloRateio>& modelos) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("frmEscolheModelo"));
    dlg.setWindowTitle(titulo);
    auto* lay = new QVBoxLayout(&dlg);
    auto* lista = new QListWidget(&dlg);
    lista->setObjectName(QStringLiteral("lstEscolheModelo"));
    for (const TModeloRateio& m : modelos) {
        QStringList clientes;
        // The tooltip shows the split before the choice, for example "CLIENTE A 25,00%; CLIENTE B
        // 75,00%".
        for (const TLinhaModelo& l : m.linhas)
            clientes << QStringLiteral("%1 %2").arg(l.nome.trimmed(), TextoPartes(l.partes));
        auto* item = new QListWidgetItem(m.nome, lista);
        item->setToolTip(clientes.join(QStringLiteral("; ")));
    }
    lista->setCurrentRow(0);
    lay->addWidget(lista, 1);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("&Escolher"), &dlg);
    ok->setObjectName(QStringLiteral("btnEscolher"));
    ok->setDefault(true);
    auto* cancelar = new QPushButton(QStringLiteral("&Cancelar"), &dlg);
    cancelar->setObjectName(QStringLiteral("btnCancelar"));
    botoes->addWidget(ok);
    botoes->addWidget(cancelar);
    lay->addLayout(botoes);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancelar, &QPushButton::clicked, &dlg, &QDialog::reject);
    // Enter or a double click on a row accepts the dialog as the button does.
    QObject::connect(lista, &QListWidget::itemActivated, &dlg, &QDialog::accept);
    SetAcessivel(lista, QStringLiteral("Modelos de rateio"),
                 QStringLiteral("Os modelos que podem ser aplicados; Enter escolhe"));
    NomeiaControles(&dlg);
    ResizeWithinScreen(&dlg, QSize(420, 300));
    lista->setFocus(Qt::OtherFocusReason);
    // With no models setCurrentRow(0) selects nothing and currentRow() stays -1, so the index
    // below is not reached.
    if (dlg.exec() != QDialog::Accepted || lista->currentRow() < 0) return nullptr;
    return &modelos[size_t(lista->currentRow())];
}

// The object is a child of the screen's window, and `tela` is kept by reference: it must live as
// long as the commands can run.
TModelosBancada::TModelosBancada(IRateioTela& tela) : QObject(tela.Janela()), tela_(tela) {
    setObjectName(QStringLiteral("ModelosBancada"));
    QWidget* w = tela.Janela();
    QMenu* menu = tela.MenuRateio();
    mnuAplicarModelo =
        Comando(w, menu, "mnuAplicarModelo", QStringLiteral("Aplicar &modelo de rateio\u2026"),
                QKeySequence(Qt::CTRL | Qt::Key_G));
    mnuSalvarModelo =
        Comando(w, menu, "mnuSalvarModelo", QStringLiteral("Sal&var como modelo\u2026"),
                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    mnuModelos = Comando(w, menu, "mnuModelos", QStringLiteral("Modelos de rateio\u2026"),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    mnuModeloMarcadas =
        Comando(w, menu, "mnuModeloMarcadas", QStringLiteral("Aplicar modelo às marca&das\u2026"),
                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    Bind(mnuModeloMarcadas, &QAction::triggered, this, [this] { AplicaAsMarcadas(); });
    Bind(mnuAplicarModelo, &QAction::triggered, this, [this] { AplicaModelo(); });
    Bind(mnuSalvarModelo, &QAction::triggered, this, [this] { SalvaModelo(); });
    Bind(mnuModelos, &QAction::triggered, this, [this] { MostraModelos(); });

    // the offer, above the client grid
    panOfertaModelo = new QFrame(w);
    panOfertaModelo->setObjectName(QStringLiteral("panOfertaModelo"));
    panOfertaModelo->setFrameShape(QFrame::StyledPanel);
    QPalette p = panOfertaModelo->palette();
    p.setColor(QPalette::Window, QColor(255, 248, 214));
    panOfertaModelo->setPalette(p);
    // A child widget paints its own Window colour only with this on; without it the palette set
    // above would not show.
    panOfertaModelo->setAutoFillBackground(true);
    auto* lay = new QHBoxLayout(panOfertaModelo);
    lay->setContentsMargins(6, 2, 6, 2);
    lblOfertaModelo = new QLabel(panOfertaModelo);
    lblOfertaModelo->setObjectName(QStringLiteral("lblOfertaModelo"));
    lblOfertaModelo->setWordWrap(true);
    btnOfertaModelo = new QPushButton(QStringLiteral("Aplicar modelo"), panOfertaModelo);
    btnOfertaModelo->setObjectName(QStringLiteral("btnOfertaModelo"));
    btnOfertaModelo->setFocusPolicy(Qt::NoFocus);  // the key is the way; the grid keeps the focus
    lay->addWidget(lblOfertaModelo, 1);
    lay->addWidget(btnOfertaModelo);
    // Hidden until Habilita finds an offer for the payable shown.
    panOfertaModelo->setVisible(false);
    Bind(btnOfertaModelo, &QPushButton::clicked, this, [this] { AplicaModelo(); });
    SetAcessivel(btnOfertaModelo, QStringLiteral("Aplicar modelo"),
                 QStringLiteral("Aplica à conta o modelo de rateio do fornecedor, com prévia"));
    tela.PoeAcimaDaGrade(panOfertaModelo);

    // The screen keeps these callbacks, and Habilita writes to the panel, which belongs to the
    // widget tree and may be destroyed before the last event. The guarded pointer turns such a
    // late call into nothing.
    auto vivo = QPointer<QFrame>(panOfertaModelo);
    tela.Observa([this, vivo] {
        if (vivo) Habilita();
    });
    tela.AoCarregar([this, vivo] {
        if (vivo) Oferece();
    });
    Habilita();
}

// Sets the commands and the offer from the screen's present state. It runs on dataset events, so
// it reads the lines with Linhas(false): posting here would end the clerk's typing.
void TModelosBancada::Habilita() {
    const bool editavel = tela_.Editavel();
    // False also when the payable is not editable, so `editavel && !vazia` below means an editable
    // payable that has lines.
    const bool vazia = editavel && tela_.Linhas(false).empty();
    tela_.Habilita(mnuAplicarModelo, vazia);
    tela_.Habilita(mnuSalvarModelo, editavel && !vazia);
    tela_.Habilita(mnuModelos, !tela_.Conta().empresa.isEmpty());
    // the marks change without telling: the command asks for them when they are missing; lines
    // not sent are confirmed or cancelled first, as for the current payable's split
    tela_.Habilita(mnuModeloMarcadas, !tela_.Conta().empresa.isEmpty() && !tela_.Pendente());
    // the offer stands while the payable it was read for is shown without lines
    const bool oferta = vazia && !oferta_.empty() && ofertaDe_ == tela_.Conta().chave;
    if (oferta) {
        // Names the first model and counts the rest: with three models read, the text has the
        // first one's name and " e mais 2".
        lblOfertaModelo->setText(
            QStringLiteral("O fornecedor desta conta tem o modelo de rateio \"%1\"%2: %3 aplica, "
                           "com prévia.")
                .arg(oferta_.front().nome,
                     oferta_.size() > 1 ? QStringLiteral(" e mais %1").arg(oferta_.size() - 1)
                                        : QString(),
                     Atalho(mnuAplicarModelo)));
    }
    // Changed only on a difference, since this runs at many events and showing or hiding the panel
    // lays the form out again.
    if (panOfertaModelo->isVisible() != oferta) panOfertaModelo->setVisible(oferta);
}

// Reads the offer for the payable just loaded. A payable that is not editable, has no supplier or
// already has lines costs no server call.
void TModelosBancada::Oferece() {
    // Cleared first, so that a failed read or a payable with lines does not keep the offer of the
    // one before.
    oferta_.clear();
    ofertaDe_.clear();
    const TContaTela conta = tela_.Conta();
    if (tela_.Editavel() && !conta.fornecedor.isEmpty() && tela_.Linhas(false).empty()) {
        std::vector<TModeloRateio> modelos;
        // a fault here shows nothing: the clerk opened a payable, not the models
        if (ProcuraModelosRateio(tela_.Conexao(), conta.empresa, conta.fornecedor, conta.tipo,
                                 &modelos)) {
            oferta_ = std::move(modelos);
            // Set together with oferta_: the models count only while this key equals the current
            // payable's.
            ofertaDe_ = conta.chave;
        }
    }
    Habilita();
}

// A single offered model is returned without asking; several offered are listed; with none, the
// company's whole list is read. The model is returned by value because the list it is chosen from
// is local.
std::optional<TModeloRateio> TModelosBancada::Escolhe() {
    const TContaTela conta = tela_.Conta();
    if (oferta_.size() == 1 && ofertaDe_ == conta.chave) return oferta_.front();
    // An offer read for another payable is ignored here, which leads to the company's list below.
    std::vector<TModeloRateio> modelos =
        ofertaDe_ == conta.chave ? oferta_ : std::vector<TModeloRateio>{};
    if (modelos.empty()) modelos = LeModelosRateio(tela_.Conexao(), conta.empresa);
    if (modelos.empty())
        MensErro(QStringLiteral("A empresa %1 não tem modelos de rateio. Grave um com \"Salvar "
                                "como modelo\" (%2) no rateio de uma conta.")
                     .arg(conta.empresa, Atalho(mnuSalvarModelo)),
                 true);
    const TModeloRateio* m =
        EscolheModelo(tela_.Janela(), QStringLiteral("Aplicar modelo de rateio"), modelos);
    if (!m) return std::nullopt;
    return *m;
}

// Applies to a payable without client lines. The model's parts become cents of the cost-centre
// total, the preview shows them, and on acceptance the same amounts are added to the grid, unsent.
void TModelosBancada::AplicaModelo() {
    // Linhas(true) posts the line being typed first, so a line still in the editor also counts and
    // stops the command.
    if (!tela_.Editavel() || !tela_.Linhas(true).empty()) return;
    // A guarded pointer, because the focused widget may be destroyed while a dialog is open; Foca
    // then receives null and falls back to the grid.
    const QPointer<QWidget> antes = QApplication::focusWidget();
    const std::optional<TModeloRateio> m = Escolhe();
    if (!m) {
        tela_.Foca(antes);
        return;
    }
    const qint64 total = tela_.Total();
    // The `::` is needed: inside the class the plain name finds the method, not the calculation.
    const std::vector<TLinhaAplicada> aplicadas =
        ::AplicaModelo(total, m->linhas, tela_.Filiais(), tela_.FilialAtual());
    std::vector<TLinhaPrevisao> previa;
    for (const TLinhaAplicada& a : aplicadas)
        previa.push_back({FormatMaskText(PictPess(a.linha.tipo), a.linha.inscricao),
                          a.linha.nome + QStringLiteral(" (%1)").arg(TextoPartes(a.linha.partes)),
                          false, 0, a.valor, a.sobra});
    const bool aceito = PrevisaoRateio(
        tela_.Janela(),
        QStringLiteral("Aplicar o modelo \"%1\" à conta %2").arg(m->nome, tela_.Conta().texto),
        QStringLiteral("Valor atual"), total, previa);
    // Before the answer is tested, so that the focus returns on refusal as well.
    tela_.Foca(antes);
    if (!aceito) return;
    std::vector<TLinhaTela> linhas;
    // Built from the same `aplicadas` as the preview, so the amounts added are those the clerk
    // accepted. The inscription goes unmasked here, the mask being for the preview.
    for (const TLinhaAplicada& a : aplicadas)
        linhas.push_back({a.linha.filial, a.linha.cliente, a.linha.tipo, a.linha.inscricao,
                          a.linha.nome, a.valor});
    tela_.Acrescenta(linhas);
    Habilita();
}

// Saves the split on the screen, including lines not yet sent, as a model for the payable's
// supplier and account type.
void TModelosBancada::SalvaModelo() {
    if (!tela_.Editavel()) return;
    const QPointer<QWidget> antes = QApplication::focusWidget();
    const TContaTela c = tela_.Conta();
    std::vector<TLinhaParaModelo> linhas;
    // The parts go as 0 with the cents beside them: the proportions are still to be worked out
    // from the cents.
    for (const TLinhaTela& l : tela_.Linhas(true))
        linhas.push_back(
            {TLinhaModelo{l.filial, l.cliente, l.tipo, l.inscricao, l.nome, 0}, l.centavos});
    if (linhas.empty()) return;
    const bool gravou = SalvaComoModelo(
        tela_.Janela(), tela_.Conexao(),
        TContaDoModelo{c.empresa, c.fornecedor, c.nomeFornecedor, c.tipo, c.descricaoTipo}, linhas);
    tela_.Foca(antes);
    if (gravou)
        MessagePresenter().ShowInfo(
            QStringLiteral("Modelo de rateio gravado. %1 o aplica a outra conta sem rateio.")
                .arg(Atalho(mnuAplicarModelo)));
}

// Needs a company but not an editable payable, so the models can be managed while a payable is
// merely consulted.
void TModelosBancada::MostraModelos() {
    const QString empresa = tela_.Conta().empresa;
    if (empresa.isEmpty()) return;
    const QPointer<QWidget> antes = QApplication::focusWidget();
    TfrmModelosRateio dlg(tela_.Janela(), tela_.Conexao(), empresa);
    dlg.Recarrega();
    dlg.exec();
    tela_.Foca(antes);
    // what is offered may have changed
    Oferece();
}

// Chooses from the company's whole list and not from the offer, since the marked payables may have
// other suppliers than the one shown.
void TModelosBancada::AplicaAsMarcadas() {
    const TContaTela conta = tela_.Conta();
    if (conta.empresa.isEmpty()) return;
    if (tela_.Marcadas() == 0)
        MensErro(QStringLiteral("Nenhuma conta marcada na lista: marque com Espaço (ou um clique "
                                "na primeira coluna) as contas que recebem o modelo."),
                 true);
    const QPointer<QWidget> antes = QApplication::focusWidget();
    const std::vector<TModeloRateio> modelos = LeModelosRateio(tela_.Conexao(), conta.empresa);
    if (modelos.empty())
        MensErro(QStringLiteral("A empresa %1 não tem modelos de rateio. Grave um com \"Salvar "
                                "como modelo\" (%2) no rateio de uma conta.")
                     .arg(conta.empresa, Atalho(mnuSalvarModelo)),
                 true);
    const TModeloRateio* m = EscolheModelo(
        tela_.Janela(), QStringLiteral("Aplicar modelo de rateio às contas marcadas"), modelos);
    tela_.Foca(antes);
    if (!m) return;
    // the parts as the proportions of the split, as a payable's lines are
    std::vector<TLinhaTela> linhas;
    // The parts travel in the field meant for cents, because the batch uses the lines as
    // proportions. Lines of 250000 and 750000 parts (25% and 75%) give a payable of 10000 cents
    // 2500 and 7500.
    for (const TLinhaModelo& l : m->linhas)
        linhas.push_back({l.filial, l.cliente, l.tipo,
                          FormatMaskText(PictPess(l.tipo), l.inscricao), l.nome, l.partes});
    tela_.AplicaAsMarcadas(
        QStringLiteral("Aplicar o modelo \"%1\" às contas marcadas").arg(m->nome), linhas);
    Habilita();
}
