// The filter dialog's components, catalogue and event bindings.
#include "filter/TfrmFiltroLancContPagar.h"

#include <QApplication>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

#include "control/Cli_PAG20000.h"
#include "control/HostQueries.h"
#include "control/TfrmContRateio.h"
#include "core/Context.h"
#include "core/Net.h"
#include "core/Routines.h"
#include "core/Values.h"
#include "widgets/Acessivel.h"
#include "widgets/Dispatch.h"
#include "widgets/HostApp.h"
#include "widgets/PesquisaLista.h"
#include "widgets/ShowAvi.h"

// ---------------------------------------------------------------- radio group

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    // Choosing one button releases the other. SetItemIndex has to lift this for a moment when it
    // clears the choice.
    group_->setExclusive(true);
    int i = 0;
    for (const QString& item : items) {
        auto* b = new QRadioButton(item, this);
        // The group has no name yet while it is being constructed, so this yields "_0", "_1" and
        // so on; buildLayout names the buttons again once the group has its own name.
        b->setObjectName(QStringLiteral("%1_%2").arg(objectName()).arg(i));
        // Rows of 17 pixels from 15 down: three items start at 15, 32 and 49 and end at 66, inside
        // the groups of height 70 made in buildLayout.
        b->setGeometry(8, 15 + i * 17, 100, 17);
        // The position in items becomes the id, which is why checkedId can serve as the item
        // index.
        group_->addButton(b, i);
        buttons_ << b;
        ++i;
    }
}

int TRadioGroup::ItemIndex() const {
    // QButtonGroup gives -1 when no button is chosen, the state that SetItemIndex leaves for an
    // index out of range.
    return group_->checkedId();
}

// An index within range chooses that button; any other, such as -1, leaves none chosen.
void TRadioGroup::SetItemIndex(int i) {
    if (i >= 0 && i < buttons_.size()) {
        buttons_.at(i)->setChecked(true);
        return;
    }
    // An exclusive group does not let its chosen button be switched off, so the rule is lifted
    // while the buttons are cleared and then put back for the next click.
    group_->setExclusive(false);
    for (QRadioButton* b : buttons_) b->setChecked(false);
    group_->setExclusive(true);
}

// ---------------------------------------------------------------- catalogue

