// The request the filter dialog sends: the 23 arguments as the server receives them, and a
// failed request that leaves the list, the record and the dialog as they were.
#include <QApplication>
#include <QTest>

#include "FilterSupport.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Values.h"
#include "filter/TfrmFiltroLancContPagar.h"
#include "widgets/NumberEdit.h"
#include "widgets/ShowAvi.h"

// Fills the dialog as a user would, confirms it and reads the GetContaPagar arguments back from
// the server's trace. Shown runs the steps while the dialog is up; a successful confirmation hides
// it, and a refused one leaves it open with a message in rec_. After that LastParams gives the
// arguments sent, Requests tells whether something was sent at all, and Column shows the list on
// the control screen. Argument positions are counted from 0 in the code and from 1 in the failure
// messages.
TEST_F(FilterScreen, TheServerReceivesTheTwentyThreeArguments) {
    const QDate today = QDate::currentDate();
    QString suppliers;
    Shown([&](Dlg& d) {
        // The page is activated before its controls are used because Type needs the focus, and an
        // edit on a hidden page cannot take it.
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Choose(d.rbtListaForn);
        Pick(d.btnListForn, {QStringLiteral("100001"), QStringLiteral("100002")});
        // The order of the keys follows the rows of the search, so the dialog's own string becomes
        // the expected argument and its keys are checked separately after sorting.
        suppliers = d.StFornecedor();
        // Short numbers are filled with zeros to seven characters, so "1000" arrives as "0001000".
        Type(d.medNrDocuIni, QStringLiteral("1000"));
        Type(d.medNrDocuFin, QStringLiteral("1002"));
        Type(d.depDtEmissaoIni, Br(today.addDays(-25)));
        Type(d.depDtEmissaoFin, Br(today.addDays(-10)));
        Type(d.depDtEntradaIni, Br(today.addDays(-20)));
        Type(d.depDtEntradaFin, Br(today.addDays(-5)));
        Choose(d.rbtListaFiliOrig);
        Pick(d.btnFiliOrig, {QStringLiteral("0001")});
        Type(d.nedVrDocuIni, QStringLiteral("100"));
        Type(d.nedVrDocuFin, QStringLiteral("1000,5"));
        // The position of the button is what gets sent, as a string: Button(2) arrives as "2".
        Choose(d.rgpTipo->Button(2));
        d.pgcPadrao->SetActivePage(d.tshDadosRecber);
        // Only the end of the due range is typed. Its start keeps the default, today, which is why
        // argument 14 is expected to be t.
        Type(d.depVencFin, Br(today.addDays(1)));
        d.cbbStatus->setCurrentIndex(1);
        Choose(d.rbtTipoContLista);
        Pick(d.btnTpConta, {QStringLiteral("001")});
        // The lower bound of the original value is left alone and arrives as 0.0, not as a missing
        // argument.
        Type(d.nedVrOriginalFin, QStringLiteral("500"));
        Type(d.nedVrLiquidoIni, QStringLiteral("50"));
        Type(d.nedVrLiquidoFin, QStringLiteral("600"));
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Choose(d.rgpStatLibNF->Button(0));
        d.pgcPadrao->SetActivePage(d.tshDadosRecber);
        Choose(d.rbtListaOperLanc);
        Pick(d.btpOperLanc, {QStringLiteral("DEMO")});
        Choose(d.sbtConfirma);
        // A hidden dialog is the sign that the confirmation went through; if it is still open, the
        // recorded messages say why.
        EXPECT_FALSE(d.isVisible()) << rec_->errors.join(u'\n').toStdString();
    });
    // Serials count days, so a date typed as today minus 25 days is expected as t - 25.
    const double t = TodaySerial();
    const QJsonArray expected = {"01",   suppliers, "0001000", "0001002", t - 25,  t - 10,
                                 t - 20, t - 5,     "_0001_",  "",        100.0,   1000.5,
                                 "2",    t,         t + 1,     "1",       "_001_", 0.0,
                                 500.0,  50.0,      600.0,     "0",       "_DEMO_"};
    EXPECT_EQ(Keys(suppliers), QStringList({"100001", "100002"}));
    const QJsonArray got = LastParams();
    ASSERT_EQ(got.size(), 23);
    // QJsonValue compares the type too, so the string "2" would not match the number 2. Codes must
    // arrive as strings, dates and amounts as numbers.
    for (int i = 0; i < 23; ++i) EXPECT_EQ(got.at(i), expected.at(i)) << "argument " << i + 1;
    // the control screen got the server's answer
    EXPECT_TRUE(frmContRateio->cdsCntPagar->Active());
}

