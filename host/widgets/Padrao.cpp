/*
 * Builds the frame shared by the MDI screens: menu bar, tool bar, a data sheet page and a form
 * page, navigator bar and the data source dtsPadrao. Tool buttons are paired with menu actions,
 * and both sides of a pair run the same virtual handler, which a derived screen may override. The
 * constructor makes and binds the widgets, FormCreate sets the first states, and from then on
 * changes of the data set's state switch the buttons through SetEnabled, which carries the state
 * over to the paired action.
 */
#include "widgets/Padrao.h"

#include <QEvent>
#include <QHBoxLayout>

#include "core/Routines.h"
#include "widgets/Dispatch.h"
#include "widgets/HelpWindow.h"
#include "widgets/Pesquisar.h"

namespace {

// Keeps a child at the right edge of its parent.
class TRightAnchor : public QObject {
  public:
    // Owned by the child, so it goes when the child does and nobody has to keep a pointer. The
    // child must already have its parent here, because the filter watches the parent's resizes.
    TRightAnchor(QWidget* child, int margin) : QObject(child), child_(child), margin_(margin) {
        child->parentWidget()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Resize) {
            auto* p = static_cast<QWidget*>(o);
            // Moves the child sideways and leaves its height on the bar alone: a parent 961 wide,
            // a child 72 wide and a margin of 8 give x = 881.
            child_->move(p->width() - child_->width() - margin_, child_->y());
        }
        // False lets the parent handle its own resize as well.
        return false;
    }

  private:
    QWidget* child_;
    int margin_;
};

QAction* NewAction(QMenu* menu, const QString& name, const QString& text) {
    auto* a = menu->addAction(text);
    a->setObjectName(name);
    return a;
}

}  // namespace