namespace {

// One entry per message, with the key before the bar and the text after it. setupData hands them
// to msgPadrao and the dialog asks for them by key, so a key changed here has to change where it
// is asked for as well.
const char* const kCatalogo[] = {
    "Fornecedor|Fornecedor",
    "Filial_origem|Filial",
    "Filial_lanc|Filial",
    "Tipo_Canta|Tipo de Conta a Pagar",
    "NrNotaFisc_menor|Número inicial deve ser menor ou igual ao número final.",
    "NrNotaFiscIni_inf|Número inicial deve ser informado.",
    "NrNotaFiscFin_inf|Número final deve ser informado.",
    "DtEmissaoIni_inf|Data de emissão inicial deve ser informada.",
    "DtEmissaoIni_menor|Data de emissão inicial deve ser menor ou igual a data de emissão final.",
    "DtEmissaoFin_inf|Data de emissão final deve ser informada.",
    "DtEntradaIni_inf|Data de entrada inicial deve ser informada.",
    "DtEntradaIni_menor|Data de entrada inicial deve ser menor ou igual a data de entrada final.",
    "DtEntradaFin_inf|Data de entrada final deve ser informada.",
    "VrDocuIni_inf|Valor documento inicial deve ser informado.",
    "VrDocuIni_menor|Valor documento inicial deve ser menor ou igual ao valor documento final.",
    "VrDocuFin_inf|Valor documento final deve ser informado.",
    ("VencIni_menor|Data de vencimento inicial deve ser menor ou igual a data de vencimento "
     "final."),
    "VencIni_inf|Data de vencimento inicial deve ser informada.",
    "VencFin_inf|Data de vencimento final deve ser informada.",
    "VrOrigIni_inf|Valor original inicial deve ser informado.",
    "VrOrigIni_menor|Valor original inicial deve ser menor ou igual ao valor original final.",
    "VrOrigFin_inf|Valor original final deve ser informado.",
    "VrLiquIni_inf|Valor líquido inicial deve ser informado.",
    "VrLiquIni_menor|Valor líquido inicial deve ser menor ou igual ao valor líquido final.",
    "VrLiquFin_inf|Valor líquido final deve ser informado.",
    "Tipo_Conta|Tipo de Conta",
    "Forn_inf|Fornecedor deve ser informado.",
    "FiliOrig_inf|Filial origem deve ser informada.",
    "FiliLanc_inf|Filial lançamento deve ser informada.",
    "TipoConta_inf|Tipo de conta deve ser informada.",
    "Fili_Cad|Não há filial cadastrada.",
    "Fornec_Cad|Não há fornecedor cadastrado.",
    "TipoCt_Cad|Não há tipo de conta a pagar cadastrado.",
    "OperadorLanc|Operador de Lançamento",
    "OperLanc_Inf|Operador de Lançamento deve ser informado.",
    "OperNCad|Não há operador de lançamento cadastrado.",
    "NrOrcaAte_inf|Orçamento final deve ser informado.",
    "NrOrcaDe_inf|Orçamento inicial deve ser informado.",
    "NrOrca_menor|Orçamento inicial deve ser menor ou igual ao orçamento final.",
};

// Children inherit the bold font of their group box. This gives the same font with the bold taken
// off, for the controls that are to look normal inside it.
QFont Regular(const QWidget* w) {
    QFont f = w->font();
    f.setBold(false);
    return f;
}

template <typename W>
W* Named(W* w, const char* name) {
    // Hands the same pointer back, so creation and naming fit in one expression. The names matter
    // beyond this unit: btfSaveOpcClick uses the name of a "Lista" button as the key of its saved
    // entry, so renaming one loses that entry in options already saved.
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A criterion's group box: bold caption, regular contents.
QGroupBox* Box(QWidget* parent, const char* name, const QString& caption, int l, int t, int w,
               int h) {
    auto* b = Named(new QGroupBox(caption, parent), name);
    QFont bold = b->font();
    bold.setBold(true);
    b->setFont(bold);
    b->setGeometry(l, t, w, h);
    return b;
}

// Row 0 is the upper line and any other value the lower one, here and in the next helpers. The
// label runs from 6 to 30, where RowEdit places its edit.
QLabel* RowLabel(QGroupBox* box, const char* name, const QString& text, int row) {
    auto* l = Named(new QLabel(text, box), name);
    l->setFont(Regular(box));
    l->setGeometry(6, row == 0 ? 19 : 44, 24, 17);
    return l;
}

template <typename E>
E* RowEdit(QGroupBox* box, const char* name, int row) {
    // The edit starts at 30 and stops 6 pixels short of the right edge: in the "Vencimento" box,
    // 123 wide, it is 87 wide and ends at 117. The width is read from the box at once, so the box
    // must have its geometry before this is called.
    auto* e = Named(new E(box), name);
    e->setFont(Regular(box));
    e->setGeometry(30, row == 0 ? 16 : 41, box->width() - 36, 21);
    return e;
}

QRadioButton* Radio(QGroupBox* box, const char* name, const QString& text, int row) {
    auto* r = Named(new QRadioButton(text, box), name);
    r->setFont(Regular(box));
    // The lower row is shorter to leave room for the picker: in a box 97 wide it runs from 8 to
    // 69, exactly where PickerButton puts its button.
    r->setGeometry(8, row == 0 ? 17 : 42, row == 0 ? box->width() - 12 : box->width() - 36, 18);
    return r;
}

TBtnPesquisa* PickerButton(QGroupBox* box, const char* name, QRadioButton* lista,
                           TDataSource* source, const QString& empty) {
    auto* b = Named(new TBtnPesquisa(box), name);
    b->setGeometry(box->width() - 28, 40, 21, 21);
    b->SetHint(QStringLiteral("Pesquisar"));
    b->SetAssociate(lista);
    b->DataSource = source;
    b->EmptyError = empty;
    b->setEnabled(false);
    return b;
}

// A page: lowered panel, borderless scroll box, untitled group box holding the criteria.
QGroupBox* PageBody(TTabSheet* page, QFrame*& panel, QScrollArea*& scroll, const char* panelName,
                    const char* scrollName, const char* boxName) {
    // Builds the page from the outside in and returns the innermost box, which is the parent for
    // the page's criteria. panel and scroll are references to the caller's members and are filled
    // on the way.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    panel = Named(new QFrame(page), panelName);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(2);
    layout->addWidget(panel);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(2, 2, 2, 2);
    scroll = Named(new QScrollArea(panel), scrollName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    inner->addWidget(scroll);
    auto* box = Named(new QGroupBox(scroll), boxName);
    // The scroll area resizes the box with the page, but not below this size, so scroll bars
    // appear when there is less room than 568 by 166. fitValueEdits raises the width when the
    // criteria need more.
    box->setMinimumSize(568, 166);
    scroll->setWidget(box);
    return box;
}

}  // namespace

// ---------------------------------------------------------------- construction

TfrmFiltroLancContPagar::TfrmFiltroLancContPagar(QWidget* parent) : TfrmFiltroPadrao(parent) {
    setObjectName(QStringLiteral("frmFiltroLancContPagar"));
    // The order is fixed: buildLayout gives the pickers the data sources made in setupData, and
    // bindEvents needs the finished controls. Binding after the layout also means that the default
    // choices made there run no handler.
    setupData();
    buildLayout();
    bindEvents();
    NomeiaControles(this);
}

TfrmFiltroLancContPagar::~TfrmFiltroLancContPagar() {
    // A dialog deleted along with its parent window would otherwise leave CriaFiltroLancContPagar
    // a pointer to a dead object. With the global null, the next launch creates a new one. The
    // test spares the pointer if it names another dialog.
    if (frmFiltroLancContPagar == this) frmFiltroLancContPagar = nullptr;
}

// Reads from msgPadrao, which setupData fills, so it gives the dialog's texts only after that.
QString TfrmFiltroLancContPagar::Msg(const char* key) const {
    return msgPadrao.Msg(QString::fromLatin1(key));
}

void TfrmFiltroLancContPagar::setupData() {
    QStringList lines;
    // The texts carry accents and are read as UTF-8. The Latin-1 conversion used for keys and
    // object names would garble them.
    for (const char* line : kCatalogo) lines << QString::fromUtf8(line);
    msgPadrao.SetMessages(lines);

    // These queries feed the pickers and nothing is edited through them, hence ReadOnly below.
    // Picker opens one when its button is clicked. As children of the dialog they are deleted with
    // it.
    qryFilial = Named(new TADOIBQuery(this), "qryFilial");
    qryFornecedor = Named(new TADOIBQuery(this), "qryFornecedor");
    qryTipoCtPagar = Named(new TADOIBQuery(this), "qryTipoCtPagar");
    qryOperLanc = Named(new TADOIBQuery(this), "qryOperLanc");
    SetupQryFilial(*qryFilial);
    SetupQryFornecedor(*qryFornecedor);
    SetupQryTipoCtPagar(*qryTipoCtPagar);
    SetupQryOperLanc(*qryOperLanc);
    for (TADOIBQuery* q : {qryFilial, qryFornecedor, qryTipoCtPagar, qryOperLanc})
        q->ReadOnly = true;
    // The field must exist by now, so this follows SetupQryFornecedor. The handler decides how the
    // number is displayed and leaves the stored value as it is.
    qryFornecedor->FieldByName(QStringLiteral("NRINSJURFORN")).OnGetText =
        [this](TField& f, QString& text, bool display) {
            qryFornecedorNRINSJURFORNGetText(f, text, display);
        };

    dtsFilial = Named(new TDataSource(this), "dtsFilial");
    dtsFornecedor = Named(new TDataSource(this), "dtsFornecedor");
    dtsTipoCtPagar = Named(new TDataSource(this), "dtsTipoCtPagar");
    dtsOperLanc = Named(new TDataSource(this), "dtsOperLanc");
    // This one source serves both branch criteria, origin and posting. Each picker writes to a
    // string of its own, so the two selections stay apart although the records are shared.
    dtsFilial->SetDataSet(qryFilial);
    dtsFornecedor->SetDataSet(qryFornecedor);
    dtsTipoCtPagar->SetDataSet(qryTipoCtPagar);
    dtsOperLanc->SetDataSet(qryOperLanc);

    // Receives the reply of GetGeralPag in sbtLimpaClick. The two number fields are the days
    // before and after today that make up its due-date range, and their names must match those
    // asked for there.
    cdsGeralPag = Named(new TClientDataSet(this), "cdsGeralPag");
    cdsGeralPag->AddField(QStringLiteral("CDGERALPAG"), TFieldType::String, 1);
    cdsGeralPag->AddField(QStringLiteral("QTDIAANTLANP"), TFieldType::Float);
    cdsGeralPag->AddField(QStringLiteral("QTDIAAPOLANP"), TFieldType::Float);
}

// Measured with the edit's own font and style, so the result differs from one desktop to another
// and has to be worked out at run time.
static int NumberEditWidthFor(const TNumberEdit* e, const QString& text) {
    // the frame, the line edit's own margin of 2 on each side, its text margins, the cursor
    const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
    const QMargins m = e->textMargins();
    // Example: a text 90 pixels wide with a frame of 1 and no text margins needs 90 + 2 + 4 + 2 =
    // 98.
    return e->fontMetrics().horizontalAdvance(text) + 2 * frame + 4 + m.left() + m.right() + 2;
}

// The value edits take ten digits and the cents; the designed widths show about eight digits
// in this font, so a box grows until its edits show the widest value whole, the boxes to its
// right move along, and the dialog widens when the page has no room left.
void TfrmFiltroLancContPagar::fitValueEdits() {
    // Ten digits is the limit set in KeyFilter, so this is the longest amount a clerk can type. It
    // also measures the document values, which are shown without separators and so get a little
    // room to spare.
    const QString widest = QStringLiteral("9.999.999.999,99");
    auto widen = [&](QGroupBox* box, TNumberEdit* ini, TNumberEdit* fin,
                     std::initializer_list<QWidget*> right) {
        // The larger need and the narrower edit decide, so that both edits fit after growing by
        // the same amount.
        const int need = std::max(NumberEditWidthFor(ini, widest), NumberEditWidthFor(fin, widest));
        const int extra = need - std::min(ini->width(), fin->width());
        // Boxes only grow: where the font leaves the edits wide enough, the designed size and the
        // neighbours stay as they are.
        if (extra <= 0) return;
        box->resize(box->width() + extra, box->height());
        for (TNumberEdit* e : {ini, fin}) e->resize(e->width() + extra, e->height());
        // The boxes to the right shift by the full growth, so the gaps between them stay as
        // designed.
        for (QWidget* w : right) w->move(w->x() + extra, w->y());
    };
    // Taken before anything moves, as the reference for the growth below: 467 + 98 - 1 = 564,
    // since QRect::right() gives the last pixel inside.
    const int designRight = rgpStatLibNF->geometry().right();
    // From left to right, because the growth adds up. If an edit needs 100 pixels, "Valor
    // Original" with edits of 79 grows by 21 and "Valor Líquido" with 78 by 22, so the "Status"
    // box moves 43 pixels, from 465 to 508.
    widen(grbVrOriginal, nedVrOriginalIni, nedVrOriginalFin, {grbVrLiquido, grbStatus});
    widen(grbVrLiquido, nedVrLiquidoIni, nedVrLiquidoFin, {grbStatus});
    widen(grbVrDocumento, nedVrDocuIni, nedVrDocuFin, {rgpTipo, rgpStatLibNF});
    // Both pages share one width, so the one reaching further right decides. In the same example
    // "Status" ends at 600, while the document row stays at 564 because its edits are 106 wide
    // already. The dialog then grows by 36, from 669 to 705.
    const int right = std::max(grbStatus->geometry().right(), rgpStatLibNF->geometry().right());
    const int grow = right - designRight;
    if (grow <= 0) return;
    // The dialog has a fixed size, so a plain resize would not widen it; the fixed size itself has
    // to be set anew.
    setFixedSize(width() + grow, height());
    // The filter box, the menu panel and the tab control were placed by hand in buildLayout, so
    // each has to take the growth here. The panel moves instead of growing, as it stands to the
    // right of the box.
    grbFiltroPadrao->resize(grbFiltroPadrao->width() + grow, grbFiltroPadrao->height());
    panMenu->move(panMenu->x() + grow, panMenu->y());
    pgcPadrao->resize(pgcPadrao->width() + grow, pgcPadrao->height());
    // The inner box of each page has to widen too, otherwise the boxes moved to the right could
    // lie beyond its edge and out of reach of the scroll bars.
    for (QGroupBox* body : {GroupBox12, GroupBox9})
        body->setMinimumWidth(body->minimumWidth() + grow);
}

// Creates the controls and stores them in the members that the checks and handlers work with.
// Positions are fixed pixels, so the boxes are first placed as designed and fitValueEdits then
// corrects them for the font in use.
void TfrmFiltroLancContPagar::buildLayout() {
    setWindowTitle(QStringLiteral("Filtro de Contas a Pagar"));
    lblCodTela->setText(QStringLiteral("PAG20010"));
    HelpFile = QStringLiteral("paghelp.hlp");
    HelpContext = 11911002;
    setFixedSize(669, 234);
    grbFiltroPadrao->setGeometry(0, 0, 614, 234);
    // 614 + 55 = 669: the menu panel takes up exactly what the filter box leaves of the dialog's
    // width.
    panMenu->setGeometry(614, 0, 55, 234);

    pgcPadrao = Named(new TPageControl98(grbFiltroPadrao), "pgcPadrao");
    pgcPadrao->setGeometry(4, 12, 607, 214);
    QFont boldTabs = pgcPadrao->tabBar()->font();
    boldTabs.setBold(true);
    pgcPadrao->tabBar()->setFont(boldTabs);
    tshDadosRecber = Named(new TTabSheet(QStringLiteral("Conta a Pagar")), "tshDadosRecber");
    tshDocumento = Named(new TTabSheet(QStringLiteral("Documento")), "tshDocumento");
    pgcPadrao->AddPage(tshDadosRecber);
    pgcPadrao->AddPage(tshDocumento);
    GroupBox12 = PageBody(tshDadosRecber, Panel1, ScrollBox1, "Panel1", "ScrollBox1", "GroupBox12");
    GroupBox9 = PageBody(tshDocumento, Panel2, ScrollBox2, "Panel2", "ScrollBox2", "GroupBox9");

    const QStringList weekDays = {QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                                  QStringLiteral("Terça"),   QStringLiteral("Quarta"),
                                  QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                                  QStringLiteral("Sábado")};
    // The six date edits are made here, so a change to their setup reaches all of them. The lambda
    // needs the box already placed, as RowEdit reads its width.
    auto dateEdit = [&](QGroupBox* box, const char* name, int row) {
        auto* e = RowEdit<TDateEditPlus>(box, name, row);
        e->SetValidColor(Qt::blue);
        e->SetWeekDays(weekDays);
        e->SetSaveTime(false);
        return e;
    };
    // Two decimals agree with KeyFilter, which lets two through. The separator is on for the
    // amounts of "Conta a Pagar" and off for the document values.
    auto numberEdit = [&](QGroupBox* box, const char* name, int row, bool thousands) {
        auto* e = RowEdit<TNumberEdit>(box, name, row);
        e->SetDecimals(2);
        e->SetThousandSeparator(thousands);
        e->SetCurrencySymbol(QString());
        return e;
    };
    const QString de = QStringLiteral("de"), ate = QStringLiteral("até");

    // "Conta a Pagar"
    QWidget* p1 = GroupBox12;
    grbVencimento = Box(p1, "grbVencimento", QStringLiteral("Vencimento"), 4, 15, 123, 70);
    lblVencIni = RowLabel(grbVencimento, "lblVencIni", de, 0);
    lblVencFin = RowLabel(grbVencimento, "lblVencFin", ate, 1);
    depVencIni = dateEdit(grbVencimento, "depVencIni", 0);
    depVencFin = dateEdit(grbVencimento, "depVencFin", 1);
    // The due dates are the one range that the checks insist on, and only these two date edits get
    // a background of their own.
    for (TDateEditPlus* e : {depVencIni, depVencFin}) {
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xE1));  // clInfoBk
        e->setPalette(pal);
    }