// Money is typed as the edits show it: "." groups thousands, "," is the decimal mark.
TEST_F(FilterScreen, ValuesAreTypedAsTheEditsShowThem) {
    struct Case {
        const char* typed;
        const char* shown;         // original and net value (thousands shown)
        const char* shownNoGroup;  // document value (no thousands separators)
        double value;
    };
    // "2500,5" shows that the dot is optional when typing: the edit adds it where it shows
    // thousands. The last row has ten digits before the comma, the most the keys allow.
    const Case cases[] = {
        {"1.000", "1.000,00", "1000,00", 1000},
        {"1.500", "1.500,00", "1500,00", 1500},
        {"2.500,50", "2.500,50", "2500,50", 2500.5},
        {"1.000,5", "1.000,50", "1000,50", 1000.5},
        {"2500,5", "2.500,50", "2500,50", 2500.5},
        {"9.999.999.999,99", "9.999.999.999,99", "9999999999,99", 9999999999.99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromLatin1(c.typed);
        Shown([&](Dlg& d) {
            d.pgcPadrao->SetActivePage(d.tshDadosRecber);
            for (TNumberEdit* e :
                 {d.nedVrOriginalIni, d.nedVrOriginalFin, d.nedVrLiquidoIni, d.nedVrLiquidoFin}) {
                Type(e, typed);
                Tab(e);
                // The text is compared after Tab has left the edit, by which time "1.000" has
                // become "1.000,00".
                EXPECT_EQ(e->text(), QString::fromLatin1(c.shown)) << e->objectName().toStdString();
            }
            d.pgcPadrao->SetActivePage(d.tshDocumento);
            // These two edits show no group dots but accept them when typed: "2.500,50" turns into
            // "2500,50" with the same value.
            for (TNumberEdit* e : {d.nedVrDocuIni, d.nedVrDocuFin}) {
                Type(e, typed);
                Tab(e);
                EXPECT_EQ(e->text(), QString::fromLatin1(c.shownNoGroup))
                    << e->objectName().toStdString();
            }
            Choose(d.sbtConfirma);
            EXPECT_FALSE(d.isVisible()) << rec_->errors.join(u'\n').toStdString();
        });
        const QJsonArray got = LastParams();
        ASSERT_EQ(got.size(), 23);
        // Positions 10 and 11 are the document value, 17 and 18 the original value, 19 and 20 the
        // net value. All six must carry the same number, whichever way their edit shows it.
        for (int i : {10, 11, 17, 18, 19, 20}) EXPECT_EQ(got.at(i).toDouble(), c.value) << i + 1;
    }
    // a dot that groups nothing is refused at confirmation, with the focus in its edit
    const int before = Requests();
    Shown([&](Dlg& d) {
        d.pgcPadrao->SetActivePage(d.tshDadosRecber);
        Type(d.nedVrLiquidoFin, QStringLiteral("1.5"));
        Tab(d.nedVrLiquidoFin);
        // Leaving the edit keeps the unreadable text as typed, so the user can still see what the
        // message is about.
        EXPECT_EQ(d.nedVrLiquidoFin->text(), QStringLiteral("1.5"));
        Choose(d.sbtConfirma);
        EXPECT_TRUE(d.isVisible());
        // Must stop here on an empty list, because last() on the next line needs an element.
        ASSERT_FALSE(rec_->errors.isEmpty());
        EXPECT_TRUE(rec_->errors.last().contains(QStringLiteral("\"1.5\" não é um valor válido")))
            << rec_->errors.last().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), d.nedVrLiquidoFin);
        // a pasted amount beyond the ten digits the keys allow
        Type(d.nedVrLiquidoFin, QStringLiteral("0"));
        d.nedVrOriginalFin->setText(QStringLiteral("1234567890123456789012345678901234567890"));
        Choose(d.sbtConfirma);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(rec_->errors.last().contains(QStringLiteral("passa do limite")))
            << rec_->errors.last().toStdString();
        // The focus has moved from the edit refused before to the one refused now.
        EXPECT_EQ(QApplication::focusWidget(), d.nedVrOriginalFin);
    });
    // Neither refused confirmation sent a request.
    EXPECT_EQ(Requests(), before);
}

