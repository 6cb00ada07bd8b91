// TfrmContRateio: the screen's data sets and fields, its tool bar, menus, panels and grids, and
// the binding of their events to the handlers (TfrmContRateio.cpp and the other units).
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QStatusBar>
#include <QVBoxLayout>

#include "contract/ContaPagarFields.h"
#include "contract/RateioFields.h"
#include "control/Cli_PAG20000.h"
#include "control/ContRateioAcessivel.h"
#include "control/HostQueries.h"
#include "control/MsgContRateio.h"
#include "control/TfrmContRateio.h"
#include "widgets/Dispatch.h"
#include "widgets/HostApp.h"

namespace {

// The same pale yellow lies behind the company code box, the cost-centre grid and the client grid,
// so a change here recolours the three together.
const QColor clInfoBk(255, 255, 225);
// Text colour for boxes that are permanently disabled: NewDBEdit puts it in the Disabled colour
// group, which Qt uses for a widget that is not enabled.
const QColor kReadOnlyText(20, 20, 20);
// the widest value the value columns must show whole
const QString kWidestValue = QStringLiteral("9.999.999.999,99");

// Two palette roles are set because widgets differ in what they paint: edits and item views fill
// their text area with Base, plain widgets fill theirs with Window. The automatic fill makes the
// Window colour take effect on a child widget, which otherwise lets its parent show through. The
// palette is copied from the widget first, so its other colours stay.
void SetBackground(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Makes a bold caption at a fixed place. The bold font has to be set before adjustSize, which
// measures the text in the current font; measured in the regular font the caption would be cut at
// the right. The position is in the parent's coordinates, as the detail page is laid out by hand.
QLabel* NewLabel(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                 bool enabled = true) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->move(left, top);
    l->adjustSize();
    l->setEnabled(enabled);
    // a disabled caption still reads as a caption, not as a greyed-out control
    QPalette p = l->palette();
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(60, 60, 60));
    l->setPalette(p);
    return l;
}

// Makes a disabled, data-bound box for the payable's header; E is the control type, here TDBEdit
// or TDBDateEditPlus, and needs DataField and SetDataSource. The field name is set before the
// source is attached, so the control already knows its field when the source arrives. Properties
// that a caller sets afterwards, as the date boxes do, come later than this first binding.
template <typename E>
E* NewDBEdit(QWidget* parent, const QString& name, TDataSource* ds, const QString& field, int left,
             int top, int width) {
    auto* e = new E(parent);
    e->setObjectName(name);
    e->DataField = field;
    e->SetDataSource(ds);
    e->setGeometry(left, top, width, 21);
    e->setEnabled(false);
    // read-only values: dark text on the face colour, not grey on grey
    QPalette p = e->palette();
    // lighter(104) multiplies the brightness by 1.04, so a face grey of 200 becomes 208: enough to
    // tell the box from the panel without making it look like an entry field.
    p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button).lighter(104));
    p.setColor(QPalette::Disabled, QPalette::Text, kReadOnlyText);
    e->setPalette(p);
    return e;
}

// Makes an action that belongs to owner but sits in no menu yet; the caller inserts it. A given
// shortcut works only while the focus is in a widget the action was added to, or in a child of it.
// Being owned by the form is not enough for that, so a caller that passes a shortcut must also
// call addAction on the form.
QAction* NewMenuItem(QWidget* owner, const QString& name, const QString& caption,
                     const QKeySequence& shortcut = {}) {
    auto* a = new QAction(caption, owner);
    a->setObjectName(name);
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    return a;
}

}  // namespace

// The order of the steps matters. declareFields makes the data sets and sources that buildLayout
// hands to grids and boxes; bindEvents looks up fields and widgets, so it needs both; the
// additions come after the finished screen with its events. NomeiaContRateio runs last, when the
// widgets of the additions exist too.
TfrmContRateio::TfrmContRateio(QWidget* parent) : TfrmPadrao(parent) {
    setObjectName(QStringLiteral("frmContRateio"));
    SetCaption(QStringLiteral("Controle de Rateio das Contas a Pagar"));
    HelpFile = QStringLiteral("paghelp.hlp");
    HelpContext = 11911000;
    resize(961, 554);
    lblCodTela->setText(QStringLiteral("PAG20000"));
    // Must come before buildLayout, which already asks msgPadrao for the status words to size a
    // column of the list.
    msgPadrao->SetMessages(MensagensContRateio());

    declareFields();
    buildLayout();
    bindEvents();
    MontaAdicoes();
    NomeiaContRateio(*this);
}

// The global is cleared only if it still points to this object. When it points to another
// instance, destroying this one leaves both the pointer and boIdCriado alone, so the screen in use
// is still found.
TfrmContRateio::~TfrmContRateio() {
    // No pointer to a freed screen stays behind for the next launch.
    if (frmContRateio == this) {
        frmContRateio = nullptr;
        boIdCriado = false;
    }
}