    grbTipoConta = Box(p1, "grbTipoConta", QStringLiteral("Tipo de Conta"), 130, 15, 97, 70);
    rbtTodosTipoCont = Radio(grbTipoConta, "rbtTodosTipoCont", QStringLiteral("Todos"), 0);
    rbtTipoContLista = Radio(grbTipoConta, "rbtTipoContLista", QStringLiteral("Lista"), 1);
    btnTpConta = PickerButton(grbTipoConta, "btnTpConta", rbtTipoContLista, dtsTipoCtPagar,
                              QStringLiteral("Não há tipo de conta a pagar cadastrado."));

    grbVrOriginal = Box(p1, "grbVrOriginal", QStringLiteral("Valor Original"), 230, 15, 115, 70);
    lblVrOriginalIni = RowLabel(grbVrOriginal, "lblVrOriginalIni", de, 0);
    lblVrOriginalFin = RowLabel(grbVrOriginal, "lblVrOriginalFin", ate, 1);
    nedVrOriginalIni = numberEdit(grbVrOriginal, "nedVrOriginalIni", 0, true);
    nedVrOriginalFin = numberEdit(grbVrOriginal, "nedVrOriginalFin", 1, true);

    grbVrLiquido = Box(p1, "grbVrLiquido", QStringLiteral("Valor Líquido"), 348, 15, 114, 70);
    lblVrLiquidoIni = RowLabel(grbVrLiquido, "lblVrLiquidoIni", de, 0);
    lblVrLiquidoFin = RowLabel(grbVrLiquido, "lblVrLiquidoFin", ate, 1);
    nedVrLiquidoIni = numberEdit(grbVrLiquido, "nedVrLiquidoIni", 0, true);
    nedVrLiquidoFin = numberEdit(grbVrLiquido, "nedVrLiquidoFin", 1, true);

