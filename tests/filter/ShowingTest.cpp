// The filter dialog as it is shown: the defaults of its first showing, the confirmed list
// shown again, and the last confirmed criteria restored when it closes unconfirmed.
#include <QSet>

#include "FilterSupport.h"
#include "filter/TfrmFiltroLancContPagar.h"

// Follows the dialog through successive showings to see which criteria each one starts with. The
// first showing has the creation defaults; a confirmation fixes the current entries, and every
// change made after it is dropped when the dialog closes unconfirmed. Each Shown call is one
// showing of the same dialog, so the order of the calls within a test is what is being tested.
// Whatever page was left open, the next showing begins on tshDadosRecber.
TEST_F(FilterScreen, FirstShowingHasTheCreationDefaults) {
    Shown([&](Dlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Filtro de Contas a Pagar"));
        EXPECT_EQ(d.lblCodTela->text(), QStringLiteral("PAG20010"));
        EXPECT_EQ(d.msgPadrao.Count(), 39);
        EXPECT_EQ(d.pgcPadrao->ActivePage(), d.tshDadosRecber);
        EXPECT_EQ(d.pgcPadrao->tabText(0), QStringLiteral("Conta a Pagar"));
        EXPECT_EQ(d.pgcPadrao->tabText(1), QStringLiteral("Documento"));
        EXPECT_EQ(d.depVencIni->text(), Br(QDate::currentDate()));
        EXPECT_EQ(d.depVencFin->text(), Br(QDate::currentDate()));
        // Each row ties together the "all" button, the list button, the picker and the list text
        // of one criterion, so that the same four facts are checked for all five.
        const std::tuple<QRadioButton*, QRadioButton*, TBtnPesquisa*, const QString&> lists[] = {
            {d.rbtTodosForn, d.rbtListaForn, d.btnListForn, d.StFornecedor()},
            {d.rbtTodasFiliOrig, d.rbtListaFiliOrig, d.btnFiliOrig, d.StFiliOrig()},
            {d.rbtTodasFiliLanc, d.rbtListaFiliLanc, d.btnFiliLanc, d.StFiliLanc()},
            {d.rbtTodosTipoCont, d.rbtTipoContLista, d.btnTpConta, d.StTpConta()},
            {d.rbtTodosOperLanc, d.rbtListaOperLanc, d.btpOperLanc, d.StOperLanc()}};
        for (const auto& [todos, lista, picker, st] : lists) {
            SCOPED_TRACE(todos->objectName().toStdString());
            EXPECT_TRUE(todos->isChecked());
            EXPECT_FALSE(lista->isChecked());
            EXPECT_FALSE(picker->isEnabled());
            EXPECT_TRUE(st.isEmpty());
        }
        // The element type is written out so that the different edits are all handled through
        // their base class QLineEdit.
        for (QLineEdit* e : std::initializer_list<QLineEdit*>{d.medNrDocuIni, d.medNrDocuFin,
                                                              d.depDtEmissaoIni, d.depDtEmissaoFin,
                                                              d.depDtEntradaIni, d.depDtEntradaFin})
            EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
        for (TNumberEdit* e : {d.nedVrDocuIni, d.nedVrDocuFin, d.nedVrOriginalIni,
                               d.nedVrOriginalFin, d.nedVrLiquidoIni, d.nedVrLiquidoFin})
            EXPECT_EQ(e->GetNumber(), 0.0) << e->objectName().toStdString();
        EXPECT_EQ(d.nedVrOriginalIni->text(), QStringLiteral("0,00"));
        EXPECT_EQ(d.rgpTipo->ItemIndex(), 0);
        // This group starts on its third choice, unlike rgpTipo, which starts on its first.
        EXPECT_EQ(d.rgpStatLibNF->ItemIndex(), 2);
        EXPECT_EQ(d.cbbStatus->currentText(), QStringLiteral("Todas"));
        EXPECT_EQ(d.medNrDocuIni->maxLength(), 7);
    });
}

