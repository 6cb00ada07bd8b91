/*
 * Runs the report screen: it checks the criteria, asks the server for the total of each client,
 * and shows the answer as a grid, a chart and a total label. Listing stores three things that the
 * later steps share: the arguments sent (listados_), the company (empresaListada_) and the report
 * as data (relatorio_). The payables of a client, the exports and the jump to the control screen
 * work from these, not from the criteria fields, so editing a field after listing changes nothing
 * until the next listing. Habilita must run after each change of the datasets or of listados_,
 * because it decides which actions can be used.
 */
#include "relatorio/TfrmRateioCliente.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStatusBar>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "contract/MethodArgs.h"
#include "contract/ResumoRateioFields.h"
#include "control/Cli_PAG20000.h"
#include "control/HostQueries.h"
#include "core/Context.h"
#include "core/Routines.h"
#include "core/Values.h"
#include "relatorio/Cli_PAG20020.h"
#include "widgets/Acessivel.h"
#include "widgets/Dispatch.h"
#include "widgets/HelpWindow.h"
#include "widgets/HostApp.h"

namespace {

// Clients drawn in the chart.
constexpr int kClientesGrafico = 10;

// Makes a menu action with its shortcut and help texts. The tool tip drops the mnemonic and
// ellipsis marks and adds the key: "&Listar" with F5 becomes "Listar (F5)".
QAction* NewAction(QWidget* owner, QMenu* menu, const char* name, const QString& text,
                   const QKeySequence& key, const QString& description) {
    auto* a = new QAction(text, owner);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(key);
    // the report's keys act while it is the screen in front, not over the control screen's
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    a->setStatusTip(description);
    a->setToolTip(QStringLiteral("%1 (%2)").arg(QString(text).remove(u'&').remove(u'…'),
                                                key.toString(QKeySequence::NativeText)));
    menu->addAction(a);
    // The action is added to the form as well as to the menu: a shortcut limited to a widget and
    // its children works for the widgets that hold the action, here the whole form.
    owner->addAction(a);
    return a;
}

// The button takes its text, enabled state and click from the action, so Habilita needs to switch
// the actions alone. With tab focus only, a mouse click on it leaves the focus in the grid or
// field where it was.
QToolButton* NewButton(QWidget* parent, QLayout* layout, const char* name, QAction* action) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setFocusPolicy(Qt::TabFocus);
    SetAcessivel(b, QString(action->text()).remove(u'&').remove(u'…'), action->statusTip());
    layout->addWidget(b);
    return b;
}

// A field of the packet as the contract declares it, with what the grid shows of it (no label:
// hidden); a name the packet lacks is a float of the screen's own (a calculated field).
template <std::size_t N>
TField& Campo(TClientDataSet* cds, const TWireField (&packet)[N], const char* name,
              const char* label, int width = 0, const char* format = nullptr) {
    // Looks the name up in the contract table so that type and size come from one place and match
    // the packet the server sends.
    const TWireField* w =
        std::find_if(std::begin(packet), std::end(packet),
                     [&](const TWireField& x) { return qstrcmp(x.name, name) == 0; });
    // PCPARTE takes the second branch: it isn't in the packet, so it becomes a float, and the
    // constructor marks it as calculated.
    TField& f = w != std::end(packet) ? cds->AddField(QString::fromLatin1(name), w->type, w->size)
                                      : cds->AddField(QString::fromLatin1(name), TFieldType::Float);
    f.DisplayLabel = QString::fromUtf8(label);
    f.DisplayWidth = width;
    if (format) f.DisplayFormat = QString::fromLatin1(format);
    // A hidden field can still be read by code, as IDTPIJURCLIE is for the CNPJ/CPF mask.
    if (!*label) f.Visible = false;
    return f;
}

// A list string of the codes typed, separated by commas, semicolons or blanks; branch codes
// of digits only are brought to their width, as everywhere.
QString ListaDeCodigos(const QString& text, int width) {
    // Wraps each code in underscores: "F1; F2,F1" with width 0 gives "_F1_,_F2_". Empty pieces
    // from doubled or trailing separators are dropped, so blank input gives an empty string, which
    // is how a criterion left open is sent.
    QStringList keys;
    static const QRegularExpression sep(QStringLiteral("[,;\\s]+"));
    for (QString k : text.split(sep, Qt::SkipEmptyParts)) {
        // Width 0 leaves codes as typed, as for suppliers. With a width, a code holding a letter
        // is still left alone.
        if (width > 0) {
            bool digits = true;
            for (QChar c : k) digits = digits && c.isDigit();
            if (digits) k = Ajusta(k, width);
        }
        const QString item = u'_' + k + u'_';
        // Repeats are looked for after the width has been applied, so two spellings that Ajusta
        // makes equal go into the list once.
        if (!keys.contains(item)) keys << item;
    }
    return keys.join(u',');
}

// The readable form of the same input, for the report's criteria line: codes as typed, without
// underscores or padding, so "F1;F2" becomes "F1, F2".
QString Codigos(const QString& text) {
    QStringList keys;
    static const QRegularExpression sep(QStringLiteral("[,;\\s]+"));
    for (const QString& k : text.split(sep, Qt::SkipEmptyParts)) keys << k;
    return keys.join(QStringLiteral(", "));
}

}  // namespace