    grbStatus = Box(p1, "grbStatus", QStringLiteral("Status"), 465, 15, 93, 70);
    cbbStatus = Named(new QComboBox(grbStatus), "cbbStatus");
    cbbStatus->setEditable(false);
    // The position is the value: the index goes to the server as PayStatus and is kept in Filtro_.
    // "Todas" must stay at 3, the number that FormCreate and sbtLimpaClick set.
    cbbStatus->addItems({QStringLiteral("Baixada"), QStringLiteral("Em Aberto"),
                         QStringLiteral("Planejada"), QStringLiteral("Todas")});
    cbbStatus->setGeometry(6, 28, 81, 22);  // bold like its box

    grbOperador = Box(p1, "grbOperador", QStringLiteral("Operador"), 4, 90, 123, 72);
    rbtTodosOperLanc = Radio(grbOperador, "rbtTodosOperLanc", QStringLiteral("Todos"), 0);
    rbtListaOperLanc = Radio(grbOperador, "rbtListaOperLanc", QStringLiteral("Lista"), 1);
    btpOperLanc = PickerButton(grbOperador, "btpOperLanc", rbtListaOperLanc, dtsOperLanc,
                               QStringLiteral("Não há operador de lançamento cadastrado."));

    // "Documento"
    QWidget* p2 = GroupBox9;
    grbFornecedor = Box(p2, "grbFornecedor", QStringLiteral("Fornecedor"), 4, 15, 93, 70);
    rbtTodosForn = Radio(grbFornecedor, "rbtTodosForn", QStringLiteral("Todos"), 0);
    rbtListaForn = Radio(grbFornecedor, "rbtListaForn", QStringLiteral("Lista"), 1);
    btnListForn = PickerButton(grbFornecedor, "btnListForn", rbtListaForn, dtsFornecedor,
                               QStringLiteral("Não há fornecedor cadastrado."));