TEST_F(FilterScreen, ConfirmedListIsShownAgainOnTheFirstPage) {
    QString title, confirmed;
    QStringList registrations;
    Shown([&](Dlg& d) {
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Choose(d.rbtListaForn);
        EXPECT_TRUE(d.btnListForn->isEnabled());
        // The picker's title is not wanted here, hence the null; the registrations it displays are
        // collected for the comparison below.
        Pick(d.btnListForn, {QStringLiteral("100001"), QStringLiteral("100002")}, nullptr,
             &registrations);
        EXPECT_EQ(Keys(d.StFornecedor()), QStringList({"100001", "100002"}));
        confirmed = d.StFornecedor();
        // the posting-branch picker asks for "Filial_Lanc", held as "Filial_lanc"
        Choose(d.rbtListaFiliLanc);
        Pick(d.btnFiliLanc, {QStringLiteral("0001")}, &title);
        EXPECT_TRUE(d.StFiliOrig().isEmpty());  // the other branch list is untouched
        Choose(d.sbtConfirma);
        EXPECT_FALSE(d.isVisible()) << rec_->errors.join(u'\n').toStdString();
    });
    EXPECT_EQ(title, QStringLiteral("Filial"));
    // each supplier's registration punctuated by its own person type
    QStringList expected;
    // Sorted by registration number because the comparison below also covers the order in which
    // the picker lists the suppliers.
    QSqlQuery q = backend_->db->Exec(
        QStringLiteral("SELECT IDTPIJURFORN, NRINSJURFORN FROM FORNECEDOR ORDER BY NRINSJURFORN"));
    QSet<QString> types;
    while (q.next()) {
        types << q.value(0).toString();
        expected << FormatMaskText(PictPess(q.value(0).toString()), q.value(1).toString());
    }
    // Both person types have to occur in the data. With only one of them, a picker that used a
    // single mask for every row would pass too.
    EXPECT_TRUE(types.contains(QStringLiteral("J")) && types.contains(QStringLiteral("F")));
    EXPECT_EQ(registrations, expected);
    const QStringList suppliers = Column("CDFORNECED");
    ASSERT_FALSE(suppliers.isEmpty());
    // Compared as sets because a supplier may have several rows in the list: both must occur, and
    // no other.
    EXPECT_EQ(QSet<QString>(suppliers.begin(), suppliers.end()),
              QSet<QString>({QStringLiteral("100001"), QStringLiteral("100002")}));

    // going back to "Todos" without confirming: the next activation must choose "Lista" again
    // before it puts the confirmed list back
    Shown([&](Dlg& d) {
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        // Choosing "all" empties the list at once and disables the picker, but only in the dialog;
        // the confirmed list is kept apart.
        Choose(d.rbtTodosForn);
        EXPECT_TRUE(d.StFornecedor().isEmpty());
        EXPECT_FALSE(d.btnListForn->isEnabled());
    });
    // The showing before this one ended with "all" chosen and an empty list. The list button, the
    // enabled picker and both keys must be back without any action by the user.
    Shown([&](Dlg& d) {
        EXPECT_EQ(d.pgcPadrao->ActivePage(), d.tshDadosRecber);
        EXPECT_TRUE(d.rbtListaForn->isChecked());
        EXPECT_TRUE(d.btnListForn->isEnabled());
        EXPECT_EQ(d.StFornecedor(), confirmed);
        EXPECT_TRUE(d.rbtListaFiliLanc->isChecked());
        EXPECT_EQ(d.StFiliLanc(), QStringLiteral("_0001_"));
        EXPECT_EQ(d.depVencIni->text(), Br(QDate::currentDate()));
    });
}

TEST_F(FilterScreen, ClosingWithoutConfirmingRestoresTheLastConfirmedCriteria) {
    // Sets the reference point: 500 confirmed, everything else at its default.
    Shown([&](Dlg& d) {
        Type(d.nedVrOriginalFin, QStringLiteral("500"));
        Choose(d.sbtConfirma);
        ASSERT_FALSE(d.isVisible());
    });
    Shown([&](Dlg& d) {
        EXPECT_EQ(d.nedVrOriginalFin->GetNumber(), 500.0);
        // From here on nothing is confirmed. The 900, the supplier and the document number 77 must
        // all be gone at the next showing.
        Type(d.nedVrOriginalFin, QStringLiteral("900"));
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Choose(d.rbtListaForn);
        Pick(d.btnListForn, {QStringLiteral("100001")});
        Type(d.medNrDocuIni, QStringLiteral("77"));
        Choose(d.sbtLimpa);  // a clear is not a confirmation either
        // Set after the clear, so that an entry that differs from the confirmed 0 is still pending
        // when the dialog closes.
        d.rgpTipo->SetItemIndex(1);
    });
    Shown([&](Dlg& d) {
        EXPECT_EQ(d.nedVrOriginalFin->GetNumber(), 500.0);
        EXPECT_TRUE(d.rbtTodosForn->isChecked());
        EXPECT_TRUE(d.StFornecedor().isEmpty());
        EXPECT_TRUE(d.medNrDocuIni->text().isEmpty());
        EXPECT_EQ(d.rgpTipo->ItemIndex(), 0);
        EXPECT_EQ(d.rgpStatLibNF->ItemIndex(), 2);  // not the cleared "Liberado"
        EXPECT_EQ(d.pgcPadrao->ActivePage(), d.tshDadosRecber);
    });
}
