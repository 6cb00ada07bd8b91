// Clearing the filter dialog from the branch parameters, and the saved options with their
// list strings.
#include <QRadioButton>
#include <QSet>
#include <QTest>

#include "FilterSupport.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Context.h"
#include "core/Values.h"
#include "filter/Cli_PAG20010.h"
#include "filter/TfrmFiltroLancContPagar.h"
#include "schema/DemoData.h"

// Each pass dirties the supplier list, the document number, a date, a value and two selections
// before clearing, so a field the clear forgets shows up with its old value.
TEST_F(FilterScreen, ClearingTakesTheDueRangeFromTheBranchParameters) {
    const QDate today = QDate::currentDate();
    struct Case {
        const char* branch;
        QDate from, to;
        bool hotKey;
    };
    // The demo parameters of the first branch give thirty days back to today, those of the second
    // give today to today. The second range is also what a new dialog starts with, so there the
    // parameter request checked after the loop is what shows that the branch was really asked for.
    const Case cases[] = {{Demo::kBranch, today.addDays(-30), today, false},
                          {Demo::kSecondBranch, today, today, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch);
        HostContext().branch = QString::fromLatin1(c.branch);
        Shown([&](Dlg& d) {
            d.pgcPadrao->SetActivePage(d.tshDocumento);
            Choose(d.rbtListaForn);
            Pick(d.btnListForn, {QStringLiteral("100001")});
            Type(d.medNrDocuIni, QStringLiteral("5"));
            d.depDtEntradaIni->setText(Br(today));
            d.nedVrDocuIni->SetNumber(9);
            d.rgpTipo->SetItemIndex(2);
            d.cbbStatus->setCurrentIndex(0);
            // The hot key is sent to a value edit, not to the button, because it has to work while
            // the user is still inside a field.
            if (c.hotKey)
                QTest::keyClick(d.nedVrDocuIni, Qt::Key_D, Qt::ControlModifier);
            else
                Choose(d.sbtLimpa);
            EXPECT_TRUE(rec_->errors.isEmpty()) << rec_->errors.join(u'\n').toStdString();
            EXPECT_EQ(d.depVencIni->text(), Br(c.from));
            EXPECT_EQ(d.depVencFin->text(), Br(c.to));
            EXPECT_TRUE(d.rbtTodosForn->isChecked());
            EXPECT_FALSE(d.btnListForn->isEnabled());
            EXPECT_TRUE(d.StFornecedor().isEmpty());
            EXPECT_TRUE(d.medNrDocuIni->text().isEmpty());
            EXPECT_TRUE(d.depDtEntradaIni->text().isEmpty());
            EXPECT_EQ(d.nedVrDocuIni->GetNumber(), 0.0);
            EXPECT_EQ(d.rgpTipo->ItemIndex(), 0);
            EXPECT_EQ(d.rgpStatLibNF->ItemIndex(), 0);  // "Liberado", unlike a new dialog
            EXPECT_EQ(d.cbbStatus->currentIndex(), 3);
        });
    }
    // The backend is shared by the whole suite and its trace may hold requests from other tests,
    // so only a lower bound can be checked here.
    EXPECT_GE(Requests(QStringLiteral("GetGeralPag")), 2);
    EXPECT_EQ(LastParams(QStringLiteral("GetGeralPag")),
              QJsonArray{QString::fromLatin1(Demo::kSecondBranch)});
}

// The three values typed below (500, today plus 3, index 1) differ from the creation defaults (0,
// today, index 2), so a reset of any of them would be seen.
TEST_F(FilterScreen, ARefusedParameterRequestClearsNothing) {
    // RESTRITO may work with company 01 but not with the company of branch 0003
    frmContRateio->Close();
    // The old control screen and its dialog must be gone before the operator and branch change, so
    // that IniProc builds new ones under the new context.
    Settle();
    HostContext().operator_ = QString::fromLatin1(Demo::kRestrictedOperator);
    HostContext().branch = QString::fromLatin1(Demo::kOtherParamBranch);
    IniProc(QVariant());
    ASSERT_NE(frmContRateio, nullptr);
    rec_->errors.clear();
    Shown([&](Dlg& d) {
        Type(d.nedVrOriginalFin, QStringLiteral("500"));
        d.depVencFin->SetDate(TodaySerial() + 3);
        d.rgpStatLibNF->SetItemIndex(1);
        Choose(d.sbtLimpa);
        // A failed ASSERT only leaves this lambda. Shown then still closes the dialog, so the
        // modal call returns.
        ASSERT_EQ(rec_->errors.size(), 1);
        EXPECT_TRUE(rec_->errors.first().contains(QStringLiteral("não relacionada")))
            << rec_->errors.first().toStdString();
        EXPECT_EQ(d.nedVrOriginalFin->GetNumber(), 500.0);
        EXPECT_EQ(d.depVencFin->GetDate(), TodaySerial() + 3);
        EXPECT_EQ(d.rgpStatLibNF->ItemIndex(), 1);
    });
}