TfrmPadrao::TfrmPadrao(QWidget* parent) : TForm(parent) {
    // Set before DoCreate runs, which reads it to decide whether to show the screen straight after
    // FormCreate.
    FormStyle = TFormStyle::MDIChild;
    resize(961, 554);
    // the screens' bounds are laid out for a narrow 11-pixel font
    QFont base = font();
    // The form's former family stays second in the list, for a machine without the condensed one.
    base.setFamilies({QStringLiteral("DejaVu Sans Condensed"), base.family()});
    base.setPixelSize(11);
    setFont(base);
    // Kept as a member because InsertBand adds to it later.
    layForm_ = new QVBoxLayout(this);
    layForm_->setContentsMargins(0, 0, 0, 0);
    layForm_->setSpacing(0);

    // main menu
    mnuMenu = new QMenuBar(this);
    mnuMenu->setObjectName(QStringLiteral("mnuMenu"));
    // Keeps the menu inside the form on desktops that would move it to a global menu bar.
    mnuMenu->setNativeMenuBar(false);
    layForm_->setMenuBar(mnuMenu);
    mnuOperacao = mnuMenu->addMenu(QStringLiteral("&Operação"));
    mnuOperacao->setObjectName(QStringLiteral("mnuOperacao"));
    mnuListagem =
        NewAction(mnuOperacao, QStringLiteral("mnuListagem"), QStringLiteral("&Listagem"));
    mnuConfigImpressora = NewAction(mnuOperacao, QStringLiteral("mnuConfigImpressora"),
                                    QStringLiteral("&Configurar Impressora"));
    mnuOperacao->addSeparator();
    mnuImprimir =
        NewAction(mnuOperacao, QStringLiteral("mnuImprimir"), QStringLiteral("&Imprimir"));
    mnuFechar = NewAction(mnuOperacao, QStringLiteral("mnuFechar"), QStringLiteral("&Fechar"));
    mnuManutencao = mnuMenu->addMenu(QStringLiteral("&Manutenção"));
    mnuManutencao->setObjectName(QStringLiteral("mnuManutencao"));
    mnuIncluir = NewAction(mnuManutencao, QStringLiteral("mnuIncluir"), QStringLiteral("&Incluir"));
    mnuAlterar = NewAction(mnuManutencao, QStringLiteral("mnuAlterar"), QStringLiteral("&Alterar"));
    mnuExcluir = NewAction(mnuManutencao, QStringLiteral("mnuExcluir"), QStringLiteral("&Excluir"));
    mnuConfirmar =
        NewAction(mnuManutencao, QStringLiteral("mnuConfirmar"), QStringLiteral("&Confirmar"));
    mnuCancelar =
        NewAction(mnuManutencao, QStringLiteral("mnuCancelar"), QStringLiteral("Ca&ncelar"));
    mnuProcurar =
        NewAction(mnuManutencao, QStringLiteral("mnuProcurar"), QStringLiteral("&Procurar"));
    mnuVerificar =
        NewAction(mnuManutencao, QStringLiteral("mnuVerificar"), QStringLiteral("&Verificar"));
    mnuFolhas = mnuMenu->addMenu(QStringLiteral("&Folhas"));
    mnuFolhas->setObjectName(QStringLiteral("mnuFolhas"));
    mnuFolhaDados =
        NewAction(mnuFolhas, QStringLiteral("mnuFolhaDados"), QStringLiteral("Folha de &Dados"));
    mnuFormulario =
        NewAction(mnuFolhas, QStringLiteral("mnuFormulario"), QStringLiteral("&Formulário"));
    // The marks on these two follow the active page; FormCreate and pgcPadraoChange set them.
    mnuFolhaDados->setCheckable(true);
    mnuFormulario->setCheckable(true);
    mnuAjudaMenu = mnuMenu->addMenu(QStringLiteral("Aj&uda"));
    mnuAjudaMenu->setObjectName(QStringLiteral("mnuAjudaMenu"));
    mnuAjuda = NewAction(mnuAjudaMenu, QStringLiteral("mnuAjuda"), QStringLiteral("&Ajuda"));
    mnuAjuda->setShortcut(QKeySequence(Qt::Key_F1));

    // tool bar
    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    panMenu->setFixedHeight(30);
    layForm_->addWidget(panMenu);
    // One row per tool button. `member` is the address of the form's pointer, which the loop
    // fills, so code that uses the sbt buttons has to come after the loop.
    struct Btn {
        TSpeedButton** member;
        const char* name;
        const char* hint;
        const char* glyph;
        QColor color;
        // Pixels from the bar's left edge. Buttons are 24 wide and neighbours 25 apart, as 4 and
        // 29; the bar stays empty between 178, where Verificar ends, and 351, where Imprimir
        // starts.
        int left;
        TToolIcon icon;
    };
    const Btn buttons[] = {
        {&sbtIncluir, "sbtIncluir", "Incluir", "+", QColor(40, 150, 60), 4, TToolIcon::Incluir},
        {&sbtAlterar, "sbtAlterar", "Alterar", "A", QColor(60, 110, 190), 29, TToolIcon::Alterar},
        {&sbtExcluir, "sbtExcluir", "Excluir", "\u2212", QColor(200, 60, 50), 54,
         TToolIcon::Excluir},
        {&sbtConfirmar, "sbtConfirmar", "Confirmar", "\u2713", QColor(30, 140, 90), 79,
         TToolIcon::Confirmar},
        {&sbtCancelar, "sbtCancelar", "Cancelar", "\u2715", QColor(190, 80, 40), 104,
         TToolIcon::Cancelar},
        {&sbtProcurar, "sbtProcurar", "Procurar", "P", QColor(110, 90, 170), 129,
         TToolIcon::Procurar},
        {&sbtVerificar, "sbtVerificar", "Verificar", "V", QColor(20, 130, 150), 154,
         TToolIcon::Verificar},
        {&sbtImprimir, "sbtImprimir", "Imprimir", "I", QColor(90, 90, 90), 351,
         TToolIcon::Imprimir},
        {&sbtAjuda, "sbtAjuda", "Ajuda", "?", QColor(200, 150, 20), 387, TToolIcon::Ajuda},
        {&sbtFechar, "sbtFechar", "Fechar", "X", QColor(150, 40, 40), 423, TToolIcon::Fechar},
    };
    for (const Btn& b : buttons) {
        auto* btn = new TSpeedButton(panMenu);
        btn->setObjectName(QString::fromLatin1(b.name));
        btn->SetHint(QString::fromUtf8(b.hint));
        btn->SetGlyph(ToolIcon(b.icon, QString::fromUtf8(b.glyph), b.color));
        btn->SetBounds(b.left, 3, 24, 24);
        *b.member = btn;
    }
    lblCodTela = new QLabel(panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setGeometry(880, 7, 72, 16);
    lblCodTela->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont small = lblCodTela->font();
    small.setPixelSize(10);
    lblCodTela->setFont(small);
    // No pointer is kept: the anchor belongs to the label.
    new TRightAnchor(lblCodTela, 8);

    // pages
    pgcPadrao = new TPageControl98(this);
    pgcPadrao->setObjectName(QStringLiteral("pgcPadrao"));
    layForm_->addWidget(pgcPadrao, 1);
    tshFolhaDados = new TTabSheet(QStringLiteral("Folha de Dados"));
    tshFolhaDados->setObjectName(QStringLiteral("tshFolhaDados"));
    auto* layDados = new QVBoxLayout(tshFolhaDados);
    layDados->setContentsMargins(2, 2, 2, 2);
    dbgPadrao = new TDBGrid(tshFolhaDados);
    dbgPadrao->setObjectName(QStringLiteral("dbgPadrao"));
    layDados->addWidget(dbgPadrao);
    tshFormulario = new TTabSheet(QStringLiteral("Formulário"));
    tshFormulario->setObjectName(QStringLiteral("tshFormulario"));
    auto* layForm = new QVBoxLayout(tshFormulario);
    layForm->setContentsMargins(0, 0, 0, 0);
    scbFormulario = new QScrollArea(tshFormulario);
    scbFormulario->setObjectName(QStringLiteral("scbFormulario"));
    scbFormulario->setFrameShape(QFrame::NoFrame);
    // The panel keeps its own size, and scroll bars appear when the page is smaller than it.
    scbFormulario->setWidgetResizable(false);
    // Made without a parent, since setWidget takes ownership of it.
    pnlFormulario = new QWidget;
    pnlFormulario->setObjectName(QStringLiteral("pnlFormulario"));
    scbFormulario->setWidget(pnlFormulario);
    layForm->addWidget(scbFormulario);
    pgcPadrao->AddPage(tshFolhaDados);
    pgcPadrao->AddPage(tshFormulario);

    dtsPadrao = new TDataSource(this);
    dtsPadrao->setObjectName(QStringLiteral("dtsPadrao"));

    // navigator bar
    panNavigator = new QFrame(this);
    panNavigator->setObjectName(QStringLiteral("panNavigator"));
    panNavigator->setFrameShape(QFrame::StyledPanel);
    panNavigator->setFixedHeight(27);
    auto* layNav = new QHBoxLayout(panNavigator);
    layNav->setContentsMargins(6, 2, 4, 2);
    dbtNome = new TDBText(panNavigator);
    dbtNome->setObjectName(QStringLiteral("dbtNome"));
    QFont bold = dbtNome->font();
    bold.setBold(true);
    dbtNome->setFont(bold);
    dbnPadrao = new TDBNavigator(panNavigator);
    dbnPadrao->setObjectName(QStringLiteral("dbnPadrao"));
    // The stretch gives the name the spare width and leaves the navigator at the right end.
    layNav->addWidget(dbtNome, 1);
    layNav->addWidget(dbnPadrao);
    layForm_->addWidget(panNavigator);

    pmnNavegar = new QMenu(this);
    pmnNavegar->setObjectName(QStringLiteral("pmnNavegar"));
    Primeiro1 = NewAction(pmnNavegar, QStringLiteral("Primeiro1"), QStringLiteral("&Primeiro"));
    Anterior1 = NewAction(pmnNavegar, QStringLiteral("Anterior1"), QStringLiteral("&Anterior"));
    Proximo1 = NewAction(pmnNavegar, QStringLiteral("Proximo1"), QStringLiteral("P&róximo"));
    Ultimo1 = NewAction(pmnNavegar, QStringLiteral("Ultimo1"), QStringLiteral("&Último"));
    // With this policy a right click on the grid arrives as a signal instead of a context menu
    // event; the handler opens pmnNavegar at that point, mapped from the viewport's coordinates to
    // the screen's.
    dbgPadrao->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(dbgPadrao, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmnNavegar->popup(dbgPadrao->viewport()->mapToGlobal(p)); });

    // Neither message list is given a parent, so the destructor deletes both.
    msgPadrao = new TMessages;
    msgMensagensPadroes = new TMessages(QStringList{
        QStringLiteral("Excluir|Confirma a exclusão do registro?"),
        QStringLiteral("Ajuda|Ajuda do sistema"),
        QStringLiteral("Imprimir|Não há relatório para esta tela."),
        QStringLiteral("Procurar|Não há registros para procurar."),
    });

    // menu items with their buttons; shortcuts act while the focus is in this screen
    const std::pair<TSpeedButton*, QAction*> pairs[] = {
        {sbtIncluir, mnuIncluir},     {sbtAlterar, mnuAlterar},   {sbtExcluir, mnuExcluir},
        {sbtConfirmar, mnuConfirmar}, {sbtCancelar, mnuCancelar}, {sbtProcurar, mnuProcurar},
        {sbtVerificar, mnuVerificar}, {sbtImprimir, mnuImprimir}, {sbtAjuda, mnuAjuda},
        {sbtFechar, mnuFechar}};
    // MenuOf reads this property back as a QObject*, so the stored type must stay the same in both
    // places. It has to be set before SetEnabled is first used, or the menu item would not follow
    // its button.
    for (auto [b, a] : pairs) b->setProperty("pagMenuItem", QVariant::fromValue<QObject*>(a));
    for (QMenu* m : {mnuOperacao, mnuManutencao, mnuFolhas, mnuAjudaMenu})
        for (QAction* a : m->actions()) {
            // Several screens can be open in one main window, and with the default window-wide
            // context their equal shortcuts, F1 for one, would be ambiguous.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // This context looks at the focus within the widgets an action was added to, so the
            // action must belong to the form itself and not just to its menu.
            addAction(a);
        }

    // bindings: virtual handlers, so the derived screen's run in place of these
    using H = void (TfrmPadrao::*)(QObject*);
    // The same pairs as above, each with its handler. A call through a pointer to a virtual member
    // still reaches the derived class's override.
    const std::tuple<TSpeedButton*, QAction*, H> handlers[] = {
        {sbtIncluir, mnuIncluir, &TfrmPadrao::sbtIncluirClick},
        {sbtAlterar, mnuAlterar, &TfrmPadrao::sbtAlterarClick},
        {sbtExcluir, mnuExcluir, &TfrmPadrao::sbtExcluirClick},
        {sbtConfirmar, mnuConfirmar, &TfrmPadrao::sbtConfirmarClick},
        {sbtCancelar, mnuCancelar, &TfrmPadrao::sbtCancelarClick},
        {sbtProcurar, mnuProcurar, &TfrmPadrao::sbtProcurarClick},
        {sbtVerificar, mnuVerificar, &TfrmPadrao::sbtVerificarClick},
        {sbtImprimir, mnuImprimir, &TfrmPadrao::sbtImprimirClick},
        {sbtAjuda, mnuAjuda, &TfrmPadrao::sbtAjudaClick},
        {sbtFechar, mnuFechar, &TfrmPadrao::sbtFecharClick}};
    for (const auto& entry : handlers) {
        // named copies: clang 14 cannot capture structured bindings
        TSpeedButton* b = std::get<0>(entry);
        QAction* a = std::get<1>(entry);
        const H h = std::get<2>(entry);
        // The handler receives the button or the action as sender, depending on which was used.
        Bind(b, &QToolButton::clicked, this, [this, b, h] { (this->*h)(b); });
        Bind(a, &QAction::triggered, this, [this, a, h] { (this->*h)(a); });
    }
    // The two page items have no tool button, so they are bound outside the table.
    Bind(mnuFolhaDados, &QAction::triggered, this, [this] { mnuFolhaDadosClick(mnuFolhaDados); });
    Bind(mnuFormulario, &QAction::triggered, this, [this] { mnuFormularioClick(mnuFormulario); });
    pgcPadrao->OnChange = [this](QObject* s) { pgcPadraoChange(s); };
    // no events while the screen is still being put together
    Bind(dtsPadrao, &TDataSource::StateChanged, this, [this] {
        // DoCreate marks the form created before it runs FormCreate, so a data set opened in a
        // derived FormCreate already reaches the handler.
        if (Created()) dtsPadraoStateChange(dtsPadrao);
    });
    // Looks the data set up at the time of the click, so one assigned after construction is found;
    // with none, or a closed one, the click does nothing. The connections below hold copies of
    // this lambda, which therefore outlive the constructor.
    auto navigate = [this](void (TDataSet::*move)()) {
        TDataSet* set = dtsPadrao->DataSet();
        if (set && set->Active()) (set->*move)();
    };
    Bind(Primeiro1, &QAction::triggered, this, [=] { navigate(&TDataSet::First); });
    Bind(Anterior1, &QAction::triggered, this, [=] { navigate(&TDataSet::Prior); });
    Bind(Proximo1, &QAction::triggered, this, [=] { navigate(&TDataSet::Next); });
    Bind(Ultimo1, &QAction::triggered, this, [=] { navigate(&TDataSet::Last); });
}