    grbDocumento = Box(p2, "grbDocumento", QStringLiteral("Número"), 100, 15, 161, 70);
    lblNrDocuIni = RowLabel(grbDocumento, "lblNrDocuIni", de, 0);
    lblNrDocuFin = RowLabel(grbDocumento, "lblNrDocuFin", ate, 1);
    medNrDocuIni = RowEdit<TMaskEdit>(grbDocumento, "medNrDocuIni", 0);
    medNrDocuFin = RowEdit<TMaskEdit>(grbDocumento, "medNrDocuFin", 1);
    // CriaFiltroLancContPagar measures an external document number against this length and reports
    // a longer one before it is put into the edits.
    medNrDocuIni->setMaxLength(7);
    medNrDocuFin->setMaxLength(7);

    grbDtEmissao = Box(p2, "grbDtEmissao", QStringLiteral("Emissão"), 264, 15, 142, 70);
    lblDtEmissaoIni = RowLabel(grbDtEmissao, "lblDtEmissaoIni", de, 0);
    lblDtEmissaoFin = RowLabel(grbDtEmissao, "lblDtEmissaoFin", ate, 1);
    depDtEmissaoIni = dateEdit(grbDtEmissao, "depDtEmissaoIni", 0);
    depDtEmissaoFin = dateEdit(grbDtEmissao, "depDtEmissaoFin", 1);