// Creates the datasets, their fields, the data sources and the connection before buildLayout,
// which ties the grids to the data sources and ends with Habilita reading both datasets. The
// objects have the form as parent and are freed with it.
TfrmRateioCliente::TfrmRateioCliente(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("frmRateioCliente"));
    FormStyle = TFormStyle::MDIChild;
    SetCaption(QStringLiteral("Rateio por cliente"));
    HelpFile = QStringLiteral("paghelp.hlp");
    HelpContext = 11911004;
    cdsResumo = new TClientDataSet(this);
    cdsResumo->setObjectName(QStringLiteral("cdsResumo"));
    Campo(cdsResumo, ResumoRateioFieldsTable::kTotais, "CDCLIENTE", "Código", 9);
    TField& insc =
        Campo(cdsResumo, ResumoRateioFieldsTable::kTotais, "NRINSJURCLIE", "CNPJ/CPF", 18);
    Campo(cdsResumo, ResumoRateioFieldsTable::kTotais, "IDTPIJURCLIE", "");
    Campo(cdsResumo, ResumoRateioFieldsTable::kTotais, "NMRAZSOCCLIE", "Cliente", 32);
    Campo(cdsResumo, ResumoRateioFieldsTable::kTotais, "QTCONTAS", "Contas", 7, "#,##0");
    Campo(cdsResumo, ResumoRateioFieldsTable::kTotais, "VRTOTAL", "Total", 13, "#,##0.00");
    TField& parte = Campo(cdsResumo, ResumoRateioFieldsTable::kTotais, "PCPARTE", "Parte", 8);
    parte.FieldKind = TFieldKind::Calculated;
    parte.Alignment = Qt::AlignRight;
    // The mask depends on the kind of person in IDTPIJURCLIE of the same record, which is why that
    // hidden field is part of the dataset. DisplayText uses this text too, so the report lines
    // carry the number as the grid shows it.
    insc.OnGetText = [this](TField& f, QString& text, bool) {
        text = FormatMaskText(
            PictPess(cdsResumo->FieldByName(QStringLiteral("IDTPIJURCLIE")).AsString()),
            f.AsString());
    };
    // The share isn't stored in the dataset: the row being read is used as an index into
    // relatorio_.linhas. The dataset and that list must therefore keep the same order and be
    // replaced together; sorting one of them alone would show the shares of other clients.
    parte.OnGetText = [this](TField&, QString& text, bool) {
        const int row = cdsResumo->ReadRow();
        text = TextoParte(relatorio_.Parte(row));
    };
    cdsContas = new TClientDataSet(this);
    cdsContas->setObjectName(QStringLiteral("cdsContas"));
    Campo(cdsContas, ResumoRateioFieldsTable::kContas, "CDFILIAL", "Filial", 5);
    Campo(cdsContas, ResumoRateioFieldsTable::kContas, "NRLANCTONF", "Lançamento", 10);
    Campo(cdsContas, ResumoRateioFieldsTable::kContas, "NRSEQVENPAG", "");
    Campo(cdsContas, ResumoRateioFieldsTable::kContas, "NRPARCELAPAG", "Parcela", 5);
    Campo(cdsContas, ResumoRateioFieldsTable::kContas, "CDFORNECED", "Fornecedor", 9);
    Campo(cdsContas, ResumoRateioFieldsTable::kContas, "NMRAZSOCFORN", "Nome do fornecedor", 24);
    Campo(cdsContas, ResumoRateioFieldsTable::kContas, "NRNOTAFISC", "Documento", 10);
    Campo(cdsContas, ResumoRateioFieldsTable::kContas, "DTEMISSAO", "Emissão", 10);
    Campo(cdsContas, ResumoRateioFieldsTable::kContas, "DTENTRSAID", "Entrada", 10);
    Campo(cdsContas, ResumoRateioFieldsTable::kContas, "DTATUAVENPAG", "Vencimento", 10);
    Campo(cdsContas, ResumoRateioFieldsTable::kContas, "VRATUAPAG", "Valor da parcela", 12,
          "#,##0.00");
    Campo(cdsContas, ResumoRateioFieldsTable::kContas, "VRRATEIO", "Parte do cliente", 12,
          "#,##0.00");
    dtsResumo = new TDataSource(this);
    dtsResumo->SetDataSet(cdsResumo);
    dtsContas = new TDataSource(this);
    dtsContas->SetDataSet(cdsContas);
    qryEmpresa = new TADOIBQuery(this);
    SetupQryEmpresa(*qryEmpresa);
    NetRateioCliente = new TNetConnection(this);
    NetRateioCliente->setObjectName(QStringLiteral("NetRateioCliente"));
    NetRateioCliente->ServerName = QStringLiteral("PAG20000.rdmControlaCentCust");
    NetRateioCliente->ThrowException = false;
    // Host, port and servers are read when the connection is about to open, not when the form is
    // built, so a later connection uses the settings of that moment.
    NetRateioCliente->OnBeforeConnect = [](TNetConnection& c) {
        c.Host = WebURL();
        c.Port = WebPort();
        c.Servers = WebServers();
    };
    buildLayout();
}