// Creates the data sets with a fixed set of fields, then the two queries, the data sources and the
// connection. The fields have to exist from here on, before any data is read: buildLayout names
// them in grid columns and bindEvents attaches handlers to them by name.
void TfrmContRateio::declareFields() {
    cdsCntPagar = new TClientDataSet(this);
    cdsCntPagar->setObjectName(QStringLiteral("cdsCntPagar"));
    cdsRatCtPagar = new TClientDataSet(this);
    cdsRatCtPagar->setObjectName(QStringLiteral("cdsRatCtPagar"));
    cdsRateioCli = new TClientDataSet(this);
    cdsRateioCli->setObjectName(QStringLiteral("cdsRateioCli"));
    cdsRateioEspelho = new TClientDataSet(this);
    cdsRateioEspelho->setObjectName(QStringLiteral("cdsRateioEspelho"));
    cdsCliente = new TClientDataSet(this);
    cdsCliente->setObjectName(QStringLiteral("cdsCliente"));

    using T = TFieldType;
    struct F {
        const char* name;
        T type;
        int size;
        const char* label;
        const char* format;
        bool visible;
    };
    const QString money = QStringLiteral("#,##0.00");
    // Adds the fields and their presentation in one pass, for a data set whose layout is written
    // out here and not taken from a contract list.
    auto declare = [](TClientDataSet* ds, std::initializer_list<F> list) {
        for (const F& f : list) {
            TField& fld = ds->AddField(QString::fromLatin1(f.name), f.type, f.size);
            fld.DisplayLabel = QString::fromUtf8(f.label);
            fld.DisplayFormat = QString::fromUtf8(f.format);
            fld.Visible = f.visible;
        }
    };

    // the payables list: the fields of contract/ContaPagarFields.h, shown as these say (the others
    // have no label and are hidden)
    struct Shown {
        const char* name;
        const char* label;
        const char* format;
        bool visible;
    };
    // This table only changes how fields look; it adds none. A row with visible false still gives
    // its field a label and a format: CDFILIAL is labelled "Filial" and stays hidden. The list's
    // grid names its columns one by one in buildLayout, and NRSEQVENPAG and IDSTATPAG have a
    // column there although they are marked hidden here.
    const Shown shown[] = {
        {"DTATUAVENPAG", "Venc. Atual", "", true},
        {"DTORIGVENPAG", "Venc. Original", "", true},
        {"NMRAZSOCFORN", "Fornecedor", "", true},
        {"NRNOTAFISC", "Doc.", "", true},
        {"NRPARCELAPAG", "Parc.", "", true},
        {"VRATUAPAG", "Valor", "#,##0.00", true},
        {"CDFILIAL", "Filial", "", false},
        {"NRSEQVENPAG", "Conta", "", false},
        {"VRORIGPAG", "", "#,##0.00", false},
        {"VRNOTAFISC", "", "#,##0.00", false},
        {"NMFANTFORN", "Fornecedor", "", false},
        {"IDSTATPAG", "Status", "", false},
        {"DOCUMENTO", "Doc. / Série", "", true},
        {"DTBAIXAPAG", "Data da Baixa", "", true},
        {"VRFINALBOL", "Vr. Final Boleto", "#,##0.00", true},
    };
    // First pass: the data set gets every field of the contract list, in its order, and starts
    // with them hidden. A field added to the contract therefore does not appear on the screen
    // until it gets a row in the table above.
    for (const TContaPagarField& c : kContaPagarFields) {
        TField& fld = cdsCntPagar->AddField(QString::fromLatin1(c.name), c.type, c.size);
        fld.FieldKind = c.kind;
        fld.Visible = false;
    }
    // Second pass, after the fields exist, since it finds them by name. A name in the table must
    // also be in kContaPagarFields. Labels are read as UTF-8 because of accents, as in "Data da
    // Baixa" beside "Doc. / Série"; the field names are plain ASCII.
    for (const Shown& f : shown) {
        TField& fld = cdsCntPagar->FieldByName(QString::fromLatin1(f.name));
        fld.DisplayLabel = QString::fromUtf8(f.label);
        fld.DisplayFormat = QString::fromUtf8(f.format);
        fld.Visible = f.visible;
    }
    cdsCntPagar->FieldByName(QStringLiteral("IDMARCADO")).FixedChar = true;
    cdsCntPagar->FieldByName(QStringLiteral("NRSEQORCAEVE")).FixedChar = true;
    cdsCntPagar->FieldByName(QStringLiteral("VRNOTAFISC")).EditFormat = money;
    cdsCntPagar->FieldByName(QStringLiteral("CDTIPOOPER")).EditMask = QStringLiteral("99;0; ");
    cdsCntPagar->FieldByName(QStringLiteral("IDCONTA")).DisplayWidth = 75;

    // the apportionment's data sets: the fields of contract/RateioFields.h, shown as these say
    // (the others have no label and are hidden)
    auto declarePacket = [](TClientDataSet* ds, const QList<TPacketField>& fields,
                            std::initializer_list<Shown> list) {
        // The same two passes as for the payables list, with the fields coming from a shared
        // packet description: create and hide, then label and show those in the list.
        for (const TPacketField& f : fields) ds->AddField(f.name, f.type, f.size).Visible = false;
        for (const Shown& f : list) {
            TField& fld = ds->FieldByName(QString::fromLatin1(f.name));
            fld.DisplayLabel = QString::fromUtf8(f.label);
            fld.DisplayFormat = QString::fromUtf8(f.format);
            fld.Visible = f.visible;
        }
    };
    declarePacket(cdsRatCtPagar, RatCtPagarFields(),
                  {
                      {"NRPARCELAPAG", "", "", true},
                      {"CDFIRATCTPAG", "Filial", "", true},
                      {"NMFILIAL", "Nome da Filial", "", true},
                      {"CDCENTCUST", "C. de Custo", "", true},
                      {"NMCENTCUST", "Nome do Centro de Custo", "", true},
                      {"VRPERATEIO", "Percentual", "#,##0.00%", true},
                      {"VRRATCCCTPAG", "Valor", "#,##0.00", true},
                      {"CDEMPRESA", "", "", true},
                  });
    // While edited, the percentage uses the money pattern, without the percent sign that its
    // display format adds; the sign is never part of the text in the edit.
    cdsRatCtPagar->FieldByName(QStringLiteral("VRPERATEIO")).EditFormat = money;
    cdsRatCtPagar->FieldByName(QStringLiteral("VRRATCCCTPAG")).EditFormat = money;

    // RateioCliFields() also builds the mirror further down, so both data sets have the same
    // fields, types and sizes. Keep it so: the mirror's lines are put back into this one on a
    // cancel and compared with it in a conflict. Only the presentation differs, the mirror showing
    // CDCLIENTE where this one shows NRINSJURCLIE.
    declarePacket(cdsRateioCli, RateioCliFields(),
                  {
                      {"NRINSJURCLIE", "Cliente", "", true},
                      {"CDCLIENTE", "Cliente", "", false},
                      {"VRRATCCCTPAG", "Valor", "#,##0.00", true},
                      {"NMRAZSOCCLIE", "Razão Social", "", true},
                  });
    cdsRateioCli->FieldByName(QStringLiteral("CDCLIENTE")).DisplayWidth = 20;

    // the client lines as read: put back on a cancel, compared in a conflict
    declarePacket(cdsRateioEspelho, RateioCliFields(),
                  {
                      {"CDCLIENTE", "Cliente", "", true},
                      {"VRRATCCCTPAG", "Valor", "#,##0.00", true},
                      {"NMRAZSOCCLIE", "Razão Social", "", true},
                  });
    cdsRateioEspelho->FieldByName(QStringLiteral("CDCLIENTE")).DisplayWidth = 20;

    declare(cdsCliente, {{"CDCLIENTE", T::String, 21, "", "", true}});

    qryEmpresa = new TADOIBQuery(this);
    qryEmpresa->setObjectName(QStringLiteral("qryEmpresa"));
    SetupQryEmpresa(*qryEmpresa);
    qryCliente = new TADOIBQuery(this);
    qryCliente->setObjectName(QStringLiteral("qryCliente"));
    // The query must come out of this call with its fields in place: bindEvents takes its
    // NRINSJURCLIE by name while the form is still being built, before any search has run.
    SetupQryCliente(*qryCliente);

    auto source = [this](const char* name, TDataSet* set) {
        auto* ds = new TDataSource(this);
        ds->setObjectName(QString::fromLatin1(name));
        ds->SetDataSet(set);
        return ds;
    };
    // The client lines get no source in this group. buildLayout gives cdsRateioCli to the base
    // form's dtsPadrao instead, so what the base does with that source works on the client lines.
    dtsCntPagar = source("dtsCntPagar", cdsCntPagar);
    dtsRatCtPagar = source("dtsRatCtPagar", cdsRatCtPagar);
    dtsEmpresa = source("dtsEmpresa", qryEmpresa);
    dtsClie = source("dtsClie", qryCliente);

    // Only described here, not opened. Its event handlers are set in bindEvents, so a connection
    // opened before that would skip NetControlCentCustBeforeConnect.
    NetControlCentCust = new TNetConnection(this);
    NetControlCentCust->setObjectName(QStringLiteral("NetControlCentCust"));
    NetControlCentCust->ServerName = QStringLiteral("PAG20000.rdmControlaCentCust");
    NetControlCentCust->ThrowException = false;
}

