// The apportionment control screen on screen: creation, the company field and the filter
// panel, the detail page, enabling, display texts and the launch entry points.
#include <QApplication>
#include <QCborArray>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ScreenFixture.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Context.h"
#include "core/DataPacket.h"
#include "core/Values.h"
#include "filter/Cli_PAG20010.h"
#include "filter/TfrmFiltroLancContPagar.h"
#include "package/PKG_PAG20000.h"
#include "schema/DemoData.h"
#include "widgets/HostApp.h"
#include "widgets/Lib00101.h"

namespace {

// Converts the UTF-8 literals of the tests. The expected messages hold accented letters such as
// those in "não", which would not compare equal if the bytes were read as Latin-1.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Expected company names are read from the test database instead of being written into the tests,
// so the checks follow the demo data.
QString CompanyName(TestDatabase& db, const QString& code) {
    return db.Scalar(QStringLiteral("SELECT NMEMPRESA FROM EMPRESA WHERE CDEMPRESA = ?"), {code})
        .toString();
}

// Builds the launch argument in the order IniProc takes it: company, supplier, document, due date.
// The company is fixed to the demo one; tests that need an empty or unregistered company build the
// list themselves.
QVariantList External(const char* supplier, const char* document, const QDate& due) {
    return {S(Demo::kCompany), S(supplier), S(document), QVariant(due)};
}

// Returns the button's state and, on the way, checks its menu item against it. The check is an
// EXPECT because an ASSERT returns without a value and cannot be used in a function that returns
// bool; after a mismatch the caller still gets the button's state.
bool Enabled(TfrmContRateio& f, TButtonFlat* b) {
    // a button and its menu item always agree
    EXPECT_EQ(b->isEnabled(), f.MenuOf(b)->isEnabled()) << b->objectName().toStdString();
    return b->isEnabled();
}

}  // namespace

// Adds nothing to ScreenTest; it only gives the tests without parameters a suite name of their
// own.
class ControlScreen : public ScreenTest {};

// ---------------------------------------------------------------------------------------
// creation

TEST_F(ControlScreen, CreationWithRegisteredCompanyShowsItsNameAndLeavesTheFocusInTheField) {
    // An invalid QVariant is a launch without an external filter, which is why boFiltroExterno
    // stays false and varFiltro stays invalid below.
    ASSERT_NO_THROW(IniProc(QVariant()));
    Settle();
    TfrmContRateio& f = Screen();
    EXPECT_TRUE(boIdCriado);
    EXPECT_FALSE(boFiltroExterno);
    EXPECT_FALSE(varFiltro.isValid());
    EXPECT_EQ(f.medCdEmpresa->Text(), S(Demo::kCompany));
    EXPECT_EQ(f.edtNmempresa->text(), CompanyName(*Backend().db, S(Demo::kCompany)));
    EXPECT_FALSE(f.edtNmempresa->text().isEmpty());
    // Creation with a good company must be silent, so the whole record is checked here and not
    // just the errors.
    EXPECT_TRUE(rec->all.isEmpty()) << rec->all.join(u'|').toStdString();
    EXPECT_TRUE(f.NetControlCentCust->Connected());
    EXPECT_EQ(f.NetControlCentCust->Host, HostContext().serverHost);
    EXPECT_EQ(f.NetControlCentCust->Port, HostContext().serverPort);
    // The focus has not left the company field, and it is leaving the panel that validates the
    // company and opens the filter dialog. The null dialog pointer checked next depends on this.
    EXPECT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
    EXPECT_EQ(frmFiltroLancContPagar, nullptr) << "no filter dialog without leaving the panel";
    EXPECT_FALSE(f.cdsRatCtPagar->Active()) << "nothing is loaded before the detail page is chosen";
    EXPECT_FALSE(f.boRateioCarregado);
    EXPECT_EQ(Application().Cursor(), TCursor::Default);
    EXPECT_TRUE(f.SubWindow() && f.SubWindow()->isVisible());
    EXPECT_EQ(f.Caption(), S("Controle de Rateio das Contas a Pagar"));
    EXPECT_EQ(f.lblCodTela->text(), S("PAG20000"));
}

TEST_F(ControlScreen, CreationWithUnregisteredCompanySaysSoWithTheHourglassAndStaysOpen) {
    // The company shown at creation comes from the host context, so it has to be replaced before
    // IniProc; the field reads "77" afterwards.
    HostContext().company = QStringLiteral("77");
    TCursor during = TCursor::Default;
    // The cursor is sampled at the moment of the message, because it is back to the default by the
    // time the test looks again. Starting from Default also makes the hourglass check fail if no
    // message arrives.
    rec->OnMessage = [&](const QString&) { during = Application().Cursor(); };
    ASSERT_NO_THROW(IniProc(QVariant()));
    Settle();
    EXPECT_EQ(rec->errors, QStringList{S("Empresa não cadastrada")});
    EXPECT_EQ(during, TCursor::HourGlass);
    EXPECT_EQ(Application().Cursor(), TCursor::Default);
    // Fatal on purpose: the lines below work on the screen, so the test must stop here if none was
    // created.
    ASSERT_TRUE(boIdCriado);
    TfrmContRateio& f = Screen();
    EXPECT_TRUE(f.edtNmempresa->text().isEmpty());
    EXPECT_EQ(f.medCdEmpresa->Text(), QStringLiteral("77"));
    EXPECT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
}

TEST_F(ControlScreen, AtLoadTheAddedCommandsAreDisabledAndTheMenusAsDeclared) {
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    // What one added toolbar button must look like right after creation. Only left is listed
    // because top and height are the same for the whole row of buttons.
    struct Row {
        TButtonFlat* b;
        int left;
        const char* hint;
        bool visible;
    };
    const Row rows[] = {{f.sbtFiltro, 182, "Filtrar", true},
                        {f.sbtContab, 202, "Contabilizar Conta", false},
                        {f.sbtCadAuto, 222, "Cadastro Automático", false},
                        {f.sbtParcAuto, 242, "Parcelamento Automático", false},
                        {f.sbtConsultaForn, 262, "Consulta Fornecedor", false},
                        {f.sbtRateio, 282, "Manutenção de Rateios por Contas", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.b->objectName().toStdString());
        // The buttons stand side by side 20 pixels apart, 182, 202 and so on up to 282, with top 4
        // and height 21. sbtRateio is the exception in width, 21 instead of 20.
        EXPECT_EQ(r.b->geometry(), QRect(r.left, 4, r.b == f.sbtRateio ? 21 : 20, 21));
        EXPECT_EQ(r.b->toolTip(), S(r.hint));
        // isVisibleTo asks whether the button would show if panMenu were visible, so the answer
        // reflects the button's own setting and not the state of the windows around it.
        EXPECT_EQ(r.b->isVisibleTo(f.panMenu), r.visible);
        EXPECT_FALSE(r.b->isEnabled());
    }
    for (QAction* a : {f.mnuConfirmar, f.mnuCancelar, f.mnuContab, f.mnuConsultaForne,
                       f.mnuListagem, f.mnuConfigImpressora})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(f.sbtImprimir->isVisibleTo(f.panMenu));
    // mid(2, 5) takes the actions at positions 2 to 6 of the menu. Comparing lists checks their
    // order as well as their presence, so inserting an entry before them breaks this check.
    EXPECT_EQ(
        f.mnuOperacao->actions().mid(2, 5),
        (QList<QAction*>{f.mnuAjustes, f.mnuProrroga, f.mnuParcela, f.mnuDocumento, f.mnuRateio}));

    // the filter menu entry has no action: only the button opens the dialog
    f.mnuFiltro->trigger();
    // Ctrl+L pressed in the company field must not open the dialog either. Settle gives a late
    // opening time to happen before the pointer is checked.
    QTest::keySequence(f.medCdEmpresa, QKeySequence(Qt::CTRL | Qt::Key_L));
    Settle();
    EXPECT_EQ(frmFiltroLancContPagar, nullptr);
}