TfrmRateioCliente::~TfrmRateioCliente() {
    // CriaRateioCliente tells by this pointer whether the report is already open, so it must not
    // outlive the form. The comparison leaves the pointer alone if it refers to another instance.
    if (frmRateioCliente == this) frmRateioCliente = nullptr;
}

// Builds menu, buttons, criteria, result panes and total label, then connects them. Connections
// come last because they need the widgets to exist, and Habilita closes the method so that actions
// with nothing to work on start disabled.
void TfrmRateioCliente::buildLayout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 0, 6, 6);
    mnuMenu = new QMenuBar(this);
    mnuMenu->setObjectName(QStringLiteral("mnuMenu"));
    // Keeps the menu bar inside this form on platforms that would otherwise move it to a shared
    // bar outside the window.
    mnuMenu->setNativeMenuBar(false);
    root->setMenuBar(mnuMenu);
    QMenu* relatorio = mnuMenu->addMenu(QStringLiteral("&Relatório"));
    relatorio->setObjectName(QStringLiteral("mnuRelatorio"));
    mnuListar =
        NewAction(this, relatorio, "mnuListar", QStringLiteral("&Listar"), QKeySequence(Qt::Key_F5),
                  QStringLiteral("Lista o total de cada cliente no período."));
    mnuContasCliente =
        NewAction(this, relatorio, "mnuContasCliente", QStringLiteral("&Contas do cliente"),
                  QKeySequence(Qt::CTRL | Qt::Key_L),
                  QStringLiteral("Lista as contas a pagar rateadas ao cliente escolhido (Enter ou "
                                 "duplo clique na linha)."));
    mnuAbrirConta = NewAction(
        this, relatorio, "mnuAbrirConta", QStringLiteral("&Abrir no controle de rateio"),
        QKeySequence(Qt::CTRL | Qt::Key_O),
        QStringLiteral(
            "Abre a conta escolhida na tela Controle de Rateio (Enter ou duplo clique na linha)."));
    relatorio->addSeparator();
    mnuExportarPdf =
        NewAction(this, relatorio, "mnuExportarPdf", QStringLiteral("Exportar &PDF…"),
                  QKeySequence(Qt::CTRL | Qt::Key_P), QStringLiteral("Grava o relatório em PDF."));
    mnuExportarXlsx =
        NewAction(this, relatorio, "mnuExportarXlsx", QStringLiteral("Exportar &planilha (XLSX)…"),
                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
                  QStringLiteral("Grava o relatório numa planilha XLSX."));
    relatorio->addSeparator();
    mnuAjuda =
        NewAction(this, relatorio, "mnuAjuda", QStringLiteral("Aj&uda"), QKeySequence(Qt::Key_F1),
                  QStringLiteral("Abre o guia do usuário nesta tela."));
    mnuFechar = NewAction(this, relatorio, "mnuFechar", QStringLiteral("&Fechar"),
                          QKeySequence(Qt::Key_Escape), QStringLiteral("Fecha o relatório."));

    auto* barra = new QHBoxLayout;
    barra->setSpacing(4);
    sbtListar = NewButton(this, barra, "sbtListar", mnuListar);
    sbtContasCliente = NewButton(this, barra, "sbtContasCliente", mnuContasCliente);
    sbtAbrirConta = NewButton(this, barra, "sbtAbrirConta", mnuAbrirConta);
    sbtExportarPdf = NewButton(this, barra, "sbtExportarPdf", mnuExportarPdf);
    sbtExportarXlsx = NewButton(this, barra, "sbtExportarXlsx", mnuExportarXlsx);
    barra->addStretch(1);
    sbtFechar = NewButton(this, barra, "sbtFechar", mnuFechar);
    root->addLayout(barra);

    grbCriterios = new QGroupBox(QStringLiteral("Critérios"), this);
    grbCriterios->setObjectName(QStringLiteral("grbCriterios"));
    auto* g = new QGridLayout(grbCriterios);
    // The buddy gets the focus when the label's Alt letter is pressed, so the field has to exist
    // before its label is made.
    auto label = [&](const QString& text, QWidget* buddy, int row, int col) {
        auto* l = new QLabel(text, grbCriterios);
        l->setBuddy(buddy);
        g->addWidget(l, row, col);
    };
    medEmpresa = new QLineEdit(grbCriterios);
    medEmpresa->setObjectName(QStringLiteral("medEmpresa"));
    medEmpresa->setMaxLength(2);
    medEmpresa->setFixedWidth(40);
    SetAcessivel(medEmpresa, QStringLiteral("Empresa"),
                 QStringLiteral("Código da empresa, de até dois dígitos."));
    lblNmEmpresa = new QLabel(grbCriterios);
    lblNmEmpresa->setObjectName(QStringLiteral("lblNmEmpresa"));
    cbbData = new QComboBox(grbCriterios);
    cbbData->setObjectName(QStringLiteral("cbbData"));
    // The order of the items is part of the contract: the index is cast to TDataPeriodo and sent
    // to the server as a number, so Vencimento must stay 0, Emissão 1 and Entrada 2.
    cbbData->addItems(
        {QStringLiteral("Vencimento"), QStringLiteral("Emissão"), QStringLiteral("Entrada")});
    SetAcessivel(
        cbbData, QStringLiteral("Período por"),
        QStringLiteral("A data das contas que o período compara: vencimento, emissão ou entrada."));
    depIni = new TDateEditPlus(grbCriterios);
    depIni->setObjectName(QStringLiteral("depIni"));
    SetAcessivel(depIni, QStringLiteral("Data inicial"),
                 QStringLiteral("Primeiro dia do período (vazio: sem limite)."));
    depFim = new TDateEditPlus(grbCriterios);
    depFim->setObjectName(QStringLiteral("depFim"));
    SetAcessivel(depFim, QStringLiteral("Data final"),
                 QStringLiteral("Último dia do período (vazio: sem limite)."));
    edtFornecedores = new QLineEdit(grbCriterios);
    edtFornecedores->setObjectName(QStringLiteral("edtFornecedores"));
    edtFornecedores->setPlaceholderText(QStringLiteral("todos"));
    SetAcessivel(edtFornecedores, QStringLiteral("Fornecedores"),
                 QStringLiteral("Códigos dos fornecedores, separados por vírgula; vazio: todos."));
    edtFiliais = new QLineEdit(grbCriterios);
    edtFiliais->setObjectName(QStringLiteral("edtFiliais"));
    edtFiliais->setPlaceholderText(QStringLiteral("todas"));
    SetAcessivel(
        edtFiliais, QStringLiteral("Filiais"),
        QStringLiteral("Códigos das filiais do rateio, separados por vírgula; vazio: todas."));
    cbbData->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    depIni->setFixedWidth(100);
    depFim->setFixedWidth(100);
    label(QStringLiteral("&Empresa"), medEmpresa, 0, 0);
    g->addWidget(medEmpresa, 0, 1);
    g->addWidget(lblNmEmpresa, 0, 2, 1, 3);
    label(QStringLiteral("Período &por"), cbbData, 1, 0);
    auto* periodo = new QHBoxLayout;
    periodo->addWidget(cbbData);
    auto* de = new QLabel(QStringLiteral("&de"), grbCriterios);
    de->setBuddy(depIni);
    periodo->addWidget(de);
    periodo->addWidget(depIni);
    auto* ate = new QLabel(QStringLiteral("&até"), grbCriterios);
    ate->setBuddy(depFim);
    periodo->addWidget(ate);
    periodo->addWidget(depFim);
    periodo->addStretch(1);
    g->addLayout(periodo, 1, 1, 1, 4);
    label(QStringLiteral("F&ornecedores"), edtFornecedores, 2, 0);
    g->addWidget(edtFornecedores, 2, 1, 1, 2);
    label(QStringLiteral("F&iliais"), edtFiliais, 2, 3);
    g->addWidget(edtFiliais, 2, 4);
    g->setColumnStretch(2, 2);
    g->setColumnStretch(4, 1);
    root->addWidget(grbCriterios);

    splResultado = new QSplitter(Qt::Vertical, this);
    splResultado->setObjectName(QStringLiteral("splResultado"));
    // A widget created with a splitter as parent becomes its next pane. The order of creation
    // therefore sets the layout, and also the indexes used in the setStretchFactor calls: the
    // upper part is 0 and grbContas is 1.
    auto* topo = new QSplitter(Qt::Horizontal, splResultado);
    dbgClientes = new TDBGrid(topo);
    dbgClientes->setObjectName(QStringLiteral("dbgClientes"));
    dbgClientes->SetDataSource(dtsResumo);
    dbgClientes->SetReadOnly(true);
    SetAcessivel(dbgClientes, QStringLiteral("Total por cliente"),
                 QStringLiteral("O total rateado a cada cliente, o maior primeiro; Enter ou duplo "
                                "clique lista as contas do cliente."));
    chtClientes = new QChartView(topo);
    chtClientes->setObjectName(QStringLiteral("chtClientes"));
    chtClientes->setRenderHint(QPainter::Antialiasing);
    chtClientes->setMinimumWidth(300);
    chtClientes->setFocusPolicy(Qt::NoFocus);
    SetAcessivel(chtClientes, QStringLiteral("Gráfico dos maiores clientes"),
                 QStringLiteral("Barras com o total dos %1 clientes de maior rateio.")
                     .arg(kClientesGrafico));
    topo->setStretchFactor(0, 3);
    topo->setStretchFactor(1, 2);
    grbContas = new QGroupBox(QStringLiteral("Contas do cliente"), splResultado);
    grbContas->setObjectName(QStringLiteral("grbContas"));
    auto* gc = new QVBoxLayout(grbContas);
    dbgContas = new TDBGrid(grbContas);
    dbgContas->setObjectName(QStringLiteral("dbgContas"));
    dbgContas->SetDataSource(dtsContas);
    dbgContas->SetReadOnly(true);
    SetAcessivel(dbgContas, QStringLiteral("Contas do cliente"),
                 QStringLiteral("As contas a pagar rateadas ao cliente; Enter ou duplo clique abre "
                                "a conta no Controle de Rateio."));
    gc->addWidget(dbgContas);
    splResultado->setStretchFactor(0, 3);
    splResultado->setStretchFactor(1, 2);
    root->addWidget(splResultado, 1);
    lblTotal = new QLabel(this);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    root->addWidget(lblTotal);

    // Follows the order in which the user fills in the criteria and then reads the results;
    // without it the order would be that of creation.
    setTabOrder(medEmpresa, cbbData);
    setTabOrder(cbbData, depIni);
    setTabOrder(depIni, depFim);
    setTabOrder(depFim, edtFornecedores);
    setTabOrder(edtFornecedores, edtFiliais);
    setTabOrder(edtFiliais, dbgClientes);
    setTabOrder(dbgClientes, dbgContas);
    NomeiaControles(this);

    Bind(mnuListar, &QAction::triggered, this, [this] { mnuListarClick(mnuListar); });
    Bind(mnuContasCliente, &QAction::triggered, this,
         [this] { mnuContasClienteClick(mnuContasCliente); });
    Bind(mnuAbrirConta, &QAction::triggered, this, [this] { mnuAbrirContaClick(mnuAbrirConta); });
    Bind(mnuExportarPdf, &QAction::triggered, this,
         [this] { mnuExportarPdfClick(mnuExportarPdf); });
    Bind(mnuExportarXlsx, &QAction::triggered, this,
         [this] { mnuExportarXlsxClick(mnuExportarXlsx); });
    Bind(mnuAjuda, &QAction::triggered, this, [this] { THelpWindow::Open(HelpContext, this); });
    Bind(mnuFechar, &QAction::triggered, this, [this] { Close(); });
    // A double click calls the handler directly, not through the action, so it gets there even
    // while the action is disabled. That is why the handlers check for an empty dataset
    // themselves.
    Bind(dbgClientes, &QAbstractItemView::doubleClicked, this,
         [this] { mnuContasClienteClick(dbgClientes); });
    Bind(dbgContas, &QAbstractItemView::doubleClicked, this,
         [this] { mnuAbrirContaClick(dbgContas); });
    // Enter in a grid: the grid itself takes it (it moves to the next column)
    dbgClientes->installEventFilter(this);
    // The event filter gets the key before the grid does, which is what lets Enter open the chosen
    // line.
    dbgContas->installEventFilter(this);
    // Enter in a criterion lists
    for (QLineEdit* e : {medEmpresa, static_cast<QLineEdit*>(depIni),
                         static_cast<QLineEdit*>(depFim), edtFornecedores, edtFiliais})
        Bind(e, &QLineEdit::returnPressed, this, [this] { mnuListarClick(sbtListar); });
    Habilita();
}