// Save, clear, load and confirm form a round trip, and the stored text is read from the table
// afterwards to see what was written.
TEST_F(FilterScreen, SavedOptionsCarryTheListStrings) {
    auto name = [](const QString& text) {
        // The text is captured by value because the handler runs later, when the name dialog opens
        // and the argument of name() is already gone.
        return [text](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edtNomeOpcao"));
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
        };
    };
    Shown([&](Dlg& d) {
        d.pgcPadrao->SetActivePage(d.tshDocumento);
        Choose(d.rbtListaForn);
        Pick(d.btnListForn, {QStringLiteral("100001")});
        Choose(d.rbtListaFiliOrig);
        Pick(d.btnFiliOrig, {QStringLiteral("0001"), QStringLiteral("0002")});
        {
            // The handler is armed before the menu action, since the name dialog opens and closes
            // inside trigger(). The block ends this watch before the next one starts.
            OnModal save(name(QStringLiteral("meu filtro")));
            d.mnuSaveOpc->trigger();
            EXPECT_TRUE(save.Fired());
            Reactivate(&d);
        }
        // Clearing between save and load means the lists seen afterwards can only have come from
        // the stored option.
        Choose(d.sbtLimpa);
        ASSERT_TRUE(d.StFornecedor().isEmpty());
        {
            OnModal load(name(QStringLiteral("meu filtro")));
            d.mnuLoadOpc->trigger();
            EXPECT_TRUE(load.Fired());
            Reactivate(&d);
        }
        // Each key is wrapped in underscores and the keys are joined by commas, so branches 0001
        // and 0002 give "_0001_,_0002_".
        EXPECT_EQ(d.StFornecedor(), QStringLiteral("_100001_"));
        EXPECT_EQ(d.StFiliOrig(), QStringLiteral("_0001_,_0002_"));
        EXPECT_TRUE(d.StFiliLanc().isEmpty());
        EXPECT_TRUE(d.StTpConta().isEmpty());
        EXPECT_TRUE(d.StOperLanc().isEmpty());
        // the buttons show what restricts, and the pickers can change it
        EXPECT_TRUE(d.rbtListaForn->isChecked());
        EXPECT_TRUE(d.btnListForn->isEnabled());
        EXPECT_TRUE(d.rbtListaFiliOrig->isChecked());
        EXPECT_TRUE(d.rbtTodasFiliLanc->isChecked());
        EXPECT_FALSE(d.btnFiliLanc->isEnabled());
        Choose(d.sbtConfirma);
        EXPECT_FALSE(d.isVisible()) << rec_->errors.join(u'\n').toStdString();
    });
    const QString stored = backend_->db
                               ->Scalar(QStringLiteral("SELECT DSOPCOES FROM OPCAOFILTRO WHERE "
                                                       "NMOPCAO = ?"),
                                        {QStringLiteral("meu filtro")})
                               .toString();
    EXPECT_FALSE(stored.contains(QStringLiteral("stFiliLanc")));  // empty lists have no entry
    EXPECT_TRUE(stored.contains(QStringLiteral("rbtListaForn=S")));
    // A chosen "Lista" button is stored as "=S", while one that is not chosen leaves no entry at
    // all.
    EXPECT_FALSE(stored.contains(QStringLiteral("rbtListaFiliLanc")));
    const QStringList suppliers = Column("CDFORNECED");
    // One supplier can have several payables, so the column is reduced to a set before it is
    // compared.
    EXPECT_EQ(QSet<QString>(suppliers.begin(), suppliers.end()),
              QSet<QString>{QStringLiteral("100001")});
}

TEST_F(FilterScreen, OptionsSavedBeforeTheButtonsWereStoredShowListaForTheirLists) {
    // as options were written before the "Lista" buttons travelled with them
    backend_->db->Exec(
        QStringLiteral("INSERT INTO OPCAOFILTRO (CDOPERADOR, CDTELA, NMOPCAO, DSOPCOES, "
                       "DTHRGRAVACAO) VALUES (?, ?, ?, ?, ?)"),
        {QStringLiteral("DEMO"), QStringLiteral("PAG20010"), QStringLiteral("antigo"),
         QStringLiteral("{\"opcoes\":[\"stTpConta=_001_\",\"stOperLanc=_DEMO_\"]}"),
         QDateTime::currentDateTime()});
    Shown([&](Dlg& d) {
        OnModal name([](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edtNomeOpcao"));
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, QStringLiteral("antigo"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        d.mnuLoadOpc->trigger();
        Reactivate(&d);
        EXPECT_EQ(d.StTpConta(), QStringLiteral("_001_"));
        EXPECT_EQ(d.StOperLanc(), QStringLiteral("_DEMO_"));
        EXPECT_TRUE(d.rbtTipoContLista->isChecked());
        EXPECT_TRUE(d.rbtListaOperLanc->isChecked());
        EXPECT_TRUE(d.btpOperLanc->isEnabled());
        for (QRadioButton* todos : {d.rbtTodosForn, d.rbtTodasFiliOrig, d.rbtTodasFiliLanc})
            EXPECT_TRUE(todos->isChecked()) << todos->objectName().toStdString();
        Choose(d.sbtConfirma);
        EXPECT_FALSE(d.isVisible()) << rec_->errors.join(u'\n').toStdString();
    });
    const QJsonArray sent = LastParams();
    // Positions count from 0, so 16 and 22 are the seventeenth and the last of the 23 arguments.
    EXPECT_EQ(sent.at(16).toString(), QStringLiteral("_001_"));
    EXPECT_EQ(sent.at(22).toString(), QStringLiteral("_DEMO_"));
    // The criteria record must agree with the list as well: a restricted account type may not be
    // marked as "all".
    EXPECT_FALSE(frmFiltroLancContPagar->Filtro().TipoConta.boTodos);
}