TEST_F(ControlScreen, CatalogueHoldsTheKeysInStoredOrderWithTheTextsTheScreenUses) {
    IniProc(QVariant());
    const TMessages& m = *Screen().msgPadrao;
    // The text is split at single blanks, so each literal piece except the last must end with one,
    // or two keys would run together. The comparison goes position by position: order counts, and
    // the repeated Alt_NPerm has to be listed twice.
    const QStringList expectedKeys =
        S("Clie_Nc Set_Rat Emp_ni Emp_nc Rat_Sup venc=doc Contas Clie_Inf Emis<=Venc MotPr_nc "
          "Motpr_ni "
          "parc_nd PARC_JA_PARC MotPar_nc MotiParc Val_inv ReverBol Aju_ni DsAju_ni VrAju_ni "
          "Cgc_inv "
          "Cpf_inv Emis<=Entr FiliOrig_ni tipoper_ni J O F I TipoOper docum_ni NF_jc aj_nc "
          "Motiparc_ni "
          "Motiparc_nc TipoAju_jc TpCont_ni DsCont_ni NovoVen>DataEmis NovoVen_ni VRPARC=VRCNTP "
          "Ajus "
          "dtAjus_inv DtAjus_sup AJUST_CONTAB AJUS_JACAD Aberta Baixada Contab_Aj MContab_Aj "
          "Contab_Ct "
          "MContab_Ct HistPd_nc TipoConta Desc Acres A E V Alt_tipo dtIn_ni dtFi_ni "
          "CCFornecedor_nc "
          "ERRO_CONTABILIZACAO ERRO_CTBL DOC_INF VRDOC_ZERO VRVENC_ZERO VRPARC_ZERO BOLET_CONT "
          "PARC_BOLET "
          "PARC_EXCPAG PARC_EXCBOL PARC_EXCAJU PARC_EXCPARC Filial Conta PARC_PAG Excl_Parc "
          "CONTAS_PAGAS "
          "SIST DtAjus_inf Emissao_ni Entr_ni TPAJUSTE Excl_Documento Excl_Venc Excl_Doc "
          "filiOrig_nc "
          "Venc_inf FORN_NI CDFORN_NC Valor_inf Conf VrParc_ni BOL_REAL PARC_CONTA AJUS_CONTA "
          "ALT_BLOQ "
          "PARC>1 PARC<10 VRAJU_ZERO TPAJU_EMP VRDOC_NINF DOC_TP DOC_EXC CNTBAIXADA CNT_PROR "
          "CNT_EXC "
          "CNT_VRDIF CNT_PAR BOL_CNAB CLASSFINA_NCAD_AJ FIRAT_N_INF FIRAT_N_CAD FIRAT_N_CAD_CUST "
          "CENTCUST_N_INF CENTCUST_N_CAD CENTCUST_N_CAD_FIL FILI_N_CADEMPR FILI_N_CADEMPR_CUST "
          "FILIRAT "
          "CENTCUSTRAT CENTCUSTRAT_N_CAD CENTCUSTRAT_N_CAD_FIL RATEIO_INV RATEIO_JACAD PERAT_NINF "
          "PERAT_NEG VRRAT_NINF VRRAT_NEG AJUST_MENOR ExpRatCont AJUBOL_NAO_PARC PERAT_SUP "
          "N_pode_conta "
          "N_pode_pror N_pode_parc N_pode_ajuste N_pode_tirardesc N_pode_tiraracres PREV_N_PARC "
          "PREV_N_PROR PREV_N_AJUS PREV_N_RAT VENC_CONTA_VR CONTA_BAIXADA VENC_CONTA_TPCT "
          "AJUSTE_BOL "
          "DOC_BAIXADO FORN_INA AutoDep_Empty Bloqueia_CT Bloq_Inc Excl_Rateio Oper_Bloq "
          "Oper_Bloq_Alt "
          "Incluir Alterar Excluir Planejada CONT N_CadRat N_CadItem Alt_NPerm Alt_NPermRat "
          "filiOrig_inf "
          "CPAGAR_NOTCONT Lanc_ForaPeri BoletoPossuiAjuste Conta_Antecipa Excluir_Ante "
          "Conta_Emprestimo "
          "Bloq_Parc_CtEmprestimo EXCLCONTCOMP PARCONTCOMP ALTCONTCOMP DOCCONTCOMP EXCL_CONT_PAGA "
          "ERR_CENTCUST Emp_Nr BOL_REAL_D Conta_Antecipa_D AJUS_CONTA_D CONTA_BAIXADA_D BOL_CNAB_D "
          "ALTCONTCOMP_D Alt_NPerm Alt_NPermRat_D PARC_BLOQ NFBLOQ Dt_entrara_inv DataAjus_ni "
          "VencParc_ni "
          "VencDoc_ni Venc<Emiss RatParc_N DtEmiss_ini DtEmiss_menor_Venc DtEntrada_ini "
          "Vencimento_Inf "
          "MARCA DESMARCA Cliente Rat_Gravado Rat_NGravado Rat_Incerto Rat_Descartar")
            .split(u' ');
    QStringList keys;
    for (const QString& line : m.Messages()) {
        // Each catalogue line has the form key|text. section(u'|', 1) takes everything after the
        // first bar, so a text that contains further bars is still read whole.
        EXPECT_TRUE(line.contains(u'|')) << line.toStdString();
        EXPECT_FALSE(line.section(u'|', 1).isEmpty()) << line.toStdString();
        keys << line.section(u'|', 0, 0);
    }
    EXPECT_EQ(keys, expectedKeys);

    // A sample of the texts, with the three company messages used by the panel tests and the
    // status words shown in the list. Keys A and E both give "Real", so the text does not identify
    // the key.
    const std::pair<const char*, const char*> texts[] = {
        {"Emp_ni", "Empresa deve ser informada."},
        {"Emp_nc", "Empresa não cadastrada"},
        {"Emp_Nr", "Empresa não relacionada ao operador logado."},
        {"Aberta", "Em aberto"},
        {"Baixada", "Baixada"},
        {"Planejada", "Planejada"},
        {"A", "Real"},
        {"E", "Real"},
        {"V", "Previsto"},
        {"Cliente", "Cliente"},
        {"Clie_Nc", "Cliente não cadastrado."},
        {"Clie_Inf", "Cliente deve ser informado."},
        {"Rat_Gravado", "O rateio foi gravado."},
        {"Rat_NGravado", "O rateio não foi gravado; as alterações continuam na tela."},
        {"RATEIO_INV", "A soma dos rateios deve ser igual ao valor atual da conta."},
        {"Set_Rat", "Atualizando Rateio..."}};
    for (auto [k, t] : texts) EXPECT_EQ(m.Msg(S(k)), S(t)) << k;
    // the repeated key has two different texts; the first one is found
    const QStringList alt =
        m.Messages().filter(QRegularExpression(QStringLiteral("^Alt_NPerm\\|")));
    // The pattern is anchored at the start and ends with a literal bar, so Alt_NPermRat and
    // Alt_NPermRat_D are not counted as repetitions of Alt_NPerm.
    ASSERT_EQ(alt.size(), 2);
    EXPECT_NE(alt[0], alt[1]);
    // Looking up the lower-case form shows two rules at once: Msg ignores case, and with a
    // repeated key it returns the text stored first.
    EXPECT_EQ(m.Msg(QStringLiteral("alt_nperm")), alt[0].section(u'|', 1));
}