TfrmPadrao::~TfrmPadrao() {
    delete msgPadrao;
    delete msgMensagensPadroes;
}

// Null for a null button and for one that was not paired with a menu item.
QAction* TfrmPadrao::MenuOf(TSpeedButton* b) const {
    return b ? qobject_cast<QAction*>(b->property("pagMenuItem").value<QObject*>()) : nullptr;
}

void TfrmPadrao::SetEnabled(TSpeedButton* b, bool on) {
    b->setEnabled(on);
    // Copies the button's resulting state and not `on`: a button inside a disabled parent stays
    // disabled, and its menu item then does too.
    if (QAction* a = MenuOf(b)) a->setEnabled(b->isEnabled());
}

// Bands go between the tool bar and the pages in the order of the calls: the first gets index 1,
// the second index 2.
void TfrmPadrao::InsertBand(QWidget* band) {
    // menu bar is the layout's menu bar; index 0 is the tool bar
    layForm_->insertWidget(1 + bandsInserted_, band);
    // Counts insertions and is not lowered when a band is removed.
    ++bandsInserted_;
}

void TfrmPadrao::FormCreate(QObject*) {
    // No edit is under way yet; dtsPadraoStateChange enables these two once the data set is being
    // edited.
    SetEnabled(sbtConfirmar, false);
    SetEnabled(sbtCancelar, false);
    // only the check marks: the page-change handler is the derived screen's to run
    mnuFormulario->setChecked(pgcPadrao->ActivePage() == tshFormulario);
    mnuFolhaDados->setChecked(pgcPadrao->ActivePage() == tshFolhaDados);
}