bool TfrmRateioCliente::eventFilter(QObject* watched, QEvent* e) {
    // The filter is limited to the two grids and to Enter without Shift, Ctrl or Alt; other events
    // go on to TForm.
    if (e->type() == QEvent::KeyPress && (watched == dbgClientes || watched == dbgContas)) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            k->modifiers() == Qt::NoModifier) {
            QAction* a = watched == dbgClientes ? mnuContasCliente : mnuAbrirConta;
            if (a->isEnabled()) a->trigger();
            // Enter is swallowed even when the action is disabled, so that in an empty grid it
            // doesn't fall back to moving between columns.
            return true;
        }
    }
    return TForm::eventFilter(watched, e);
}

// Connects to the server and fills in the starting criteria, but lists nothing: the datasets are
// created empty and the exports stay disabled until the user lists.
void TfrmRateioCliente::FormCreate(QObject*) {
    NetRateioCliente->SetConnected(true);
    medEmpresa->setText(EmprProc());
    // this month's due dates
    const QDate today = SerialToDate(Today());
    const QDate first(today.year(), today.month(), 1);
    depIni->SetDate(DateToSerial(first));
    // The first day of next month less one day gives the last day of this month whatever its
    // length: from 01/02/2024 to 01/03/2024, then back to 29/02/2024.
    depFim->SetDate(DateToSerial(first.addMonths(1).addDays(-1)));
    cdsResumo->CreateDataSet();
    cdsContas->CreateDataSet();
    resize(980, 640);
    Habilita();
}