// ---------------------------------------------------------------------------------------
// company field and filter panel

struct CompanyCase {
    const char* name;
    // Goes into the host context before the launch. It decides the last row of the table, where
    // RESTRITO is refused company 02 because the operator is not related to it.
    const char* operatorCode;
    const char* typed;
    const char* message;  // empty: valid, the filter dialog opens
    // The field content once the panel has been left. A single digit is padded, so "1" is expected
    // back as "01"; refused entries stay in the field for correction.
    const char* fieldAfter;
};

// Called by googletest when it prints a parameter. Printing the name keeps the output readable, as
// the struct itself is little more than pointers.
void PrintTo(const CompanyCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the window and recorder handling from ScreenTest and the table row from
// WithParamInterface, so each company case runs on a freshly prepared fixture.
class LeavingThePanel : public ScreenTest, public ::testing::WithParamInterface<CompanyCase> {};

TEST_P(LeavingThePanel, ValidatesTheCompanyBeforeTheFilterDialog) {
    const CompanyCase c = GetParam();
    // The operator must be in place before the screen exists, so that creation and validation both
    // see the same one.
    HostContext().operator_ = S(c.operatorCode);
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    TypeCompany(S(c.typed));
    // Creation and typing may have left entries in the recorder. Clearing it here lets the
    // comparison below demand exactly one error, the one raised on leaving the panel.
    rec->Clear();

    bool dialogShown = false;
    // The handler has to exist before the Tab: once a modal dialog is open, its own event loop
    // runs and the test continues only after the dialog closes. The flag stays false if no modal
    // window appears.
    OnModal closeDialog([&](QWidget* w) {
        dialogShown = qobject_cast<QDialog*>(w) != nullptr;
        w->close();
    });
    TabOutOfPanel();
    Settle(50);

    EXPECT_EQ(f.medCdEmpresa->Text(), S(c.fieldAfter));
    // Tests the first character of the C string: zero for the accepted company, anything else for
    // the three refusals.
    if (*c.message) {
        EXPECT_EQ(rec->errors, QStringList{S(c.message)});
        // A refusal leaves the operator in the company field with no name, no open list and no
        // filter button, so the only way on is to correct the code.
        EXPECT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
        EXPECT_FALSE(dialogShown);
        EXPECT_EQ(frmFiltroLancContPagar, nullptr);
        EXPECT_TRUE(f.edtNmempresa->text().isEmpty());
        EXPECT_FALSE(f.cdsCntPagar->Active());
        EXPECT_FALSE(f.sbtFiltro->isEnabled());
    } else {
        EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'|').toStdString();
        EXPECT_TRUE(dialogShown)
            << "leaving the panel with a valid company opens the filter dialog";
        EXPECT_NE(frmFiltroLancContPagar, nullptr);
        // stEmpresa is the code shared with the rest of the program and has to carry the
        // normalised value, "01" for a typed "1". The name is then looked up with that same code.
        EXPECT_EQ(stEmpresa, S(c.fieldAfter));
        EXPECT_EQ(f.edtNmempresa->text(), CompanyName(*Backend().db, S(c.fieldAfter)));
        EXPECT_TRUE(f.sbtFiltro->isEnabled());
        EXPECT_TRUE(f.mnuFiltro->isEnabled());
    }
}

// The rows cover the outcomes of validation: nothing typed, a code that needs padding, a code
// missing from the company table, and a registered code that the operator may not use. The
// lambda's names end up in the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Companies, LeavingThePanel,
    ::testing::Values(CompanyCase{"Empty", "DEMO", "", "Empresa deve ser informada.", ""},
                      CompanyCase{"OneDigitBecomesTwo", "DEMO", "1", "", "01"},
                      CompanyCase{"Unregistered", "DEMO", "77", "Empresa não cadastrada", "77"},
                      CompanyCase{"NotRelatedToOperator", "RESTRITO", "02",
                                  "Empresa não relacionada ao operador logado.", "02"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ControlScreen, EnteringThePanelClosesTheListAndLeavingRunsTheHiddenFilterAgain) {
    const QDate today = QDate::currentDate();
    // A launch with all four filter values lists the payable directly. That stored filter is the
    // one that runs again, without a dialog, when the panel is left.
    ASSERT_NO_THROW(IniProc(
        External(Demo::kExternalSupplier, Demo::kExternalDocument, Demo::ExternalDueDate(today))));
    Settle();
    TfrmContRateio& f = Screen();
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'|').toStdString();
    ASSERT_EQ(f.cdsCntPagar->RecordCount(), 1);
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFolhaDados);

    // out of the panel: the hidden filter runs again and the list is back
    const int before = static_cast<int>(Backend().Calls(QStringLiteral("GetContaPagar")).size());
    TabOutOfPanel();
    EXPECT_NE(QApplication::focusWidget(), f.medCdEmpresa);
    // Exactly one more call than before: the same number would mean the old list was kept, and a
    // higher one that the exit was handled more than once.
    EXPECT_EQ(Backend().Calls(QStringLiteral("GetContaPagar")).size(), before + 1);
    EXPECT_EQ(f.cdsCntPagar->RecordCount(), 1);
    EXPECT_TRUE(f.sbtFiltro->isEnabled());

    // into the panel: the list closes even though the company did not change
    f.pgcPadrao->SetActivePage(f.tshFormulario);
    // The detail page was selected just before the click, so finding the list page active
    // afterwards is the effect of entering the panel.
    QTest::mouseClick(f.medCdEmpresa, Qt::LeftButton);
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
    EXPECT_FALSE(f.cdsCntPagar->Active());
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFolhaDados);
    EXPECT_FALSE(Enabled(f, f.sbtFiltro));
    EXPECT_FALSE(Enabled(f, f.sbtIncluir));
    EXPECT_FALSE(f.mnuCadAuto->isEnabled());
    EXPECT_FALSE(f.mnuParcAuto->isEnabled());
    // Neither state is prescribed; the menu item only has to follow its button.
    EXPECT_EQ(f.mnuRatConta->isEnabled(), f.sbtRateio->isEnabled());
}

TEST_F(ControlScreen, TypingInTheCompanyFieldClosesTheListAndClearsTheName) {
    ASSERT_NO_THROW(IniProc(External(Demo::kExternalSupplier, Demo::kExternalDocument,
                                     Demo::ExternalDueDate(QDate::currentDate()))));
    Settle();
    TfrmContRateio& f = Screen();
    // The list has to be open here, otherwise the check after the key press would hold without the
    // key having done anything.
    ASSERT_TRUE(f.cdsCntPagar->Active());
    QTest::keyClick(f.medCdEmpresa, Qt::Key_Backspace);
    EXPECT_FALSE(f.cdsCntPagar->Active());
    EXPECT_TRUE(f.edtNmempresa->text().isEmpty());
}