// Adds this screen's controls to those the base form has already made (panMenu, the pages, the
// navigator, the standard buttons and menus). Positions are fixed pixels, so moving one control
// usually means checking its neighbours. Nothing is bound to the form's own handlers yet; that is
// left to bindEvents.
void TfrmContRateio::buildLayout() {
    // tool bar: the base's print button is not used here
    sbtImprimir->move(351, sbtImprimir->y());
    SetEnabled(sbtImprimir, false);
    sbtImprimir->setVisible(false);
    // The three places at this end of the tool bar are 36 pixels apart: 351 for the hidden print
    // button, then 387 for help and 423 for close.
    sbtAjuda->move(387, sbtAjuda->y());
    sbtFechar->move(423, sbtFechar->y());
    struct B {
        // The address of the form's pointer, not the pointer itself: the loop creates the button
        // and stores it through this address. The address also serves to recognise a row, as for
        // the filter's icon and the width of sbtRateio.
        TButtonFlat** member;
        const char* name;
        int left;
        const char* hint;
        bool visible;
        const char* glyph;
        QColor color;
    };
    // The buttons stand 20 pixels apart, from 182 to 282, which is also the width of the first
    // five, so they touch without gaps. Those with visible false keep their place in the row, so
    // showing one later moves no other.
    const B added[] = {
        {&sbtFiltro, "sbtFiltro", 182, "Filtrar", true, "F", QColor(30, 120, 170)},
        {&sbtContab, "sbtContab", 202, "Contabilizar Conta", false, "C", QColor(120, 80, 40)},
        {&sbtCadAuto, "sbtCadAuto", 222, "Cadastro Automático", false, "A", QColor(70, 70, 150)},
        {&sbtParcAuto, "sbtParcAuto", 242, "Parcelamento Automático", false, "P",
         QColor(150, 70, 70)},
        {&sbtConsultaForn, "sbtConsultaForn", 262, "Consulta Fornecedor", false, "F",
         QColor(60, 130, 60)},
        {&sbtRateio, "sbtRateio", 282, "Manutenção de Rateios por Contas", false, "R",
         QColor(130, 60, 130)},
    };
    for (const B& b : added) {
        auto* btn = new TButtonFlat(panMenu);
        btn->setObjectName(QString::fromLatin1(b.name));
        btn->SetHint(QString::fromUtf8(b.hint));
        btn->SetGlyph(b.member == &sbtFiltro
                          ? ToolIcon(TToolIcon::Filtrar, QString::fromLatin1(b.glyph), b.color)
                          : MakeGlyph(QString::fromLatin1(b.glyph), b.color));
        btn->SetBounds(b.left, 4, b.member == &sbtRateio ? 21 : 20, 21);
        btn->setVisible(b.visible);
        // The added buttons start disabled, the visible filter button included, since no company
        // or payable has been loaded when the screen is built.
        btn->setEnabled(false);
        *b.member = btn;
    }

    // the list to a spreadsheet, in the place of the print button that this screen hides
    sbtExportar = new TButtonFlat(panMenu);
    sbtExportar->setObjectName(QStringLiteral("sbtExportar"));
    sbtExportar->SetHint(QStringLiteral("Exportar lista"));
    sbtExportar->SetGlyph(MakeGlyph(QStringLiteral("E"), QColor(30, 110, 60)));
    // Reaches from 351 to 371 and so stays clear of the help button at 387. Unlike the buttons
    // made in the loop, it is not disabled here.
    sbtExportar->SetBounds(351, 4, 20, 21);

    // menus
    mnuAjustes = NewMenuItem(this, QStringLiteral("mnuAjustes"), QStringLiteral("&Ajustes"));
    mnuProrroga = NewMenuItem(this, QStringLiteral("mnuProrroga"), QStringLiteral("&Prorrogação"));
    mnuParcela = NewMenuItem(this, QStringLiteral("mnuParcela"), QStringLiteral("Parc&elamento"));
    mnuDocumento = NewMenuItem(this, QStringLiteral("mnuDocumento"), QStringLiteral("&Documento"));
    mnuRateio = NewMenuItem(this, QStringLiteral("mnuRateio"), QStringLiteral("Ra&teio"));
    {
        // The group goes in front of the menu's third item. With two items or fewer there is no
        // such item, and insertActions with a null position appends at the end.
        const QList<QAction*> items = mnuOperacao->actions();
        QAction* before = items.size() > 2 ? items.at(2) : nullptr;
        mnuOperacao->insertActions(before,
                                   {mnuAjustes, mnuProrroga, mnuParcela, mnuDocumento, mnuRateio});
    }
    mnuExportar =
        NewMenuItem(this, QStringLiteral("mnuExportar"), QStringLiteral("Exportar lista…"),
                    QKeySequence(Qt::CTRL | Qt::Key_E));
    {
        // The menu is read again because the insertion above changed it. If it had five items, the
        // new ones now take indexes 2 to 6, mnuRateio is at 6 and the export goes in at 7, before
        // the old third item. If mnuRateio is the last one, the position is null and the export is
        // appended.
        const QList<QAction*> items = mnuOperacao->actions();
        const qsizetype after = items.indexOf(mnuRateio) + 1;
        mnuOperacao->insertAction(after < items.size() ? items.at(after) : nullptr, mnuExportar);
        addAction(mnuExportar);
    }
    N1 = mnuManutencao->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    mnuFiltro = NewMenuItem(this, QStringLiteral("mnuFiltro"), QStringLiteral("Fi&ltrar"),
                            QKeySequence(Qt::CTRL | Qt::Key_L));
    mnuContab =
        NewMenuItem(this, QStringLiteral("mnuContab"), QStringLiteral("Conta&bilizar Conta"),
                    QKeySequence(Qt::CTRL | Qt::Key_B));
    mnuCadAuto =
        NewMenuItem(this, QStringLiteral("mnuCadAuto"), QStringLiteral("Cadas&tramento Automático"),
                    QKeySequence(Qt::CTRL | Qt::Key_A));
    mnuConsultaForne =
        NewMenuItem(this, QStringLiteral("mnuConsultaForne"), QStringLiteral("Consulta Fornecedor"),
                    QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuParcAuto =
        NewMenuItem(this, QStringLiteral("mnuParcAuto"), QStringLiteral("&Parcelamento Automático"),
                    QKeySequence(Qt::CTRL | Qt::Key_P));
    mnuRatConta = NewMenuItem(this, QStringLiteral("mnuRatConta"),
                              QStringLiteral("&Manutenção de Rateios por Contas"),
                              QKeySequence(Qt::CTRL | Qt::Key_M));
    for (QAction* a :
         {mnuFiltro, mnuContab, mnuCadAuto, mnuConsultaForne, mnuParcAuto, mnuRatConta}) {
        mnuManutencao->addAction(a);
        // Added to the form as well as to the menu, so that the shortcut answers wherever the
        // focus is inside this screen.
        addAction(a);
    }
    mnuContab->setEnabled(false);
    mnuConsultaForne->setEnabled(false);
    mnuListagem->setEnabled(false);
    mnuConfigImpressora->setEnabled(false);
    // menu counterparts of the added buttons
    const std::pair<TButtonFlat*, QAction*> pairs[] = {{sbtFiltro, mnuFiltro},
                                                       {sbtContab, mnuContab},
                                                       {sbtCadAuto, mnuCadAuto},
                                                       {sbtParcAuto, mnuParcAuto},
                                                       {sbtConsultaForn, mnuConsultaForne},
                                                       {sbtRateio, mnuRatConta},
                                                       {sbtExportar, mnuExportar}};
    // Gives each button a link to its menu item, so code that holds only the button can reach the
    // action. The value is stored as a QObject pointer, so it must be read back as that type and
    // cast. The buttons and actions in the table must exist before this line, or a null would be
    // stored.
    for (auto [b, a] : pairs) b->setProperty("pagMenuItem", QVariant::fromValue<QObject*>(a));

    // the navigation pop-up has no actions here
    for (QAction* a : {Primeiro1, Anterior1, Proximo1, Ultimo1}) a->disconnect(this);
    CadastramentoAu1 = NewMenuItem(this, QStringLiteral("CadastramentoAu1"),
                                   QStringLiteral("Cadastramento Automatico"));
    CadastramentoAu1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    pmnNavegar->addAction(CadastramentoAu1);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Fornecedor1 = NewMenuItem(this, QStringLiteral("Fornecedor1"), QStringLiteral("Fornecedor"));
    Fornecedor1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    Fornecedor1->setVisible(false);
    PopupMenu1->addAction(Fornecedor1);
    pmnExcluir = new QMenu(this);
    pmnExcluir->setObjectName(QStringLiteral("pmnExcluir"));
    mnuExcluirDocumento = NewMenuItem(this, QStringLiteral("mnuExcluirDocumento"),
                                      QStringLiteral("Excluir Documento"));
    mnuExcluirVencimento = NewMenuItem(this, QStringLiteral("mnuExcluirVencimento"),
                                       QStringLiteral("Excluir Vencimento"));
    pmnExcluir->addAction(mnuExcluirDocumento);
    pmnExcluir->addAction(mnuExcluirVencimento);

    // filter panel
    panFiltro = new QFrame(this);
    panFiltro->setObjectName(QStringLiteral("panFiltro"));
    panFiltro->setFrameShape(QFrame::StyledPanel);
    // The band's height leaves an even margin: its edits start at 8 and are 21 high, so they end
    // at 29 of 35.
    panFiltro->setFixedHeight(35);
    InsertBand(panFiltro);
    lblEmpresa =
        NewLabel(panFiltro, QStringLiteral("lblEmpresa"), QStringLiteral("Empresa"), 8, 11);
    // Widens the caption beyond its text to a fixed 56 pixels: from 8 it ends at 64, just before
    // the code box at 66.
    lblEmpresa->resize(56, lblEmpresa->height());
    medCdEmpresa = new TMaskEdit(panFiltro);
    medCdEmpresa->setObjectName(QStringLiteral("medCdEmpresa"));
    // The mask has room for two digits, the same length as the limit set below; change both
    // together if company codes grow.
    medCdEmpresa->SetEditMask(QStringLiteral("99;0; "));
    medCdEmpresa->setMaxLength(2);
    medCdEmpresa->setGeometry(66, 8, 25, 21);
    SetBackground(medCdEmpresa, clInfoBk);
    // Undoes the fill that SetBackground switched on: an edit paints its own Base colour inside
    // its frame and does not need the rectangle behind it filled.
    medCdEmpresa->setAutoFillBackground(false);
    btpEmpresa = new TBtnPesquisa(panFiltro);
    btpEmpresa->setObjectName(QStringLiteral("btpEmpresa"));
    btpEmpresa->SetBounds(96, 8, 21, 21);
    btpEmpresa->SetHint(QStringLiteral("Pesquisar"));
    btpEmpresa->SetAssociate(medCdEmpresa);
    btpEmpresa->Title = QStringLiteral("Empresa");
    btpEmpresa->DataSource = dtsEmpresa;
    btpEmpresa->EmptyError = QStringLiteral("Não há empresa cadastrada.");
    edtNmempresa = new QLineEdit(panFiltro);
    edtNmempresa->setObjectName(QStringLiteral("edtNmempresa"));
    edtNmempresa->setGeometry(122, 8, 325, 21);
    edtNmempresa->setEnabled(false);
    {
        QPalette p = edtNmempresa->palette();
        p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Button));
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(40, 40, 40));
        edtNmempresa->setPalette(p);
    }
    // Follows the focus for the panel as a whole; bindEvents connects its OnEnter and OnExit to
    // panFiltroEnter and panFiltroExit.
    panFiltroFocus = new TFocusWatch(panFiltro);
    setTabOrder(medCdEmpresa, pgcPadrao);
    // The tab chain is built link by link in the order walked: company code, pages, navigator.
    // Each call places its second widget after its first, so this one has to follow the call
    // above.
    setTabOrder(pgcPadrao, panNavigator);

    // From here the base form's source stands for the client lines, not for the payables. The
    // client grid and the navigator both hang on it, while the list page and the header boxes use
    // dtsCntPagar. Pointing it at the payables would turn the standard edit commands on the wrong
    // data set.
    dtsPadrao->SetDataSet(cdsRateioCli);

    // list page
    dbgPadrao->SetDataSource(dtsCntPagar);
    // Sets the starting size. The next two calls lift the minimum and maximum that setFixedSize
    // imposes, so the grid can still grow and shrink with the window.
    dbgPadrao->setFixedSize(QSize(931, 380));
    dbgPadrao->setMinimumSize(0, 0);
    dbgPadrao->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    dbgPadrao->SetReadOnly(true);
    // the marks of "Aplicar rateio aos marcados", in front of the list
    {
        // AddColumn returns a reference to the new column. Here and below such a reference is used
        // up before the next column is added, so nothing relies on it staying valid while the list
        // of columns grows.
        TColumn& marca =
            dbgPadrao->AddColumn(QStringLiteral("IDMARCADO"), QStringLiteral("\u2713"), 20);
        marca.SetButtonStyle(TColumnButtonStyle::None);
        marca.Exported = false;  // a mark is the clerk's, not the list's
    }
    dbgPadrao->AddColumn(QStringLiteral("DTATUAVENPAG"), QStringLiteral("Vencimento"), 70);
    dbgPadrao->AddColumn(QStringLiteral("NMRAZSOCFORN"), QString(), 217);
    dbgPadrao->AddColumn(QStringLiteral("NRSEQVENPAG"), QString(), 33);
    dbgPadrao->AddColumn(QStringLiteral("NRPARCELAPAG"));
    dbgPadrao->AddColumn(QStringLiteral("DOCUMENTO"), QString(), 75);
    TColumn& valorConta =
        dbgPadrao->AddColumn(QStringLiteral("VRATUAPAG"), QStringLiteral("Valor Conta"), 68);
    valorConta.Alignment = Qt::AlignRight;
    valorConta.TitleAlignment = Qt::AlignRight;
    valorConta.FitTexts = {kWidestValue};
    dbgPadrao->AddColumn(QStringLiteral("VRATUAPAG"), QStringLiteral("Valor Líquido"), 77)
        .FitTexts = {kWidestValue};
    TColumn& status = dbgPadrao->AddColumn(QStringLiteral("IDSTATPAG"), QString(), 55);
    status.SetButtonStyle(TColumnButtonStyle::None);
    // The column shows words supplied by an OnGetText handler, so its width is fitted to the
    // message texts. Taking them from msgPadrao keeps the width right when a message is reworded.
    for (const char* key : {"Baixada", "Aberta", "Planejada"})
        status.FitTexts << msgPadrao->Msg(QString::fromLatin1(key));
    // Called once, after the last column has its style, alignment and fit texts. Those are
    // assigned after AddColumn returns, so the grid has to be told when the set is complete. The
    // other two grids do the same.
    dbgPadrao->ColumnsChanged();
    dbtNome->DataField = QStringLiteral("IDCONTA");
    dbtNome->SetDataSource(dtsCntPagar);
    dbnPadrao->SetDataSource(dtsPadrao);

    // detail page
    pnlFormulario->resize(867, 476);
    Panel1 = new QFrame(pnlFormulario);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 867, 266);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    auto* lay1 = new QVBoxLayout(Panel1);
    lay1->setContentsMargins(3, 3, 3, 3);
    ScrollBox1 = new QScrollArea(Panel1);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(true);
    lay1->addWidget(ScrollBox1);
    // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
    // Panel2, box2 and dbgRateio are passed on in the same way, to the splitter or to their scroll
    // area.
    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    // Neither half can be dragged shut, so the payable's header, at least 60 pixels high, and the
    // cost-centre lines both stay in reach.
    Splitter1->setChildrenCollapsible(false);
    ScrollBox1->setWidget(Splitter1);
    Panel2 = new QFrame;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::NoFrame);
    Panel2->setMinimumHeight(60);
    auto* lay2 = new QVBoxLayout(Panel2);
    lay2->setContentsMargins(0, 0, 0, 0);
    ScrollBox2 = new QScrollArea(Panel2);
    ScrollBox2->setObjectName(QStringLiteral("ScrollBox2"));
    ScrollBox2->setFrameShape(QFrame::NoFrame);
    // Unlike ScrollBox1, whose splitter stretches with the view, this one leaves its content at
    // the size set below and shows scroll bars when the view is smaller. The header is placed in
    // fixed pixels and could not follow a resize.
    ScrollBox2->setWidgetResizable(false);
    lay2->addWidget(ScrollBox2);
    auto* box2 = new QWidget;
    // Just large enough for the group box: 5 + 588 = 593 of 600 across and 118 of 120 down.
    box2->resize(600, 120);
    ScrollBox2->setWidget(box2);
    GroupBox1 = new QGroupBox(box2);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(5, 0, 588, 118);
    Panel3 = new QFrame(GroupBox1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    // Fills the group box below its title line: 2 + 584 leaves 2 pixels of 588 at the right, and
    // 15 + 101 leaves 2 of 118 at the bottom.
    Panel3->setGeometry(2, 15, 584, 101);
    Panel3->setFrameShape(QFrame::NoFrame);

    lblFilialOrig = NewLabel(Panel3, QStringLiteral("lblFilialOrig"),
                             QStringLiteral("Filial de Origem"), 4, 4, false);
    lblFornecedor = NewLabel(Panel3, QStringLiteral("lblFornecedor"), QStringLiteral("Fornecedor"),
                             4, 29, false);
    lblOperacao =
        NewLabel(Panel3, QStringLiteral("lblOperacao"), QStringLiteral("Operação"), 4, 54, false);
    lblDocumento = NewLabel(Panel3, QStringLiteral("lblDocumento"), QStringLiteral("Doc/Série"),
                            351, 54, false);
    lblDtEmissao =
        NewLabel(Panel3, QStringLiteral("lblDtEmissao"), QStringLiteral("Emissão"), 4, 79, false);
    lblDtEntrada =
        NewLabel(Panel3, QStringLiteral("lblDtEntrada"), QStringLiteral("Entrada"), 208, 79, false);
    lblVrNotaFisc = NewLabel(Panel3, QStringLiteral("lblVrNotaFisc"),
                             QStringLiteral("Vr. Documento"), 384, 79, false);
    // The header has four rows, 25 pixels apart, at 0, 25, 50 and 75; the captions sit 4 pixels
    // lower to centre on the 21-pixel boxes. The last box of the first three rows and the amount
    // in the fourth end at 576, for example 496 + 80 and 222 + 354. Keep that edge when changing a
    // width.
    DBEdit2 = NewDBEdit<TDBEdit>(Panel3, QStringLiteral("DBEdit2"), dtsCntPagar,
                                 QStringLiteral("CDFILIORIG"), 101, 0, 40);
    DBEdit3 = NewDBEdit<TDBEdit>(Panel3, QStringLiteral("DBEdit3"), dtsCntPagar,
                                 QStringLiteral("NMFILIAL"), 146, 0, 346);
    DBEdit4 = NewDBEdit<TDBEdit>(Panel3, QStringLiteral("DBEdit4"), dtsCntPagar,
                                 QStringLiteral("IDSTATUS"), 496, 0, 80);
    DBEdit6 = NewDBEdit<TDBEdit>(Panel3, QStringLiteral("DBEdit6"), dtsCntPagar,
                                 QStringLiteral("NRINSJURFORN"), 101, 25, 115);
    dbmDescForm = NewDBEdit<TDBEdit>(Panel3, QStringLiteral("dbmDescForm"), dtsCntPagar,
                                     QStringLiteral("NMRAZSOCFORN"), 222, 25, 354);
    DBEdit7 = NewDBEdit<TDBEdit>(Panel3, QStringLiteral("DBEdit7"), dtsCntPagar,
                                 QStringLiteral("CDTIPOOPER"), 101, 50, 25);
    DBEdit17 = NewDBEdit<TDBEdit>(Panel3, QStringLiteral("DBEdit17"), dtsCntPagar,
                                  QStringLiteral("NMTIPOOPER"), 132, 50, 215);
    dbeNrNotaFisc = NewDBEdit<TDBEdit>(Panel3, QStringLiteral("dbeNrNotaFisc"), dtsCntPagar,
                                       QStringLiteral("NRNOTAFISC"), 417, 50, 100);
    dbeSerie = NewDBEdit<TDBEdit>(Panel3, QStringLiteral("dbeSerie"), dtsCntPagar,
                                  QStringLiteral("CDSERIEENTR"), 521, 50, 55);
    dbdEmisForm = NewDBEdit<TDBDateEditPlus>(Panel3, QStringLiteral("dbdEmisForm"), dtsCntPagar,
                                             QStringLiteral("DTEMISSAO"), 101, 75, 100);
    dbdEntrForm = NewDBEdit<TDBDateEditPlus>(Panel3, QStringLiteral("dbdEntrForm"), dtsCntPagar,
                                             QStringLiteral("DTENTRSAID"), 259, 75, 100);
    nedVrNotaFisc = NewDBEdit<TDBEdit>(Panel3, QStringLiteral("nedVrNotaFisc"), dtsCntPagar,
                                       QStringLiteral("VRNOTAFISC"), 476, 75, 100);
    nedVrNotaFisc->setAlignment(Qt::AlignRight);
    for (TDBDateEditPlus* d : {dbdEmisForm, dbdEntrForm}) {
        d->ValidDateColor = QColor(Qt::blue);
        // The names run from Sunday to Saturday, and their order matters, since only the position
        // in the list ties a name to its day.
        d->WeekDays = {QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                       QStringLiteral("Terça"),   QStringLiteral("Quarta"),
                       QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                       QStringLiteral("Sábado")};
        d->SaveTime = false;
        d->ButtonFocus = false;
        // NewDBEdit attached the data source before these properties were set, so the box is
        // refreshed to take them up.
        d->Refresh();
    }

    dbgRateio = new TDBGrid;
    dbgRateio->setObjectName(QStringLiteral("dbgRateio"));
    dbgRateio->SetDataSource(dtsRatCtPagar);
    dbgRateio->SetReadOnly(true);
    dbgRateio->setFrameShape(QFrame::NoFrame);
    SetBackground(dbgRateio, clInfoBk);
    dbgRateio->AddColumn(QStringLiteral("CDFIRATCTPAG"), QString(), 40)
        .SetButtonStyle(TColumnButtonStyle::None);
    dbgRateio->AddColumn(QStringLiteral("NMFILIAL"), QString(), 105);
    dbgRateio->AddColumn(QStringLiteral("CDCENTCUST"), QString(), 60)
        .SetButtonStyle(TColumnButtonStyle::None);
    dbgRateio->AddColumn(QStringLiteral("NMCENTCUST"), QString(), 127);
    dbgRateio->AddColumn(QStringLiteral("VRPERATEIO"), QString(), 65).TitleAlignment =
        Qt::AlignRight;
    TColumn& valorCc = dbgRateio->AddColumn(QStringLiteral("VRRATCCCTPAG"), QString(), 65);
    valorCc.TitleAlignment = Qt::AlignRight;
    valorCc.FitTexts = {kWidestValue};
    dbgRateio->ColumnsChanged();
    Splitter1->addWidget(Panel2);
    Splitter1->addWidget(dbgRateio);
    // Sizes and stretch factors go by the order of addWidget: 0 is the header, 1 the cost-centre
    // grid. The header gets 122 pixels for its 120-pixel content, and with a stretch of 0 it keeps
    // its height while the grid takes the extra room.
    Splitter1->setSizes({122, 130});
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);

    panDetaRat = new QFrame(pnlFormulario);
    panDetaRat->setObjectName(QStringLiteral("panDetaRat"));
    // Together with Panel1 this fills the 476 pixels of the page: 264 + 212 = 476. It starts 2
    // pixels above the end of Panel1 at 266, so a change of one height needs the other adjusted
    // too.
    panDetaRat->setGeometry(0, 264, 867, 212);
    auto* layDeta = new QVBoxLayout(panDetaRat);
    layDeta->setContentsMargins(2, 2, 2, 2);
    GrbRateio = new QGroupBox(QStringLiteral("Rateio "), panDetaRat);
    GrbRateio->setObjectName(QStringLiteral("GrbRateio"));
    {
        QFont f = GrbRateio->font();
        f.setBold(true);
        GrbRateio->setFont(f);
    }
    layDeta->addWidget(GrbRateio);
    auto* layGrb = new QVBoxLayout(GrbRateio);
    layGrb->setContentsMargins(2, 2, 2, 2);
    dbgDetaRat = new TDBGrid(GrbRateio);
    dbgDetaRat->setObjectName(QStringLiteral("dbgDetaRat"));
    // The grid for the client lines, on the same source as the navigator, so both move the same
    // current record. It is the one grid of the screen not set to read-only here.
    dbgDetaRat->SetDataSource(dtsPadrao);
    dbgDetaRat->setFrameShape(QFrame::NoFrame);
    SetBackground(dbgDetaRat, clInfoBk);
    {
        // the grid's own font is bold; its columns and titles are regular
        QFont regular = dbgDetaRat->font();
        regular.setBold(false);
        dbgDetaRat->setFont(regular);
        dbgDetaRat->horizontalHeader()->setFont(regular);
    }
    dbgDetaRat->AddColumn(QStringLiteral("NRINSJURCLIE"), QString(), 190);
    dbgDetaRat->AddColumn(QStringLiteral("NMRAZSOCCLIE"), QString(), 443);
    dbgDetaRat->AddColumn(QStringLiteral("VRRATCCCTPAG")).FitTexts = {kWidestValue};
    // The question asked before a line is deleted comes from the shared standard messages, not
    // from this screen's own.
    dbgDetaRat->ConfirmDeleteText = msgMensagensPadroes->Msg(QStringLiteral("Excluir"));
    dbgDetaRat->ColumnsChanged();
    layGrb->addWidget(dbgDetaRat);
    setTabOrder(Panel1, panDetaRat);

    // the scroll boxes hold controls, as in the class library they take no focus themselves:
    // Ctrl+Shift+Tab from the client grid goes on to the cost-centre grid and the company
    for (QScrollArea* box : {scbFormulario, ScrollBox1, ScrollBox2})
        box->setFocusPolicy(Qt::NoFocus);

    // every command of the form has a shortcut, shown in its menu item and its tool tip
    {
        // No key in this table is used by the menu items made above. Check both places before
        // adding one: Qt runs neither of two actions whose equal shortcuts are active at the same
        // time.
        const std::pair<TButtonFlat*, QKeySequence> atalhos[] = {
            {sbtIncluir, QKeySequence(Qt::CTRL | Qt::Key_I)},
            {sbtAlterar, QKeySequence(Qt::CTRL | Qt::Key_T)},
            {sbtExcluir, QKeySequence(Qt::CTRL | Qt::Key_Delete)},
            {sbtConfirmar, QKeySequence(Qt::CTRL | Qt::Key_S)},
            {sbtCancelar, QKeySequence(Qt::CTRL | Qt::Key_Z)},
            {sbtProcurar, QKeySequence(Qt::CTRL | Qt::Key_K)},
            {sbtVerificar, QKeySequence(Qt::Key_F5)},
        };
        for (const auto& [botao, atalho] : atalhos) {
            MenuOf(botao)->setShortcut(atalho);
            // The tool tip is cut at the first " (" before the key is added, so an older key is
            // replaced and not repeated: "Incluir (Ins)" would become "Incluir (Ctrl+I)". A hint
            // must therefore not contain a bracket of its own, as the text after it would be lost.
            botao->SetHint(
                QStringLiteral("%1 (%2)").arg(botao->toolTip().section(QStringLiteral(" ("), 0, 0),
                                              atalho.toString(QKeySequence::NativeText)));
        }
    }

    // state at load: detail page, added buttons and some menu items disabled
    pgcPadrao->SetActivePage(tshFormulario);
    // OnChanging is bound only in bindEvents, so choosing the page above did not ask
    // pgcPadraoChanging for leave. The two menu checks are set to agree with that page.
    mnuFormulario->setChecked(true);
    mnuFolhaDados->setChecked(false);
    // No client line has been changed yet, so there is nothing to confirm or cancel.
    SetEnabled(sbtConfirmar, false);
    SetEnabled(sbtCancelar, false);
}