void TfrmRateioCliente::FormClose(QObject*, TCloseAction& action) {
    NetRateioCliente->SetConnected(false);
    // Free has the form destroyed instead of hidden, and its destructor then clears the global, so
    // the next launch builds a new form.
    action = TCloseAction::Free;
}

// The exports depend on a listing having been made, not on its having lines, so an empty result
// can still be exported. The client's payables need a line to stand on.
void TfrmRateioCliente::Habilita() {
    const bool listed = cdsResumo->Active() && !cdsResumo->IsEmpty();
    mnuContasCliente->setEnabled(listed);
    mnuExportarPdf->setEnabled(!listados_.isEmpty());
    mnuExportarXlsx->setEnabled(!listados_.isEmpty());
    mnuAbrirConta->setEnabled(cdsContas->Active() && !cdsContas->IsEmpty());
}

// Works on a copy, so listados_ stays the list for all clients however often a client is opened.
// With an empty `cliente` the arguments come back as they were sent.
QVariantList TfrmRateioCliente::Argumentos(const QString& cliente) const {
    QVariantList a = listados_;
    if (!cliente.isEmpty()) a.insert(GetResumoRateioCliArg::Cliente, cliente);
    return a;
}

// Checks the criteria from the top down, calls the server, and only then replaces what is on
// screen. After an error the method has no return of its own: it counts on MensErro with true as
// last argument to leave it. The focus is therefore set before the message, as nothing after it
// would run.
void TfrmRateioCliente::mnuListarClick(QObject*) {
    const QString empresa = Ajusta(medEmpresa->text(), 2);
    if (empresa.isEmpty()) {
        medEmpresa->setFocus(Qt::OtherFocusReason);
        MensErro(QStringLiteral("Informe a empresa."), true);
    }
    // The query is closed before its parameter changes and opened again, so that it runs for the
    // company just typed and not the one from the last listing.
    qryEmpresa->Close();
    qryEmpresa->ParamByName(QStringLiteral("P_CDEMPRESA")).SetAsString(empresa);
    qryEmpresa->Open();
    if (qryEmpresa->IsEmpty()) {
        lblNmEmpresa->clear();
        medEmpresa->setFocus(Qt::OtherFocusReason);
        medEmpresa->selectAll();
        MensErro(QStringLiteral("Empresa %1 não cadastrada.").arg(empresa), true);
    }
    const QString nome = qryEmpresa->FieldByName(QStringLiteral("NMEMPRESA")).AsString();
    // Puts back the code as Ajusta shaped it, so the field shows what is really sent.
    medEmpresa->setText(empresa);
    lblNmEmpresa->setText(nome);
    if (!AcessoOperEmpresa(Operador(), empresa)) {
        medEmpresa->setFocus(Qt::OtherFocusReason);
        MensErro(
            QStringLiteral("O operador %1 não tem acesso à empresa %2.").arg(Operador(), empresa),
            true);
    }
    for (TDateEditPlus* d : {depIni, depFim}) {
        // An empty date is accepted as an open end of the period. One that is neither empty nor
        // valid gets the focus and is handed to CheckValidDate.
        if (d->IsEmptyDate() || d->IsValidDate()) continue;
        d->setFocus(Qt::OtherFocusReason);
        d->CheckValidDate();
    }
    const double ini = depIni->GetDate(), fim = depFim->GetDate();
    // The order is compared only when both ends are given, as an end left open has no date to
    // compare. Equal dates pass and make a period of one day.
    if (ini > 0 && fim > 0 && ini > fim) {
        depFim->setFocus(Qt::OtherFocusReason);
        MensErro(QStringLiteral("A data final é anterior à inicial."), true);
    }
    // A combo box with nothing selected has index -1, which becomes 0, Vencimento.
    const auto data = static_cast<TDataPeriodo>(std::max(0, cbbData->currentIndex()));
    const QVariantList args = GetResumoRateioCliArg::Make(
        empresa, QString::number(static_cast<int>(data)), ini, fim,
        ListaDeCodigos(edtFornecedores->text(), 0), ListaDeCodigos(edtFiliais->text(), 4));
    // Up to the check of this answer, the grids, the chart and the stored listing are still those
    // of the last listing; only the company code and its name have changed.
    const QVariant answer =
        NetRateioCliente->AppServer().Call(QStringLiteral("GetResumoRateioCli"), args);
    const QVariant packet = CheckResultServ(answer, true, 0);

    // The report is built in a local variable and stored once complete, so relatorio_ never holds
    // half a listing.
    TRelatorioRateio r;
    r.empresa = QStringLiteral("%1 - %2").arg(empresa, nome);
    r.periodo = PeriodoTexto(data, SerialToDate(ini), SerialToDate(fim));
    QStringList criterios;
    if (!Codigos(edtFornecedores->text()).isEmpty())
        criterios << QStringLiteral("Fornecedores: %1.").arg(Codigos(edtFornecedores->text()));
    if (!Codigos(edtFiliais->text()).isEmpty())
        criterios << QStringLiteral("Filiais: %1.").arg(Codigos(edtFiliais->text()));
    r.criterios = criterios.join(u' ');
    // Keeps the grid from following the loop record by record. It also holds back drawing while
    // the dataset is already new and relatorio_ still old, when shares read by row would belong to
    // the previous listing.
    cdsResumo->DisableControls();
    cdsResumo->SetData(packet);
    for (cdsResumo->First(); !cdsResumo->Eof(); cdsResumo->Next()) {
        TRateioClienteLinha l;
        l.codigo = cdsResumo->FieldByName(QStringLiteral("CDCLIENTE")).AsString();
        l.inscricao = cdsResumo->FieldByName(QStringLiteral("NRINSJURCLIE")).DisplayText();
        l.nome = cdsResumo->FieldByName(QStringLiteral("NMRAZSOCCLIE")).AsString();
        l.contas = static_cast<int>(cdsResumo->FieldByName(QStringLiteral("QTCONTAS")).AsFloat());
        // Rounds, because a decimal amount is seldom exact in binary: 1.15 * 100 comes out just
        // under 115, and a plain cast would make it 114 cents.
        l.centavos =
            std::llround(cdsResumo->FieldByName(QStringLiteral("VRTOTAL")).AsFloat() * 100);
        r.linhas << l;
    }
    relatorio_ = r;
    cdsResumo->First();
    cdsResumo->EnableControls();
    // From here on the opening of a client and the file names use these arguments, and the control
    // screen gets this company, whatever the fields say later.
    listados_ = args;
    empresaListada_ = empresa;
    // Empties the lower grid: its payables belonged to a client of the previous listing.
    cdsContas->CreateDataSet();
    grbContas->setTitle(QStringLiteral("Contas do cliente"));
    const auto plural = [](qsizetype n, const char* um, const char* varios) {
        return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? um : varios));
    };
    lblTotal->setText(r.linhas.isEmpty()
                          ? QStringLiteral("Nenhuma conta rateada entre clientes no período.")
                          : QStringLiteral("Total rateado: %1 em %2, %3.")
                                .arg(TextoCentavos(r.TotalCentavos()),
                                     plural(r.TotalContas(), "conta", "contas"),
                                     plural(r.linhas.size(), "cliente", "clientes")));
    // Needs relatorio_ in place, since the bars are drawn from it and not from the dataset.
    MostraGrafico();
    Habilita();
    // Moves to the results so that Enter opens a client at once. With no lines the focus stays
    // where it was, ready for other criteria.
    if (!r.linhas.isEmpty()) dbgClientes->setFocus(Qt::OtherFocusReason);
}