TEST_F(ControlScreen, CompanySearchPutsTheChosenCompanyIntoTheField) {
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    QString title;
    int rows = 0;
    // Runs while the search window is open and plays the user's part. An ASSERT in here leaves
    // only the lambda, so title and rows would keep their starting values and the checks after the
    // click would fail.
    OnModal choose([&](QWidget* w) {
        title = w->windowTitle();
        auto* grid = w->findChild<QTableView*>();
        ASSERT_NE(grid, nullptr);
        rows = grid->model()->rowCount();
        grid->setCurrentIndex(grid->model()->index(1, 0));  // the second company
        QTest::keyClick(grid, Qt::Key_Return);
    });
    QTest::mouseClick(f.btpEmpresa, Qt::LeftButton);
    Settle();
    // If the search window never opened, the values captured by the lambda would mean nothing, so
    // the test stops here.
    ASSERT_TRUE(choose.Fired());
    EXPECT_EQ(title, S("Empresa"));
    EXPECT_EQ(rows, 3) << "the search lists every company";
    EXPECT_EQ(f.medCdEmpresa->Text(), S(Demo::kOtherCompany));
    // Choosing a company only fills in the code. The name is set when the panel is left and the
    // code validated, as the LeavingThePanel cases show.
    EXPECT_TRUE(f.edtNmempresa->text().isEmpty()) << "the name comes with the validation";
}

// ---------------------------------------------------------------------------------------
// pages and the apportionment of the current payable

struct DetailCase {
    const char* name;
    const char* supplier;
    const char* document;
    // The four key parts that the screen must send to the server for this payable.
    Demo::TPayableKey key;
    // Expected content of cdsRatCtPagar and its running sum; the client pair below says the same
    // for cdsRateioCli.
    int costLines;
    double costTotal;
    int clientLines;
    double clientTotal;
    // Whether the include button is enabled on the detail page. In the two rows it is true for the
    // payable without client lines and false for the one already shared among clients.
    bool incluir;
};

// Lets googletest print the case by name instead of dumping the bytes of the struct.
void PrintTo(const DetailCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins the screen fixture with one DetailCase, so that each payable is loaded into a new screen.
class DetailPage : public ScreenTest, public ::testing::WithParamInterface<DetailCase> {};

TEST_P(DetailPage, LoadsTheLinesOfTheCurrentPayableWithTheirTotals) {
    const DetailCase c = GetParam();
    ASSERT_NO_THROW(IniProc(External(c.supplier, c.document, QDate::currentDate())));
    Settle();
    TfrmContRateio& f = Screen();
    // Supplier, document and date must select one payable only, because the detail page shows the
    // lines of the current row and the expected key belongs to that row.
    ASSERT_EQ(f.cdsCntPagar->RecordCount(), 1) << rec->errors.join(u'|').toStdString();

    ClickTab(f.tshFormulario);
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'|').toStdString();
    // last() picks the call caused by the click on the tab, whatever was asked before. The
    // arguments are compared in order: CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG.
    const QJsonArray sent = Backend().Calls(QStringLiteral("GetRatCtPagar")).last();
    EXPECT_EQ(sent, (QJsonArray{c.key.CDFILIAL, c.key.NRLANCTONF, c.key.NRSEQVENPAG,
                                c.key.NRPARCELAPAG}));
    EXPECT_EQ(f.cdsRatCtPagar->RecordCount(), c.costLines);
    EXPECT_EQ(f.cdsRateioCli->RecordCount(), c.clientLines);
    // This dataset follows the client lines one for one right after the load: two lines there mean
    // two here, and none mean none.
    EXPECT_EQ(f.cdsRateioEspelho->RecordCount(), c.clientLines);
    // The sums are kept by the screen while loading. In the first case one cost line of 500.0
    // stands against two client lines that also add up to 500.0. The comparison tolerates rounding
    // in the last digits of a double.
    EXPECT_DOUBLE_EQ(f.vrSomaRatCtPagar, c.costTotal);
    EXPECT_DOUBLE_EQ(f.vrSomaRateioCli, c.clientTotal);
    EXPECT_TRUE(f.boRateioCarregado);
    EXPECT_EQ(f.dbgRateio->model()->rowCount(), c.costLines);
    EXPECT_EQ(f.dbgDetaRat->model()->rowCount(), c.clientLines);
    // An empty grid has no current line, so position is checked only when there are client lines.
    if (c.clientLines > 0) {
        EXPECT_EQ(f.cdsRateioCli->RecNo(), 1) << "the client grid stands on its first line";
        EXPECT_EQ(f.dbgDetaRat->currentIndex().row(), 0);
    }
    EXPECT_TRUE(f.mnuFormulario->isChecked());
    EXPECT_FALSE(f.mnuFolhaDados->isChecked());
    EXPECT_EQ(Enabled(f, f.sbtIncluir), c.incluir);
    // Changing and deleting need a client line to act on: enabled with two lines, disabled with
    // none.
    EXPECT_EQ(Enabled(f, f.sbtAlterar), c.clientLines > 0);
    EXPECT_EQ(Enabled(f, f.sbtExcluir), c.clientLines > 0);
    EXPECT_FALSE(Enabled(f, f.sbtConfirmar));
    EXPECT_TRUE(Enabled(f, f.sbtProcurar));
    // the header edits show the payable
    EXPECT_EQ(f.dbeNrNotaFisc->text(), S(c.document));
}

// One payable with a single cost line and two clients, and one with two cost lines and no client.
// Together they cover both sides of the rules that depend on clientLines.
INSTANTIATE_TEST_SUITE_P(
    Payables, DetailPage,
    ::testing::Values(DetailCase{"ApportionedAmongTwoClients", "100005", "1004", Demo::kApportioned,
                                 1, 500.0, 2, 500.0, false},
                      DetailCase{"TwoCostCentreLinesNoClient", "100004", "1003", Demo::kTwoLines, 2,
                                 300.0, 0, 0.0, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ControlScreen, DetailPageOfAnEmptyListAsksWithFourEmptyStrings) {
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    // The default company is valid, so leaving the panel opens the filter dialog. This handler
    // closes it without choosing a filter, which keeps the list closed.
    OnModal closeDialog([](QWidget* w) { w->close(); });
    TabOutOfPanel();  // the filter dialog opens; closed, the list stays closed
    ASSERT_TRUE(closeDialog.Fired());
    ClickTab(f.tshFormulario);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'|').toStdString();
    // With no current payable the server is still asked, with each key part as an empty string,
    // and no error is shown.
    EXPECT_EQ(Backend().Calls(QStringLiteral("GetRatCtPagar")).last(),
              (QJsonArray{"", "", "", ""}));
    // The flag says that the load has been done, not that lines were found: it is true while the
    // dataset is empty.
    EXPECT_TRUE(f.boRateioCarregado);
    EXPECT_TRUE(f.cdsRatCtPagar->IsEmpty());
    EXPECT_FALSE(Enabled(f, f.sbtIncluir));
}

TEST_F(ControlScreen, PageMenuItemsFollowTheRules) {
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    // the company field has the focus: the list page item does nothing
    f.pgcPadrao->SetActivePage(f.tshFormulario);
    // The next check depends on where the focus is, so it is confirmed first.
    ASSERT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
    f.mnuFolhaDados->trigger();
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFormulario);

    // elsewhere it selects the list page and checks its item
    const int calls = static_cast<int>(Backend().Calls(QStringLiteral("GetRatCtPagar")).size());
    f.mnuFormulario->trigger();  // already active: nothing, no server call
    EXPECT_EQ(Backend().Calls(QStringLiteral("GetRatCtPagar")).size(), calls);
    // Leaving the panel with the valid default company opens the filter dialog, and without this
    // handler the test would stay inside it.
    OnModal closeDialog([](QWidget* w) { w->close(); });
    TabOutOfPanel();
    f.mnuFolhaDados->trigger();
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFolhaDados);
    EXPECT_TRUE(f.mnuFolhaDados->isChecked());
    EXPECT_FALSE(f.mnuFormulario->isChecked());
    f.mnuFormulario->trigger();
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFormulario);
    EXPECT_TRUE(f.mnuFormulario->isChecked());
    // Of all the menu clicks since the count was taken, only the one that really changed to the
    // detail page may have reached the server.
    EXPECT_EQ(Backend().Calls(QStringLiteral("GetRatCtPagar")).size(), calls + 1);
}