// The list "1;2" lacks the underscores the picker puts around keys. It is stored as a saved option
// so that it reaches the request without passing through the picker.
TEST_F(FilterScreen, AFailedRequestLeavesListRecordAndDialogAsTheyWere) {
    // a saved option with a list the server refuses
    backend_->db->Exec(
        QStringLiteral("INSERT INTO OPCAOFILTRO (CDOPERADOR, CDTELA, NMOPCAO, DSOPCOES, "
                       "DTHRGRAVACAO) VALUES (?, ?, ?, ?, ?)"),
        {QStringLiteral("DEMO"), QStringLiteral("PAG20010"), QStringLiteral("ruim"),
         QStringLiteral("{\"opcoes\":[\"stFornecedor=1;2\"]}"), QDateTime::currentDateTime()});
    // A confirmation with the default criteria fills the list first, giving the later failure
    // something it could damage.
    Shown([&](Dlg& d) {
        Choose(d.sbtConfirma);
        ASSERT_FALSE(d.isVisible());
    });
    const QStringList listed = Column("NRLANCTONF");
    // With no rows here, the comparison at the end would hold for two empty lists and prove
    // nothing.
    ASSERT_FALSE(listed.isEmpty());
    const int before = Requests();
    Shown([&](Dlg& d) {
        // Set up before trigger(), because the menu action opens a modal dialog and does not
        // return until the name has been entered.
        OnModal name([](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edtNomeOpcao"));
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, QStringLiteral("ruim"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        d.mnuLoadOpc->trigger();
        // Loading takes the saved string over unchanged; it is the server that refuses it.
        ASSERT_EQ(d.StFornecedor(), QStringLiteral("1;2"));
        Choose(d.sbtConfirma);
        EXPECT_TRUE(d.isVisible());
        ASSERT_EQ(rec_->errors.size(), 1);  // the server's refusal, once, in the user's words
        EXPECT_EQ(rec_->errors.at(0),
                  QStringLiteral("Lista de fornecedores inválida nas opções salvas; limpe o "
                                 "filtro."));
        // The widget of ShowAvi must also be gone when the request fails, not only after an
        // answer.
        EXPECT_EQ(ShowAviWidget(), nullptr);
        // confirming again sends the same entries again
        Choose(d.sbtConfirma);
        EXPECT_EQ(rec_->errors.size(), 2);
    });
    // Both confirmations reached the server, so the first refusal neither blocked the second nor
    // changed what it sent.
    EXPECT_EQ(Requests(), before + 2);
    EXPECT_EQ(LastParams().at(1).toString(), QStringLiteral("1;2"));
    EXPECT_EQ(Column("NRLANCTONF"), listed);
    // Reopening starts from the last criteria that were confirmed successfully. Those had no
    // supplier, so "1;2" must not come back.
    Shown([&](Dlg& d) { EXPECT_TRUE(d.StFornecedor().isEmpty()); });
}