// Builds a whole new chart for each listing rather than changing the old one, so no bars or axes
// are left over. With no lines it stays a bare title, without series or axes.
void TfrmRateioCliente::MostraGrafico() {
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Maiores clientes (R$)"));
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    // The first lines are the largest clients because the list is ordered that way; nothing is
    // sorted here. With 4 clients, 4 bars are drawn.
    const int n = static_cast<int>(std::min<qsizetype>(kClientesGrafico, relatorio_.linhas.size()));
    if (n > 0) {
        auto* set = new QBarSet(QStringLiteral("Total"));
        QStringList nomes;
        double maior = 0;
        // the largest at the top: a horizontal series draws its first category at the bottom
        for (int i = n - 1; i >= 0; --i) {
            const TRateioClienteLinha& l = relatorio_.linhas.at(i);
            *set << static_cast<double>(l.centavos) / 100.0;
            maior = std::max(maior, static_cast<double>(l.centavos) / 100.0);
            // Keeps labels to 16 characters: a longer name gives its first 15 and an ellipsis,
            // which leaves room for the bars.
            nomes << (l.nome.size() > 16 ? l.nome.left(15) + u'…' : l.nome);
        }
        set->setColor(QColor(40, 110, 170));
        auto* series = new QHorizontalBarSeries;
        series->append(set);
        chart->addSeries(series);
        auto* eixoNomes = new QBarCategoryAxis;
        eixoNomes->append(nomes);
        QFont small = eixoNomes->labelsFont();
        small.setPointSizeF(7.5);
        eixoNomes->setLabelsFont(small);
        eixoNomes->setTruncateLabels(false);
        chart->addAxis(eixoNomes, Qt::AlignLeft);
        series->attachAxis(eixoNomes);
        auto* eixoValores = new QValueAxis;
        // Leaves 5% beyond the longest bar, so a largest total of 1000 gives a range up to 1050,
        // which applyNiceNumbers then rounds to even steps. If the totals are all 0 the range is 0
        // to 1, since an axis needs some length.
        eixoValores->setRange(0, maior > 0 ? maior * 1.05 : 1);
        eixoValores->setLabelFormat(QStringLiteral("%.0f"));
        eixoValores->setTickCount(4);
        eixoValores->applyNiceNumbers();
        eixoValores->setLabelsFont(small);
        chart->addAxis(eixoValores, Qt::AlignBottom);
        series->attachAxis(eixoValores);
    }
    // setChart passes the new chart to the view and gives the old one back to the caller, who has
    // to delete it. Deleting it after the switch means the view never points at a destroyed chart.
    QChart* old = chtClientes->chart();
    chtClientes->setChart(chart);
    delete old;
}