TEST_F(ControlScreen, EditingAClientLineLeavesOnlyConfirmAndCancelAndTheClientButton) {
    ASSERT_NO_THROW(IniProc(External("100005", "1004", QDate::currentDate())));
    Settle();
    TfrmContRateio& f = Screen();
    ClickTab(f.tshFormulario);
    ASSERT_EQ(f.cdsRateioCli->RecordCount(), 2);
    // The column is found through its field name, so the test does not depend on the column order.
    const int clientCol = IndiceCol(f.dbgDetaRat, QStringLiteral("NRINSJURCLIE"));
    // The ellipsis button belongs to editing: absent while browsing, shown once the line is in
    // edit state, and gone again after Escape.
    EXPECT_EQ(f.dbgDetaRat->Column(clientCol).ButtonStyle(), TColumnButtonStyle::None);

    // typing into the value cell starts editing the line
    f.dbgDetaRat->setFocus(Qt::MouseFocusReason);
    f.dbgDetaRat->SetSelectedField(QStringLiteral("VRRATCCCTPAG"));
    QTest::keyClicks(f.dbgDetaRat, QStringLiteral("1"));
    Settle();
    // A single typed digit is enough to move the dataset from browsing to editing; the button
    // states below follow from this state.
    ASSERT_EQ(f.cdsRateioCli->State(), TDataSetState::Edit);
    EXPECT_TRUE(Enabled(f, f.sbtConfirmar));
    EXPECT_TRUE(Enabled(f, f.sbtCancelar));
    // While a line is being edited, everything that would leave it or start other work has to be
    // off, with each menu item agreeing with its button.
    for (TButtonFlat* b :
         {f.sbtIncluir, f.sbtAlterar, f.sbtExcluir, f.sbtProcurar, f.sbtVerificar, f.sbtFiltro})
        EXPECT_FALSE(Enabled(f, b)) << b->objectName().toStdString();
    EXPECT_EQ(f.dbgDetaRat->Column(clientCol).ButtonStyle(), TColumnButtonStyle::Ellipsis);

    // Esc cancels the line: browsing again
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    Settle();
    // Escape was sent to whichever widget had the focus, since during typing that can be the
    // cell's editor and not the grid. Cancelling must reverse each change made on entering the
    // edit.
    EXPECT_EQ(f.cdsRateioCli->State(), TDataSetState::Browse);
    EXPECT_FALSE(Enabled(f, f.sbtConfirmar));
    EXPECT_TRUE(Enabled(f, f.sbtProcurar));
    EXPECT_TRUE(Enabled(f, f.sbtVerificar));
    EXPECT_TRUE(Enabled(f, f.sbtFiltro));
    EXPECT_EQ(f.dbgDetaRat->Column(clientCol).ButtonStyle(), TColumnButtonStyle::None);
}

// From the company field straight into a value cell of the client grid while the client
// column is current: leaving the column checks the client on the server, and the panel's exit
// (which lists the payables again) waits for that call instead of starting its own inside it.
TEST_F(ControlScreen, LeavingThePanelIntoTheClientGridWaitsForTheClientCheck) {
    ASSERT_NO_THROW(IniProc(External("100005", "1004", QDate::currentDate())));
    Settle();
    TfrmContRateio& f = Screen();
    ClickTab(f.tshFormulario);
    ASSERT_EQ(f.cdsRateioCli->RecordCount(), 2);
    // The click below only counts as leaving the panel if the focus is still in the company field,
    // even though the detail tab has been clicked.
    ASSERT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
    TDBGrid* g = f.dbgDetaRat;
    // Makes the client column current, so that clicking a cell of another column leaves it and
    // sets off the client check.
    g->SetSelectedField(QStringLiteral("NRINSJURCLIE"));
    // Both counters are taken after the preparation, so each check below looks only at the calls
    // caused by the click.
    const auto clientCalls = Backend().Calls(QStringLiteral("GetCliente")).size();
    const auto listCalls = Backend().Calls(QStringLiteral("GetContaPagar")).size();
    rec->Clear();

    // visualRect answers in viewport coordinates, which is why the click goes to viewport() and
    // not to the grid. Row 1 is the second client line.
    const QRect cell =
        g->visualRect(g->model()->index(1, IndiceCol(g, QStringLiteral("VRRATCCCTPAG"))));
    // A cell that is not laid out gives an invalid rectangle, and a click at its centre would land
    // somewhere else.
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    // Waits longer than the other tests because two things happen in turn here: first the client
    // check, then the exit from the panel that was held back.
    Settle(300);

    EXPECT_TRUE(rec->all.isEmpty()) << rec->all.join(u'|').toStdString();
    // One client check and one new listing. A missing call would mean that the deferred exit was
    // lost, a surplus one that it ran twice.
    EXPECT_EQ(Backend().Calls(QStringLiteral("GetCliente")).size(), clientCalls + 1);
    EXPECT_EQ(Backend().Calls(QStringLiteral("GetContaPagar")).size(), listCalls + 1);
    EXPECT_FALSE(f.cdsCntPagar->IsEmpty()) << "the hidden filter listed the payable again";
    EXPECT_TRUE(f.sbtFiltro->isEnabled());
}

// These tests stop the server, so they work on a backend of their own; stopping a shared one would
// take it away from the tests that run afterwards.
class ServerDown : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        own_ = std::make_unique<DemoBackend>();
        // The base SetUp runs first, and its backend is then replaced. This has to happen before a
        // test calls IniProc, so that the screen connects to the private server.
        UseBackend(*own_);
    }
    // The order matters: the base class cleans up while the private backend still exists, and only
    // then is it destroyed. The other way round, the cleanup could use a backend that is already
    // gone.
    void TearDown() override {
        ScreenTest::TearDown();
        own_.reset();
    }
    // Owned by the fixture; UseBackend only receives a reference, so the object must live until
    // the base TearDown has finished.
    std::unique_ptr<DemoBackend> own_;
};