// Ties events to the form's methods through small functions that hold the form. They call the
// methods by name on this, so a derived form that overrides a virtual handler gets the event
// without binding again. It runs after the layout so that attaching sources and columns there does
// not set off these handlers half-way through construction.
void TfrmContRateio::bindEvents() {
    NetControlCentCust->OnBeforeConnect = [this](TNetConnection&) {
        NetControlCentCustBeforeConnect(NetControlCentCust);
    };
    // a note, not a message box: the call that moved goes on
    NetControlCentCust->OnServerChanged = [](const QString& note) {
        // Without a main window, as when the form is used on its own, the note is dropped and the
        // call still goes on.
        if (QMainWindow* main = Application().MainForm()) main->statusBar()->showMessage(note);
    };
    NetControlCentCust->OnRetry = [](const QString& note) {
        if (QMainWindow* main = Application().MainForm()) main->statusBar()->showMessage(note);
    };
    medCdEmpresa->OnChange = [this](QObject* s) { medCdEmpresaChange(s); };
    btpEmpresa->OnBeforePesq = [this](QObject* s, bool& flag) { btpEmpresaBeforePesq(s, flag); };
    btpEmpresa->OnAfterPesq = [this](QObject* s) { btpEmpresaAfterPesq(s); };
    panFiltroFocus->OnEnter = [this](QObject* s) { panFiltroEnter(s); };
    panFiltroFocus->OnExit = [this](QObject* s) { panFiltroExit(s); };
    pgcPadrao->OnChanging = [this](QObject* s, bool& allow) { pgcPadraoChanging(s, allow); };
    Bind(sbtFiltro, &QToolButton::clicked, this, [this] { sbtFiltroClick(sbtFiltro); });
    // The button and the menu item lead to the same handler, and the sender tells it which one was
    // used.
    Bind(sbtExportar, &QToolButton::clicked, this, [this] { mnuExportarClick(sbtExportar); });
    Bind(mnuExportar, &QAction::triggered, this, [this] { mnuExportarClick(mnuExportar); });

    // data set events run inside the operation that fires them: a failure aborts it
    cdsRatCtPagar->AfterOpen = [this](TDataSet& d) { cdsRatCtPagarAfterOpen(d); };
    // These events are bound for the client lines only. Filling the mirror therefore does not run
    // the checks on posting and deleting, nor the handlers that follow them.
    cdsRateioCli->AfterOpen = [this](TDataSet& d) { cdsRateioCliAfterOpen(d); };
    cdsRateioCli->OnNewRecord = [this](TDataSet& d) { cdsRateioCliNewRecord(d); };
    cdsRateioCli->AfterInsert = [this](TDataSet& d) { cdsRateioCliAfterInsert(d); };
    cdsRateioCli->BeforePost = [this](TDataSet& d) { cdsRateioCliBeforePost(d); };
    cdsRateioCli->AfterPost = [this](TDataSet& d) { cdsRateioCliAfterPost(d); };
    cdsRateioCli->BeforeDelete = [this](TDataSet& d) { cdsRateioCliBeforeDelete(d); };
    cdsRateioCli->AfterDelete = [this](TDataSet& d) { cdsRateioCliAfterDelete(d); };
    cdsRateioCli->AfterCancel = [this](TDataSet& d) { cdsRateioCliAfterCancel(d); };

    // display texts are read while painting: they never raise
    auto text = [this](void (TfrmContRateio::*h)(TField&, QString&, bool)) {
        // Turns a method of the form into the function a field expects. The method pointer is
        // copied into the inner function, which outlives this call, and calling through it still
        // reaches an override of a virtual handler.
        return [this, h](TField& f, QString& t, bool display) { (this->*h)(f, t, display); };
    };
    cdsCntPagar->FieldByName(QStringLiteral("IDSTATPAG")).OnGetText =
        text(&TfrmContRateio::cdsCntPagarIDSTATPAGGetText);
    cdsCntPagar->FieldByName(QStringLiteral("NRINSJURFORN")).OnGetText =
        text(&TfrmContRateio::cdsCntPagarNRINSJURFORNGetText);
    cdsCntPagar->FieldByName(QStringLiteral("IDSTATUS")).OnGetText =
        text(&TfrmContRateio::cdsCntPagarIDSTATUSGetText);
    // The mirror gets the same text handler, so a client's registration looks alike in both sets.
    // It shares the change handler too, which can thus be called for a field of either one and has
    // to go by the field it is given.
    for (TClientDataSet* ds : {cdsRateioCli, cdsRateioEspelho}) {
        TField& ins = ds->FieldByName(QStringLiteral("NRINSJURCLIE"));
        ins.OnGetText = text(&TfrmContRateio::cdsRateioCliNRINSJURCLIEGetText);
        ins.OnChange = [this](TField& f) { cdsRateioCliNRINSJURCLIEChange(f); };
    }
    qryCliente->FieldByName(QStringLiteral("NRINSJURCLIE")).OnGetText =
        text(&TfrmContRateio::qryClienteNRINSJURCLIEGetText);

    // Only the client grid has column and button events, since the list and the cost-centre grid
    // are read-only. Leaving a column, pressing the button in a cell and entering the grid each go
    // to a handler of their own.
    dbgDetaRat->OnColExit = [this](QObject* s) { dbgDetaRatColExit(s); };
    dbgDetaRat->OnEditButtonClick = [this](QObject* s) { dbgDetaRatEditButtonClick(s); };
    dbgDetaRat->OnEnter = [this](QObject* s) { dbgDetaRatEnter(s); };
}