// Asks for the payables behind the current line of the clients grid. It is the same server method
// as the listing, but with a client among the arguments the answer is read as payables, with the
// fields of kContas.
void TfrmRateioCliente::mnuContasClienteClick(QObject*) {
    if (!cdsResumo->Active() || cdsResumo->IsEmpty())
        MensErro(QStringLiteral("Liste o relatório e escolha um cliente."), true);
    const QString cliente = cdsResumo->FieldByName(QStringLiteral("CDCLIENTE")).AsString();
    const QString nome = cdsResumo->FieldByName(QStringLiteral("NMRAZSOCCLIE")).AsString();
    // Sends the criteria of the listing and not those now in the fields, so the payables are the
    // ones that make up the total shown on the line.
    const QVariant answer = NetRateioCliente->AppServer().Call(QStringLiteral("GetResumoRateioCli"),
                                                               Argumentos(cliente));
    cdsContas->SetData(CheckResultServ(answer, true, 0));
    cdsContas->First();
    grbContas->setTitle(QStringLiteral("Contas do cliente %1 - %2 (%3)")
                            .arg(cliente, nome)
                            .arg(cdsContas->RecordCount()));
    // The number of payables may have gone from none to some or back, which decides whether
    // mnuAbrirConta can be used.
    Habilita();
    if (!cdsContas->IsEmpty()) dbgContas->setFocus(Qt::OtherFocusReason);
}