TEST_F(ServerDown, OpeningTheDetailPageShowsOneClearMessageAndTheScreenStaysUsable) {
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    // The server goes down only after the screen has been created, so the failure meets an
    // established connection. Stop must report 0, otherwise the rest would be tested against a
    // running server.
    ASSERT_EQ(own_->server->Stop(), 0);
    rec->Clear();

    ClickTab(f.tshFormulario);
    ASSERT_EQ(rec->errors.size(), 1) << rec->errors.join(u'|').toStdString();
    // Looking for the port number checks that the message names the server without fixing its
    // wording.
    EXPECT_TRUE(rec->errors[0].contains(QString::number(own_->server->Port())))
        << "the message names the server: " << rec->errors[0].toStdString();
    // The page changes although its load failed. The flag stays false, the dataset stays closed
    // and the sum is zero, as no lines had been loaded before.
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFormulario);
    EXPECT_FALSE(f.boRateioCarregado);
    EXPECT_FALSE(f.cdsRatCtPagar->Active()) << rec->errors[0].toStdString();
    EXPECT_DOUBLE_EQ(f.vrSomaRatCtPagar, 0.0);

    // still usable: pages, the company field and another attempt (one message again)
    ClickTab(f.tshFolhaDados);
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFolhaDados);
    ClickTab(f.tshFormulario);
    // The recorder is not cleared between attempts: one message from the first and one from the
    // second make two, so returning to the list page added none.
    EXPECT_EQ(rec->errors.size(), 2);
    TypeCompany(QStringLiteral("2"));
    // A single digit stays as typed while the focus is in the field; padding to two digits comes
    // on leaving the panel.
    EXPECT_EQ(f.medCdEmpresa->Text(), QStringLiteral("2"));
}

// A failed load of the detail page after a good one: the previous lines stay, and the totals
// are theirs, not zero.
TEST_F(ServerDown, AFailedLoadKeepsTheTotalsOfTheLinesLeft) {
    ASSERT_NO_THROW(IniProc(External("100005", "1004", QDate::currentDate())));
    Settle();
    TfrmContRateio& f = Screen();
    ClickTab(f.tshFormulario);
    ASSERT_EQ(f.cdsRateioCli->RecordCount(), 2);
    // Both sums must be non-zero before the failure, or keeping them could not be told from
    // resetting them.
    ASSERT_DOUBLE_EQ(f.vrSomaRatCtPagar, 500.0);
    ASSERT_DOUBLE_EQ(f.vrSomaRateioCli, 500.0);
    // Going back to the list page is needed so that the next click on the detail tab is a real
    // page change and loads again.
    ClickTab(f.tshFolhaDados);
    ASSERT_EQ(own_->server->Stop(), 0);
    rec->Clear();

    ClickTab(f.tshFormulario);
    ASSERT_EQ(rec->errors.size(), 1) << rec->errors.join(u'|').toStdString();
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFormulario);
    // Lines and sums have to stay together: a sum of zero above two visible lines would be wrong
    // for whatever relies on it.
    EXPECT_EQ(f.cdsRateioCli->RecordCount(), 2);
    EXPECT_DOUBLE_EQ(f.vrSomaRatCtPagar, 500.0);
    EXPECT_DOUBLE_EQ(f.vrSomaRateioCli, 500.0);
}

// ---------------------------------------------------------------------------------------
// display texts of the list

TEST_F(ControlScreen, ListShowsStatusTextsAndMaskedRegistrationNumbers) {
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    // Pairs the raw values put into the packet with the texts the list must show for them.
    struct Row {
        const char* idstatpag;
        const char* statPagText;
        const char* idstatus;  // nullptr: Null
        const char* statusText;
        const char* tipo;
        const char* nrins;
        const char* nrinsText;
    };
    // The first two rows cover both masks: J formats 14 digits, F formats 11. The third has an
    // unknown type, so its number is shown unchanged. The last has an unknown payment status and a
    // Null status, and both must give empty text.
    const Row rows[] = {
        {"A", "Em aberto", "A", "Real", "J", "11222333000181", "11.222.333/0001-81"},
        {"B", "Baixada", "E", "Real", "F", "12345678909", "123.456.789-09"},
        {"P", "Planejada", "V", "Previsto", "X", "999", "999"},
        {"X", "", nullptr, "", "", "", ""},
    };
    // The packet layout is taken from the dataset itself. Only fields of kind Data are included,
    // because calculated fields and the like get their values on the client and are not part of a
    // packet.
    QList<TPacketField> fields;
    for (int i = 0; i < f.cdsCntPagar->FieldCount(); ++i) {
        const TField& fld = f.cdsCntPagar->Field(i);
        if (fld.FieldKind == TFieldKind::Data)
            fields.append({fld.FieldName, fld.DataType, fld.Size});
    }
    // Guards the layout: a change in the number of data fields stops the test here, before
    // misplaced values cause confusing failures.
    ASSERT_EQ(fields.size(), 64);
    TPacketBuilder b(fields);
    // Makes the amount differ by row: 1234.5, 1235.5, 1236.5 and 1237.5.
    int n = 0;
    for (const Row& r : rows) {
        // Values have no names inside a row; their position decides the field, so the inner loop
        // follows the order of fields. Columns that are not under test get filler: "x" for strings
        // and the serial of 25 January 2024 for the rest.
        QCborArray a;
        for (const TPacketField& pf : fields) {
            const QString name = pf.name;
            if (name == u"IDSTATPAG")
                a.append(S(r.idstatpag));
            else if (name == u"IDSTATUS")
                a.append(r.idstatus ? QCborValue(S(r.idstatus)) : QCborValue(nullptr));
            else if (name == u"IDTPIJURFORN")
                a.append(S(r.tipo));
            else if (name == u"NRINSJURFORN")
                a.append(S(r.nrins));
            else if (name == u"VRATUAPAG")
                a.append(1234.5 + n);
            else if (pf.type == TFieldType::String)
                a.append(QStringLiteral("x"));
            else
                a.append(DateToSerial(QDate(2024, 1, 25)));
        }
        b.AddRow(a);
        ++n;
    }
    // Loads the packet straight into the dataset, so these texts are tested without a server call
    // or matching demo records.
    f.cdsCntPagar->SetData(b.Finish());
    ASSERT_EQ(f.dbgPadrao->model()->rowCount(), 4);
    // the mark column comes first
    const int colStatus = 8;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Row& r = rows[i];
        EXPECT_EQ(f.dbgPadrao->model()->index(i, colStatus).data().toString(), S(r.statPagText));
        EXPECT_EQ(f.cdsCntPagar->FieldByName(QStringLiteral("IDSTATUS")).DisplayText(i),
                  S(r.statusText));
        EXPECT_EQ(f.cdsCntPagar->FieldByName(QStringLiteral("NRINSJURFORN")).DisplayText(i),
                  S(r.nrinsText));
        // both value columns show the same field
        EXPECT_EQ(f.dbgPadrao->model()->index(i, 6).data(),
                  f.dbgPadrao->model()->index(i, 7).data());
    }
    // Row 0 holds 1234.5 and appears with a dot for thousands, a decimal comma and two places.
    EXPECT_EQ(f.dbgPadrao->model()->index(0, 6).data().toString(), S("1.234,50"));
    // This is the filler date of row 0, shown as day, month and year.
    EXPECT_EQ(f.dbgPadrao->model()->index(0, 1).data().toString(), S("25/01/2024"));
    EXPECT_EQ(f.dbgPadrao->model()->index(0, 0).data().toString(), S(""));
    // the detail edits of the current row use the same texts
    EXPECT_EQ(f.DBEdit4->text(), S("Real"));
    EXPECT_EQ(f.DBEdit6->text(), S("11.222.333/0001-81"));
    EXPECT_TRUE(f.dbtNome->text().isEmpty()) << "IDCONTA is never calculated";
}

