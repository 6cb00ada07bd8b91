// The control screen at creation: the company it is created with, the commands and menus at
// load, and its message catalogue.
#include <QApplication>
#include <QTest>

#include "ScreenFixture.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Context.h"
#include "filter/Cli_PAG20010.h"
#include "schema/DemoData.h"
#include "widgets/HostApp.h"

// Launches the control screen with IniProc and an invalid QVariant, which means no external
// filter, and checks the state it comes up in. The company is taken from HostContext, so a test
// that wants another one has to set it before the launch. Apart from the catalogue test, each test
// lets events settle before it reads the screen, the launch globals and the messages recorded in
// rec. Between them the tests cover a registered and an unregistered company, the state of the
// buttons and menus, and the key and text pairs of the message catalogue.
TEST_F(ControlScreen, CreationWithRegisteredCompanyShowsItsNameAndLeavesTheFocusInTheField) {
    ASSERT_NO_THROW(IniProc(QVariant()));
    Settle();
    TfrmContRateio& f = Screen();
    // A launch without a filter sets only the created flag; the filter flag and the stored filter
    // stay unset.
    EXPECT_TRUE(boIdCriado);
    EXPECT_FALSE(boFiltroExterno);
    EXPECT_FALSE(varFiltro.isValid());
    EXPECT_EQ(f.medCdEmpresa->Text(), S(Demo::kCompany));
    // The expected name is read from the database for the same company code. Two empty strings
    // would also be equal, so the next check demands a text.
    EXPECT_EQ(f.edtNmempresa->text(), CompanyName(*Backend().db, S(Demo::kCompany)));
    EXPECT_FALSE(f.edtNmempresa->text().isEmpty());
    EXPECT_TRUE(rec->all.isEmpty()) << rec->all.join(u'|').toStdString();
    EXPECT_TRUE(f.NetControlCentCust->Connected());
    EXPECT_EQ(f.NetControlCentCust->Host, HostContext().serverHost);
    EXPECT_EQ(f.NetControlCentCust->Port, HostContext().serverPort);
    // Leaving the panel is what opens the filter dialog, so the focus has to rest here for the
    // dialog pointer below to stay null.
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
    // Has to come before IniProc, because the launch copies the context's company into the field.
    HostContext().company = QStringLiteral("77");
    TCursor during = TCursor::Default;
    // The cursor is sampled while the message is being reported, since it is back to default once
    // the launch has returned. The variable starts as Default, so a callback that never ran fails
    // the hourglass check.
    rec->OnMessage = [&](const QString&) { during = Application().Cursor(); };
    ASSERT_NO_THROW(IniProc(QVariant()));
    Settle();
    // The whole list is compared, so a second error would fail as well.
    EXPECT_EQ(rec->errors, QStringList{S("Empresa não cadastrada")});
    EXPECT_EQ(during, TCursor::HourGlass);
    EXPECT_EQ(Application().Cursor(), TCursor::Default);
    // Without an external filter an unknown company does not abort the launch; the screen exists
    // and can be read below.
    ASSERT_TRUE(boIdCriado);
    TfrmContRateio& f = Screen();
    // Only the name is blank. The refused code stays in the field, which keeps the focus.
    EXPECT_TRUE(f.edtNmempresa->text().isEmpty());
    EXPECT_EQ(f.medCdEmpresa->Text(), QStringLiteral("77"));
    EXPECT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
}

TEST_F(ControlScreen, AtLoadTheAddedCommandsAreDisabledAndTheMenusAsDeclared) {
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    struct Row {
        TButtonFlat* b;
        int left;
        const char* hint;
        bool visible;
    };
    // The buttons stand side by side: 182 plus a width of 20 gives 202, and so on up to 282. Only
    // the last, sbtRateio, is 21 wide.
    const Row rows[] = {{f.sbtFiltro, 182, "Filtrar", true},
                        {f.sbtContab, 202, "Contabilizar Conta", false},
                        {f.sbtCadAuto, 222, "Cadastro Automático", false},
                        {f.sbtParcAuto, 242, "Parcelamento Automático", false},
                        {f.sbtConsultaForn, 262, "Consulta Fornecedor", false},
                        {f.sbtRateio, 282, "Manutenção de Rateios por Contas", false}};
    for (const Row& r : rows) {
        // Names the button in a failure message, as the checks in the loop are the same for each
        // row.
        SCOPED_TRACE(r.b->objectName().toStdString());
        EXPECT_EQ(r.b->geometry(), QRect(r.left, 4, r.b == f.sbtRateio ? 21 : 20, 21));
        EXPECT_EQ(r.b->toolTip(), S(r.hint));
        // isVisibleTo asks whether the button would show if panMenu did, so the result does not
        // depend on the state of the windows above it.
        EXPECT_EQ(r.b->isVisibleTo(f.panMenu), r.visible);
        EXPECT_FALSE(r.b->isEnabled());
    }
    for (QAction* a : {f.mnuConfirmar, f.mnuCancelar, f.mnuContab, f.mnuConsultaForne,
                       f.mnuListagem, f.mnuConfigImpressora})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(f.sbtImprimir->isVisibleTo(f.panMenu));
    // mid(2, 5) skips the first two entries and takes positions 2 to 6, so both the place and the
    // order of these five actions are checked.
    EXPECT_EQ(
        f.mnuOperacao->actions().mid(2, 5),
        (QList<QAction*>{f.mnuAjustes, f.mnuProrroga, f.mnuParcela, f.mnuDocumento, f.mnuRateio}));

    // the filter menu entry has no action: only the button opens the dialog
    f.mnuFiltro->trigger();
    // The key sequence is tried besides the menu entry; neither may open the dialog, even after
    // the events have been handled.
    QTest::keySequence(f.medCdEmpresa, QKeySequence(Qt::CTRL | Qt::Key_L));
    Settle();
    EXPECT_EQ(frmFiltroLancContPagar, nullptr);
}

TEST_F(ControlScreen, CatalogueHoldsTheKeysInStoredOrderWithTheTextsTheScreenUses) {
    IniProc(QVariant());
    const TMessages& m = *Screen().msgPadrao;
    // Keys contain no spaces, so the split gives one key per word. Each literal but the last must
    // end with a space, or two neighbouring keys would run together. Alt_NPerm stands in the list
    // twice on purpose of the comparison, which counts repeated keys.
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
    // A stored line is the key, a bar and the text. The text is everything after the first bar, so
    // it may hold further bars, but it must not be empty.
    for (const QString& line : m.Messages()) {
        EXPECT_TRUE(line.contains(u'|')) << line.toStdString();
        EXPECT_FALSE(line.section(u'|', 1).isEmpty()) << line.toStdString();
        keys << line.section(u'|', 0, 0);
    }
    // Comparing the lists checks order, spelling, letter case and repetitions at once.
    EXPECT_EQ(keys, expectedKeys);

    // Different keys may share a text, as A and E do.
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
    // The pattern is anchored and includes the bar, so Alt_NPermRat and Alt_NPermRat_D are not
    // counted.
    ASSERT_EQ(alt.size(), 2);
    // With equal texts the next check could not tell which of the two entries was found.
    EXPECT_NE(alt[0], alt[1]);
    // The key is given in lower case, so this also shows that the lookup ignores case.
    EXPECT_EQ(m.Msg(QStringLiteral("alt_nperm")), alt[0].section(u'|', 1));
}