void TfrmRateioCliente::mnuAbrirContaClick(QObject*) {
    if (!cdsContas->Active() || cdsContas->IsEmpty())
        MensErro(QStringLiteral("Escolha um cliente e uma das suas contas."), true);
    // Supplier, document and due date of the current line, together with the company that was
    // listed, are what the control screen is given to find the payable.
    const QString fornecedor = cdsContas->FieldByName(QStringLiteral("CDFORNECED")).AsString();
    const QString documento = cdsContas->FieldByName(QStringLiteral("NRNOTAFISC")).AsString();
    const double vencimento = cdsContas->FieldByName(QStringLiteral("DTATUAVENPAG")).AsFloat();
    // as any caller opens the control screen on one payable: the external filter, which asks
    // first when that screen holds unsent lines
    CriaControlRatPagar(empresaListada_, fornecedor, documento, vencimento);
}

// Returns the chosen path, or an empty string if the dialog is cancelled, which the callers take
// as a reason to stop without a message. `objeto` becomes the dialog's object name.
QString TfrmRateioCliente::EscolheArquivo(const QString& objeto, const QString& titulo,
                                          const QString& filtro, const QString& sufixo,
                                          const QString& nome) {
    // Qt's own dialog, not the desktop's: a script (and a test) can reach it by name
    QFileDialog dlg(this, titulo);
    dlg.setObjectName(objeto);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(filtro);
    // Added when the user types a name without an extension: "marco" is saved as "marco.pdf" in
    // the PDF dialog.
    dlg.setDefaultSuffix(sufixo);
    dlg.selectFile(nome);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().constFirst();
}

namespace {
// "rateio-por-cliente-01.pdf": the company listed
QString NomeArquivo(const QVariantList& args, const char* sufixo) {
    return QStringLiteral("rateio-por-cliente-%1.%2")
        .arg(args.value(GetResumoRateioCliArg::Empresa).toString(), QString::fromLatin1(sufixo));
}
}  // namespace

// Writes relatorio_ as last listed, without asking the server again, so the file matches the
// screen even if the data has changed since.
void TfrmRateioCliente::mnuExportarPdfClick(QObject*) {
    if (listados_.isEmpty())
        MensErro(QStringLiteral("Liste o relatório antes de exportá-lo."), true);
    const QString path =
        EscolheArquivo(QStringLiteral("dlgExportarPdf"), QStringLiteral("Exportar PDF"),
                       QStringLiteral("Documento PDF (*.pdf)"), QStringLiteral("pdf"),
                       NomeArquivo(listados_, "pdf"));
    // Cancelling the dialog isn't an error: nothing is written and the status bar stays as it is.
    if (path.isEmpty()) return;
    QString error;
    if (!GravaRelatorioPdf(path, relatorio_, &error)) MensErro(error, true);
    // The confirmation goes to the host's main window for 10 seconds; without a main window the
    // file is still written, just with no message.
    if (QMainWindow* main = Application().MainForm())
        main->statusBar()->showMessage(QStringLiteral("Relatório gravado em %1.").arg(path), 10000);
}

// Takes the same path as the PDF export and from the same stored report, so both files show the
// same figures for one listing.
void TfrmRateioCliente::mnuExportarXlsxClick(QObject*) {
    if (listados_.isEmpty())
        MensErro(QStringLiteral("Liste o relatório antes de exportá-lo."), true);
    const QString path =
        EscolheArquivo(QStringLiteral("dlgExportarXlsx"), QStringLiteral("Exportar planilha"),
                       QStringLiteral("Planilha XLSX (*.xlsx)"), QStringLiteral("xlsx"),
                       NomeArquivo(listados_, "xlsx"));
    if (path.isEmpty()) return;
    QString error;
    // The writer takes a list of sheets, and the report is a workbook with just one.
    if (!WriteXlsx(path, {PlanilhaRelatorio(relatorio_)}, &error)) MensErro(error, true);
    if (QMainWindow* main = Application().MainForm())
        main->statusBar()->showMessage(QStringLiteral("Planilha gravada em %1.").arg(path), 10000);
}