// ---------------------------------------------------------------------------------------
// launch entry points

TEST_F(ControlScreen, MalformedIniProcArgumentsFailBeforeAnyScreenIsTouched) {
    // In turn: no array at all, three elements, five elements, a text that is not a date, a
    // missing date, and an array in the company's place. A valid argument has exactly four
    // elements with a usable date last.
    const QVariant cases[] = {
        QVariant(QStringLiteral("01")),
        QVariant(QVariantList{QStringLiteral("01"), QStringLiteral("1"), QStringLiteral("2")}),
        QVariant(QVariantList{QStringLiteral("01"), QStringLiteral("1"), QStringLiteral("2"),
                              45000.0, QStringLiteral("x")}),
        QVariant(QVariantList{QStringLiteral("01"), QStringLiteral("1"), QStringLiteral("2"),
                              QStringLiteral("abc")}),
        QVariant(QVariantList{QStringLiteral("01"), QStringLiteral("1"), QStringLiteral("2"),
                              QVariant()}),
        QVariant(
            QVariantList{QVariantList{1, 2}, QStringLiteral("1"), QStringLiteral("2"), 45000.0}),
    };
    for (const QVariant& v : cases) {
        SCOPED_TRACE(v.toString().toStdString());
        // Any standard exception will do. What matters is that the arguments are rejected before
        // anything changes: no screen, no flag, no stored filter and no hourglass left behind.
        EXPECT_THROW(IniProc(v), std::exception);
        EXPECT_EQ(frmContRateio, nullptr);
        EXPECT_FALSE(boIdCriado);
        EXPECT_FALSE(varFiltro.isValid());
        EXPECT_EQ(Application().Cursor(), TCursor::Default);
    }
}

TEST_F(ControlScreen, EmptyCompanyInTheArrayActsAsNullAndForgetsTheExternalFilter) {
    const QDate due = Demo::ExternalDueDate(QDate::currentDate());
    ASSERT_NO_THROW(IniProc(External(Demo::kExternalSupplier, Demo::kExternalDocument, due)));
    Settle();
    ASSERT_TRUE(boFiltroExterno);
    // The stored filter keeps the argument order, so index 0 is the company and index 3 the due
    // date.
    const QVariantList kept = varFiltro.toList();
    ASSERT_EQ(kept.size(), 4);
    EXPECT_EQ(kept[0].toString(), S(Demo::kCompany));
    EXPECT_EQ(kept[1].toString(), S(Demo::kExternalSupplier));
    EXPECT_EQ(kept[2].toString(), S(Demo::kExternalDocument));
    EXPECT_EQ(kept[3].toDate(), due);
    TfrmContRateio* first = frmContRateio;

    // Supplier, document and date are the same as before; only the company is empty. That alone
    // makes the launch count as one without a filter: the stored one is dropped, while the same
    // screen and its list remain.
    ASSERT_NO_THROW(IniProc(QVariantList{QString(), S(Demo::kExternalSupplier),
                                         S(Demo::kExternalDocument), QVariant(due)}));
    EXPECT_EQ(frmContRateio, first);
    EXPECT_FALSE(boFiltroExterno);
    EXPECT_FALSE(varFiltro.isValid());
    EXPECT_EQ(Screen().cdsCntPagar->RecordCount(), 1) << "a launch without company leaves the list";
}

TEST_F(ControlScreen, ExternalLaunchWithAnUnregisteredCompanyFailsAndKeepsTheScreen) {
    const QDate due = QDate::currentDate();
    // The user gets the message and the caller gets EAbort. The screen was created before the
    // failure and stays open with the refused code, ready for correction.
    EXPECT_THROW(IniProc(QVariantList{QStringLiteral("77"), S(Demo::kExternalSupplier),
                                      S(Demo::kExternalDocument), QVariant(due)}),
                 EAbort);
    Settle();
    EXPECT_EQ(rec->errors, QStringList{S("Empresa não cadastrada")});
    EXPECT_TRUE(boIdCriado);
    TfrmContRateio& f = Screen();
    EXPECT_EQ(f.medCdEmpresa->Text(), QStringLiteral("77"));
    EXPECT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
    EXPECT_TRUE(boFiltroExterno) << "the external filter is kept";
    // The filter is stored with the unregistered code as it was passed, although the launch
    // failed.
    EXPECT_EQ(varFiltro.toList().value(0).toString(), QStringLiteral("77"));
    EXPECT_FALSE(f.cdsCntPagar->Active());
    EXPECT_EQ(frmFiltroLancContPagar, nullptr);
    EXPECT_EQ(Application().Cursor(), TCursor::Default);
}

TEST_F(ControlScreen, SecondLaunchReusesTheScreenAndAfterCloseBothScreensAreNew) {
    IniProc(QVariant());
    Settle();
    // A QPointer becomes null when its object is destroyed, so the later check proves that the
    // screen was freed and not merely hidden.
    QPointer<TfrmContRateio> first = frmContRateio;
    IniProc(QVariant());
    EXPECT_EQ(frmContRateio, first.data());
    // A second launch must not add another window to the MDI area.
    EXPECT_EQ(Application().MdiArea()->subWindowList().size(), 1);

    OnModal closeDialog([](QWidget* w) { w->close(); });
    TabOutOfPanel();
    ASSERT_TRUE(closeDialog.Fired());
    ASSERT_NE(frmFiltroLancContPagar, nullptr);
    QPointer<TfrmFiltroLancContPagar> firstDialog = frmFiltroLancContPagar;

    // A plain widget stands in for that form; closing the screen has to delete it and also clear
    // the global pointer.
    frmManutIntegra = new QWidget;  // the host library's form, when it exists, goes too
    QPointer<QWidget> integra = frmManutIntegra;
    Screen().Close();
    // Deletions that were posted to the event loop need a turn of it before the pointers are
    // checked.
    Settle();
    EXPECT_TRUE(first.isNull()) << "closing frees the screen";
    EXPECT_TRUE(integra.isNull());
    EXPECT_EQ(frmManutIntegra, nullptr);
    EXPECT_FALSE(boIdCriado);
    EXPECT_EQ(frmContRateio, nullptr);
    EXPECT_EQ(frmFiltroLancContPagar, nullptr);
    EXPECT_TRUE(firstDialog.isNull()) << "closing the screen frees the filter dialog";

    IniProc(QVariant());
    Settle();
    ASSERT_NE(frmContRateio, nullptr);
    EXPECT_TRUE(boIdCriado);
    OnModal closeAgain([](QWidget* w) { w->close(); });
    TabOutOfPanel();
    EXPECT_TRUE(closeAgain.Fired()) << "a new filter dialog opens";
    EXPECT_NE(frmFiltroLancContPagar, nullptr);
    EXPECT_NE(frmFiltroLancContPagar, firstDialog.data());
}