    grbDtEntrada = Box(p2, "grbDtEntrada", QStringLiteral("Entrada"), 409, 15, 155, 70);
    lblDtEntradaIni = RowLabel(grbDtEntrada, "lblDtEntradaIni", de, 0);
    lblDtEntradaFin = RowLabel(grbDtEntrada, "lblDtEntradaFin", ate, 1);
    depDtEntradaIni = dateEdit(grbDtEntrada, "depDtEntradaIni", 0);
    depDtEntradaFin = dateEdit(grbDtEntrada, "depDtEntradaFin", 1);

    grbFiliOrig = Box(p2, "grbFiliOrig", QStringLiteral("Filial Origem"), 4, 90, 111, 70);
    rbtTodasFiliOrig = Radio(grbFiliOrig, "rbtTodasFiliOrig", QStringLiteral("Todas"), 0);
    rbtListaFiliOrig = Radio(grbFiliOrig, "rbtListaFiliOrig", QStringLiteral("Lista"), 1);
    btnFiliOrig = PickerButton(grbFiliOrig, "btnFiliOrig", rbtListaFiliOrig, dtsFilial,
                               QStringLiteral("Não há filial cadastrada."));

    grbFiliLanc = Box(p2, "grbFiliLanc", QStringLiteral("Filial Lançamento"), 118, 90, 115, 70);
    rbtTodasFiliLanc = Radio(grbFiliLanc, "rbtTodasFiliLanc", QStringLiteral("Todas"), 0);
    rbtListaFiliLanc = Radio(grbFiliLanc, "rbtListaFiliLanc", QStringLiteral("Lista"), 1);
    btnFiliLanc = PickerButton(grbFiliLanc, "btnFiliLanc", rbtListaFiliLanc, dtsFilial,
                               QStringLiteral("Não há filial cadastrada."));

    grbVrDocumento = Box(p2, "grbVrDocumento", QStringLiteral("Valor Documento"), 237, 90, 142, 70);
    lblVrDocuIni = RowLabel(grbVrDocumento, "lblVrDocuIni", de, 0);
    lblVrDocuFin = RowLabel(grbVrDocumento, "lblVrDocuFin", ate, 1);
    nedVrDocuIni = numberEdit(grbVrDocumento, "nedVrDocuIni", 0, false);
    nedVrDocuFin = numberEdit(grbVrDocumento, "nedVrDocuFin", 1, false);