void TfrmPadrao::FormClose(QObject*, TCloseAction& action) {
    // Replaces the MDI default of minimizing: closeEvent then accepts the close and schedules the
    // frame's deletion. An override that sets another action keeps the screen alive.
    action = TCloseAction::Free;
}

void TfrmPadrao::sbtIncluirClick(QObject*) {
    // Brings the form page forward and leaves the data set's state untouched, as does
    // sbtAlterarClick.
    pgcPadrao->SetActivePage(tshFormulario);
}

void TfrmPadrao::sbtAlterarClick(QObject*) {
    pgcPadrao->SetActivePage(tshFormulario);
}

void TfrmPadrao::sbtExcluirClick(QObject*) {
    TDataSet* set = dtsPadrao->DataSet();
    // Checked before the question, so that the user is not asked to confirm when there is no
    // record to delete.
    if (!set || !set->Active() || set->IsEmpty()) return;
    if (!MessagePresenter().Confirm(msgMensagensPadroes->Msg(QStringLiteral("Excluir")))) return;
    set->Delete();
}

void TfrmPadrao::sbtConfirmarClick(QObject*) {
    TDataSet* set = dtsPadrao->DataSet();
    // Outside an edit there is nothing to post, and the click is ignored; Cancelar follows the
    // same rule.
    if (Editing(set)) set->Post();
}