TEST_F(ControlScreen, ScreenIsMaximizedExactlyOnA480PixelDisplay) {
    // Replacing the provider makes the height independent of the display on which the tests run.
    Application().ScreenHeightProvider = [] { return 480; };
    IniProc(QVariant());
    Settle();
    EXPECT_EQ(Screen().WindowState(), TWindowState::Maximized);

    Application().ScreenHeightProvider = [] { return 600; };
    // Maximized by hand first, so that the Normal state below can only come from the second
    // launch. That launch reuses the screen, which shows that the state is set on each launch and
    // not just at creation.
    Screen().SetWindowState(TWindowState::Maximized);
    IniProc(QVariant());
    Settle();
    EXPECT_EQ(Screen().WindowState(), TWindowState::Normal)
        << "normal even if the user maximized it";
}

// Initialize and Finalize are counted: the first Initialize does the work, and only the Finalize
// matching it undoes it. The test uses two of each, so the count is balanced at the end.
TEST(PackageUnits, InitializationAndFinalizationRunOncePerUnit) {
    boIdCriado = true;
    Initialize();
    EXPECT_FALSE(boIdCriado) << "first initialization clears the flag";
    // Set again by hand, because only a value that Initialize would change can show that the
    // second call left it alone.
    boIdCriado = true;
    Initialize();
    EXPECT_TRUE(boIdCriado) << "a second initialization has no effect";
    varFiltro = QVariantList{QStringLiteral("01"), QString(), QString(), 0.0};
    Finalize();
    EXPECT_TRUE(varFiltro.isValid()) << "not the last finalization yet";
    Finalize();
    EXPECT_FALSE(varFiltro.isValid());
    // The flag is global and was set by hand, so it is put back for the tests that follow in the
    // same process.
    boIdCriado = false;

    const TPackageInfoTable* t = GetPackageInfoTable();
    ASSERT_NE(t, nullptr);
    QStringList contains, units;
    for (int i = 0; i < t->ContainsCount; ++i) contains << QString::fromLatin1(t->Contains[i]);
    for (int i = 0; i < t->UnitCount; ++i) units << QString::fromLatin1(t->UnitInfo[i].Name);
    // Names and order are both compared, while the unit list below is checked only at its ends and
    // for the relative place of Lib00101.
    EXPECT_EQ(contains, (QStringList{"PKG_PAG20000", "Cli_PAG20010", "Cli_PAG20000", "SysInit"}));
    EXPECT_EQ(t->RequiresCount, 8);
    EXPECT_EQ(t->Flags, unsigned(pfRunOnly | pfNeverBuild));
    EXPECT_EQ(units.first(), QStringLiteral("SysInit"));
    EXPECT_EQ(units.last(), QStringLiteral("PKG_PAG20000"));
    EXPECT_LT(units.indexOf("Lib00101"), units.indexOf("Cli_PAG20000")) << "required units first";
}

// ---------------------------------------------------------------------------------------
// the host application

TEST_F(ControlScreen, HostApplicationWritesAScreenshotOfTheControlScreen) {
    // The directory and the picture in it are removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("screen.png"));
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password travels in the environment and not among the arguments, which other processes
    // could list. The last check of the test makes sure that it does not turn up in the error
    // output either.
    env.insert(QStringLiteral("PAG_PASSWORD"), Backend().db->Password());
    // Qt's offscreen platform lets the program draw its windows without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(PAG_BIN_DIR "/pag-host"),
               {QStringLiteral("--database"), Backend().db->Url(), QStringLiteral("--server"),
                Backend().server->Address(), QStringLiteral("--company"), S(Demo::kCompany),
                QStringLiteral("--branch"), S(Demo::kBranch), QStringLiteral("--operator"),
                S(Demo::kOperator), QStringLiteral("--screenshot"), png});
    // Waits up to 60000 ms; a host that hangs fails the test here instead of blocking the run.
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    const QImage img(png);
    ASSERT_FALSE(img.isNull());
    EXPECT_GE(img.width(), 961);
    EXPECT_GE(img.height(), 554);
    // The error output is still unread at this point if the exit code was 0, since the text after
    // << is evaluated only when a check fails.
    EXPECT_FALSE(host.readAllStandardError().contains(Backend().db->Password().toUtf8()));
}

TEST_F(ControlScreen, HostApplicationReadsItsContextFromTheSettingsFile) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("pag-host.ini"));
    {
        // The inner block ends the life of f, which closes the file and writes out its buffer
        // before the host is started to read it.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("database=%1\nserver=%2\ncompany=01\nbranch=0001\noperator=DEMO\n")
                    .arg(Backend().db->Url(), Backend().server->Address())
                    .toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAG_PASSWORD"), Backend().db->Password());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    struct Run {
        QStringList args;
        int exitCode;
    };
    const QString png = dir.filePath(QStringLiteral("s.png"));
    // The first run takes everything from the file and succeeds. The second overrides the server
    // with an address that has no port, and the third passes a filter of three values instead of
    // four; both must end with code 2.
    const Run runs[] = {
        {{QStringLiteral("--settings"), ini, QStringLiteral("--screenshot"), png}, 0},
        {{QStringLiteral("--settings"), ini, QStringLiteral("--server"),
          QStringLiteral("sem-porta"), QStringLiteral("--screenshot"), png},
         2},
        {{QStringLiteral("--settings"), ini, QStringLiteral("--filter"), QStringLiteral("01,1,2"),
          QStringLiteral("--screenshot"), png},
         2},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.args.join(u' ').toStdString());
        // All runs write to the same path. Without this, the picture from the successful first run
        // would still be there when the failing runs are checked.
        QFile::remove(png);
        QProcess host;
        host.setProcessEnvironment(env);
        host.start(QStringLiteral(PAG_BIN_DIR "/pag-host"), r.args);
        ASSERT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitCode(), r.exitCode) << host.readAllStandardError().toStdString();
        // A picture must exist exactly when the run was expected to succeed, so a refused start
        // leaves no file.
        EXPECT_EQ(QFile::exists(png), r.exitCode == 0);
    }
}

TEST_F(ControlScreen, HostApplicationRefusesAWrongPasswordWithoutShowingIt) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A distinctive text, so that finding it in the error output could only mean that the host had
    // printed the password.
    env.insert(QStringLiteral("PAG_PASSWORD"), QStringLiteral("senha-errada-123"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    QTemporaryDir dir;
    host.start(QStringLiteral(PAG_BIN_DIR "/pag-host"),
               {QStringLiteral("--database"), Backend().db->Url(), QStringLiteral("--server"),
                Backend().server->Address(), QStringLiteral("--company"), S(Demo::kCompany),
                QStringLiteral("--operator"), S(Demo::kOperator), QStringLiteral("--screenshot"),
                dir.filePath(QStringLiteral("x.png"))});
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_NE(host.exitCode(), 0);
    // Reading empties the process buffer, so the output is kept in a variable for the check.
    const QByteArray err = host.readAllStandardError();
    EXPECT_FALSE(err.contains("senha-errada-123"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.png"))));
}