    // Positions count in both groups, as their index is what is sent and stored; "Ambos" is 2 in
    // each. They sit directly on the page body, since a TRadioGroup is a box of its own.
    rgpTipo = Named(
        new TRadioGroup(
            QStringLiteral("Tipo"),
            {QStringLiteral("Real"), QStringLiteral("Previsto"), QStringLiteral("Ambos")}, p2),
        "rgpTipo");
    rgpTipo->setGeometry(383, 90, 80, 70);
    rgpStatLibNF = Named(
        new TRadioGroup(
            QStringLiteral("Status"),
            {QStringLiteral("Liberado"), QStringLiteral("Bloqueado"), QStringLiteral("Ambos")}, p2),
        "rgpStatLibNF");
    rgpStatLibNF->setGeometry(467, 90, 98, 70);
    for (TRadioGroup* g : {rgpTipo, rgpStatLibNF}) {
        QFont bold = g->font();
        bold.setBold(true);
        g->setFont(bold);
        // The buttons take over the bold font of the group, so it is undone on each. They are
        // named now that the group has a name, rgpTipo_0 for example. Their width follows the
        // group, 68 in the one 80 wide and 86 in the one 98 wide; the 100 set in the constructor
        // would run past the edge.
        for (int i = 0; i < g->Count(); ++i) {
            g->Button(i)->setFont(Regular(g));
            g->Button(i)->setObjectName(g->objectName() + QStringLiteral("_%1").arg(i));
            g->Button(i)->setFixedWidth(g->width() - 12);
        }
    }
    rgpStatLibNF->SetItemIndex(2);  // "Ambos" at design time

    // Runs after the last box has been placed, because it moves the boxes and reads the designed
    // right edge from rgpStatLibNF.
    fitValueEdits();

    // the "Todos"/"Todas" buttons are chosen at design time
    for (QRadioButton* r :
         {rbtTodosTipoCont, rbtTodosOperLanc, rbtTodosForn, rbtTodasFiliOrig, rbtTodasFiliLanc})
        r->setChecked(true);

    // tab order of each page, group box by group box
    QList<QWidget*> order1 = {depVencIni,      depVencFin,       rbtTodosTipoCont, rbtTipoContLista,
                              btnTpConta,      nedVrOriginalIni, nedVrOriginalFin, nedVrLiquidoIni,
                              nedVrLiquidoFin, cbbStatus,        rbtTodosOperLanc, rbtListaOperLanc,
                              btpOperLanc};
    // The buttons of the two radio groups are not listed, as the groups create them themselves;
    // the next loop adds them at the end.
    QList<QWidget*> order2 = {rbtTodosForn,     rbtListaForn,     btnListForn,      medNrDocuIni,
                              medNrDocuFin,     depDtEmissaoIni,  depDtEmissaoFin,  depDtEntradaIni,
                              depDtEntradaFin,  rbtTodasFiliOrig, rbtListaFiliOrig, btnFiliOrig,
                              rbtTodasFiliLanc, rbtListaFiliLanc, btnFiliLanc,      nedVrDocuIni,
                              nedVrDocuFin};
    for (TRadioGroup* g : {rgpTipo, rgpStatLibNF})
        for (int i = 0; i < g->Count(); ++i) order2 << g->Button(i);
    // Links each control to the one before it, hence the start at 1. The two chains are not joined
    // here, as only one page is in front at a time.
    for (const QList<QWidget*>* order : {&order1, &order2})
        for (qsizetype i = 1; i < order->size(); ++i)
            QWidget::setTabOrder(order->at(i - 1), order->at(i));

    // clearing: above the base's help button
    sbtLimpa = Named(new TButtonFlat(panHelp), "sbtLimpa");
    sbtLimpa->setFixedSize(40, 21);
    sbtLimpa->SetHint(QStringLiteral("Desfazer"));
    sbtLimpa->SetGlyph(ToolIcon(TToolIcon::Desfazer, QStringLiteral("D"), QColor(120, 120, 120)));
    // The cast holds only while the base dialog gives panHelp a vertical layout. Position 0 places
    // the button above what is already there.
    static_cast<QVBoxLayout*>(panHelp->layout())->insertWidget(0, sbtLimpa, 0, Qt::AlignHCenter);

    pmnHotKey = Named(new QMenu(this), "pmnHotKey");
    mnuDesfazer = new QAction(this);
    mnuDesfazer->setObjectName(QStringLiteral("mnuDesfazer"));
    mnuDesfazer->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // The keys work anywhere in this dialog's window, whichever control has the focus, and are not
    // taken from other windows.
    mnuDesfazer->setShortcutContext(Qt::WindowShortcut);
    pmnHotKey->addAction(mnuDesfazer);
    addAction(mnuDesfazer);  // so that the shortcut works while the dialog is active
    setContextMenuPolicy(Qt::NoContextMenu);  // no automatic pop-up on a right click
}