void TfrmPadrao::sbtCancelarClick(QObject*) {
    TDataSet* set = dtsPadrao->DataSet();
    if (Editing(set)) set->Cancel();
}

void TfrmPadrao::sbtProcurarClick(QObject*) {
    Procura(dtsPadrao->DataSet());
}

// Does nothing unless a derived screen overrides it.
void TfrmPadrao::sbtVerificarClick(QObject*) {}

void TfrmPadrao::sbtImprimirClick(QObject*) {
    MessagePresenter().ShowInfo(msgMensagensPadroes->Msg(QStringLiteral("Imprimir")));
}

void TfrmPadrao::sbtAjudaClick(QObject*) {
    // With HelpContext left at 0, HelpSectionOf finds no section and the guide opens at its start.
    THelpWindow::Open(HelpContext, this);
}

void TfrmPadrao::sbtFecharClick(QObject*) {
    // Runs closeEvent and with it FormClose. The deletion for Free is deferred, so the button that
    // sent the click still exists when this handler returns.
    Close();
}

void TfrmPadrao::mnuFolhaDadosClick(QObject* sender) {
    pgcPadrao->SetActivePage(tshFolhaDados);
    // The click has already flipped the item's own check mark. Choosing the page that is showing
    // would leave it unmarked, so the handler runs here whether or not the page changed.
    pgcPadraoChange(sender);
}

void TfrmPadrao::mnuFormularioClick(QObject* sender) {
    pgcPadrao->SetActivePage(tshFormulario);
    pgcPadraoChange(sender);
}

void TfrmPadrao::pgcPadraoChange(QObject*) {
    // Both marks come from the active page and not from the sender, so this gives the same result
    // for a tab click and a menu click.
    mnuFormulario->setChecked(pgcPadrao->ActivePage() == tshFormulario);
    mnuFolhaDados->setChecked(pgcPadrao->ActivePage() == tshFolhaDados);
}

void TfrmPadrao::dtsPadraoStateChange(QObject*) {
    // During an edit Confirmar and Cancelar are on and Incluir, Alterar and Excluir off; outside
    // one it is the reverse. The paired menu items and their shortcuts follow through SetEnabled.
    const bool editing = Editing(dtsPadrao->DataSet());
    SetEnabled(sbtConfirmar, editing);
    SetEnabled(sbtCancelar, editing);
    SetEnabled(sbtIncluir, !editing);
    SetEnabled(sbtAlterar, !editing);
    SetEnabled(sbtExcluir, !editing);
}