void TfrmFiltroLancContPagar::bindEvents() {
    // Leaving a date edit checks that date, and leaving a document number aligns it. The value
    // edits have no exit handler: their keys are filtered as they are typed and ValueRange checks
    // the amounts at confirmation.
    BindExit(depDtEmissaoIni, [this] { depDtEmissaoIniExit(depDtEmissaoIni); });
    BindExit(depDtEmissaoFin, [this] { depDtEmissaoFinExit(depDtEmissaoFin); });
    BindExit(depDtEntradaIni, [this] { depDtEntradaIniExit(depDtEntradaIni); });
    BindExit(depDtEntradaFin, [this] { depDtEntradaFinExit(depDtEntradaFin); });
    BindExit(depVencIni, [this] { depVencIniExit(depVencIni); });
    BindExit(depVencFin, [this] { depVencFinExit(depVencFin); });
    BindExit(medNrDocuIni, [this] { medNrDocuIniExit(medNrDocuIni); });
    BindExit(medNrDocuFin, [this] { medNrDocuFinExit(medNrDocuFin); });

    using KeyHandler = void (TfrmFiltroLancContPagar::*)(QObject*, QChar&);
    // Pairs each value edit with its handler. All six end in KeyFilter, so a change to the rule
    // for amounts belongs there.
    const std::pair<TNumberEdit*, KeyHandler> keys[] = {
        {nedVrDocuIni, &TfrmFiltroLancContPagar::nedVrDocuIniKeyPress},
        {nedVrDocuFin, &TfrmFiltroLancContPagar::nedVrDocuFinKeyPress},
        {nedVrOriginalIni, &TfrmFiltroLancContPagar::nedVrOriginalIniKeyPress},
        {nedVrOriginalFin, &TfrmFiltroLancContPagar::nedVrOriginalFinKeyPress},
        {nedVrLiquidoIni, &TfrmFiltroLancContPagar::nedVrLiquidoIniKeyPress},
        {nedVrLiquidoFin, &TfrmFiltroLancContPagar::nedVrLiquidoFinKeyPress},
    };
    for (const auto& [edit, handler] : keys) {
        // The handler is copied into the lambda because the table is local: a reference into it
        // would dangle once bindEvents returns, while the lambda lives on in the edit.
        edit->OnKeyPress = [this, h = handler](TNumberEdit& e, QChar& key) {
            // If the handler fails, the key is dropped as well, so a character that could not be
            // checked does not get into the amount.
            if (!Dispatch([&] { (this->*h)(&e, key); })) key = QChar();
        };
    }

    using ClickHandler = void (TfrmFiltroLancContPagar::*)(QObject*);
    // One handler serves both buttons of a pair, which works because RadioRule looks at the
    // "Lista" button and not at the sender.
    const std::tuple<QRadioButton*, QRadioButton*, ClickHandler> radios[] = {
        {rbtTodosForn, rbtListaForn, &TfrmFiltroLancContPagar::rbtListaFornClick},
        {rbtTodasFiliOrig, rbtListaFiliOrig, &TfrmFiltroLancContPagar::rbtListaFiliOrigClick},
        {rbtTodasFiliLanc, rbtListaFiliLanc, &TfrmFiltroLancContPagar::rbtListaFiliLancClick},
        {rbtTodosTipoCont, rbtTipoContLista, &TfrmFiltroLancContPagar::rbtTipoContListaClick},
        {rbtTodosOperLanc, rbtListaOperLanc, &TfrmFiltroLancContPagar::rbtTodosOperLancClick},
    };
    for (const auto& [todos, lista, handler] : radios) {
        for (QRadioButton* r : {todos, lista}) {
            // the class library's click of a radio button: it runs when the button becomes
            // chosen, by the user or by program
            connect(r, &QRadioButton::toggled, this, [this, r, h = handler](bool on) {
                // A change within a pair gives two signals, one for the button going off and one
                // for the button coming on. Reacting to the second alone runs the rule once per
                // change, and by then Qt has released the other button, so the state of "Lista" is
                // already the new one.
                if (on) Dispatch([&] { (this->*h)(r); });
            });
        }
    }

    btnListForn->OnClick = [this] { btnListFornClick(btnListForn); };
    btnFiliOrig->OnClick = [this] { btnFiliOrigClick(btnFiliOrig); };
    btnFiliLanc->OnClick = [this] { btnFiliLancClick(btnFiliLanc); };
    btnTpConta->OnClick = [this] { btnTpContaClick(btnTpConta); };
    btpOperLanc->OnClick = [this] { btpOperLancClick(btpOperLanc); };

    // Button and shortcut lead to the same clearing, as mnuDesfazerClick passes the call on to
    // sbtLimpaClick.
    Bind(sbtLimpa, &QToolButton::clicked, this, [this] { sbtLimpaClick(sbtLimpa); });
    Bind(mnuDesfazer, &QAction::triggered, this, [this] { mnuDesfazerClick(mnuDesfazer); });
}
