// Verificar, Procurar and Alterar act on the page that is shown; deleting the last line sends
// the deletions still waiting with it.
#include <QApplication>
#include <QComboBox>
#include <QTabBar>
#include <QTest>
#include <functional>

#include "RateioFixture.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "control/bancada/TBancadaRateio.h"
#include "widgets/DBGrid.h"
#include "widgets/Pesquisar.h"

namespace {

// The fields that the find dialog offers, for the data set it searches.
QStringList FindFields(QWidget* dlg) {
    QStringList out;
    auto* combo = dlg->findChild<QComboBox*>(QString::fromLatin1(PesquisaNames::FindField));
    if (combo)
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

}  // namespace

TEST_F(RateioTest, CommandsActOnTheActivePage) {
    Open(Demo::kApportioned);
    TfrmContRateio& s = S();

    // the detail page: Procurar searches the client lines, Alterar goes to them
    QStringList fields;
    OnModal find([&](QWidget* dlg) {
        fields = FindFields(dlg);
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    Click(s.sbtProcurar);
    ASSERT_TRUE(find.Fired());
    EXPECT_EQ(fields, (QStringList{QStringLiteral("Cliente"), QStringLiteral("Valor"),
                                   QStringLiteral("Razão Social")}));
    Reactivate();
    QTest::mouseClick(s.dbgRateio->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_FALSE(Grid().hasFocus());
    Click(s.sbtAlterar);
    EXPECT_TRUE(Grid().hasFocus());

    // the list page: Verificar reads nothing, Procurar searches the payables
    QTabBar* bar = s.pgcPadrao->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->tabRect(s.pgcPadrao->indexOf(s.tshFolhaDados)).center());
    Settle();
    ASSERT_EQ(s.pgcPadrao->ActivePage(), s.tshFolhaDados);
    const int loads = Calls(QStringLiteral("GetRatCtPagar"));
    Click(s.sbtVerificar);
    EXPECT_EQ(Calls(QStringLiteral("GetRatCtPagar")), loads);
    OnModal findPayables([&](QWidget* dlg) {
        fields = FindFields(dlg);
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    Click(s.sbtProcurar);
    ASSERT_TRUE(findPayables.Fired());
    EXPECT_TRUE(fields.contains(QStringLiteral("Fornecedor"))) << fields.join(u',').toStdString();
    EXPECT_FALSE(fields.contains(QStringLiteral("Razão Social")));
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
}

// A refused deletion waits in the change log; deleting the line that is left (no sum check on
// an empty apportionment) sends both deletions in one delta.
TEST_F(RateioTest, DeletingTheLastLineSendsTheWaitingDeletions) {
    SetLines(Demo::kOpen100, {{"0001", "200001", 60.00}, {"0001", "200002", 40.00}});
    Open(Demo::kOpen100);
    TfrmContRateio& s = S();
    GoToCell(0, 2);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(rec->errors.size(), 1);  // the remaining 40.00 (or 60.00) do not add up
    ASSERT_EQ(s.cdsRateioCli->State(), TDataSetState::Edit);
    rec->Clear();

    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    const QJsonArray params = LastParams(QStringLiteral("SetRateioCli"));
    const QJsonArray changes = params.at(0).toObject().value(QStringLiteral("changes")).toArray();
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0).toArray().at(0).toString(), QStringLiteral("delete"));
    EXPECT_EQ(changes.at(1).toArray().at(0).toString(), QStringLiteral("delete"));
    EXPECT_TRUE(Lines(Demo::kOpen100).isEmpty());
    EXPECT_TRUE(s.cdsRateioCli->IsEmpty());
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 0);
}

// A line posted with Enter is not sent yet: Confirmar and Cancelar stay available, and leaving
// the apportionment (another page, the list page item, closing the screen) asks first; No keeps
// the lines where they are, Yes drops them.
TEST_F(RateioTest, PostedLinesNotSentAreNeverDroppedWithoutAWord) {
    const QString question = QStringLiteral("Descartar as alterações do rateio?");
    Open(Demo::kOpen300);
    TfrmContRateio& s = S();
    Click(s.sbtIncluir);
    FillLine(QString::fromLatin1(Demo::kClientA), QStringLiteral("300,00"));
    ASSERT_EQ(s.cdsRateioCli->State(), TDataSetState::Browse);
    ASSERT_EQ(s.cdsRateioCli->ChangeCount(), 1);
    EXPECT_TRUE(s.sbtConfirmar->isEnabled());
    EXPECT_TRUE(s.sbtCancelar->isEnabled());
    EXPECT_TRUE(s.mnuConfirmar->isEnabled());

    QTabBar* bar = s.pgcPadrao->tabBar();
    const QPoint listTab = bar->tabRect(s.pgcPadrao->indexOf(s.tshFolhaDados)).center();
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const Way ways[] = {
        {"tab", [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, listTab); }},
        {"menu", [&] { s.mnuFolhaDados->trigger(); }},
        {"close", [&] { s.Close(); }},
        // the host launching the screen again, which would list the company anew
        {"launch", [&] { CriaControlRatPagar(QStringLiteral("01"), QString(), QString(), 0); }},
    };
    const int listed = s.cdsCntPagar->RecordCount();
    rec->confirmAnswer = false;
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        rec->Clear();
        w.leave();
        Settle();
        EXPECT_EQ(rec->questions, QStringList{question});
        EXPECT_EQ(s.cdsCntPagar->RecordCount(), listed);
        EXPECT_EQ(s.pgcPadrao->ActivePage(), s.tshFormulario);
        EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 1);
        EXPECT_TRUE(s.isVisible());
    }
    EXPECT_TRUE(Lines(Demo::kOpen300).isEmpty());

    // Yes: the list page, the lines dropped, nothing sent; back on the form page nothing asks
    rec->Clear();
    rec->confirmAnswer = true;
    QTest::mouseClick(bar, Qt::LeftButton, {}, listTab);
    Settle();
    EXPECT_EQ(rec->questions, QStringList{question});
    EXPECT_EQ(s.pgcPadrao->ActivePage(), s.tshFolhaDados);
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 0);
    EXPECT_TRUE(Lines(Demo::kOpen300).isEmpty());
}

// A payable that is not open can only be consulted: no Incluir, Alterar or Excluir, a grid that
// takes no keys, no deletion by the grid's keys, nothing sent.
TEST_F(RateioTest, APaidPayableCanOnlyBeConsulted) {
    SetLines(Demo::kPaid, {{QStringLiteral("0001"), QString::fromLatin1(Demo::kClientA), 250}});
    Open(Demo::kPaid);
    TfrmContRateio& s = S();
    ASSERT_EQ(s.cdsRateioCli->RecordCount(), 1);
    for (TSpeedButton* b : {s.sbtIncluir, s.sbtAlterar, s.sbtExcluir}) {
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_FALSE(s.MenuOf(b)->isEnabled()) << b->objectName().toStdString();
    }
    EXPECT_FALSE(s.Bancada().sbtDividir->isEnabled());
    // read-only before the grid ever had the focus, and after
    EXPECT_TRUE(Grid().ReadOnly());
    GoToCell(0, 2);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("100"));
    Key(Qt::Key_Delete, Qt::ControlModifier);
    Key(Qt::Key_Insert);
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Browse);
    EXPECT_EQ(s.cdsRateioCli->RecordCount(), 1);
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 0);
    EXPECT_EQ(Calls(QStringLiteral("SetRateioCli")), 0);
    // a deletion asked of the data set itself is refused, naming the payable as shown
    EXPECT_THROW(s.cdsRateioCli->Delete(), EAbort);
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_TRUE(rec->errors.at(0).startsWith(
        QStringLiteral("A conta %1, parcela 01 não está em aberto")
            .arg(s.cdsCntPagar->FieldByName(QStringLiteral("DOCUMENTO")).AsString())))
        << rec->errors.at(0).toStdString();
    EXPECT_EQ(s.cdsRateioCli->RecordCount(), 1);
    EXPECT_EQ(Lines(Demo::kPaid).size(), 1);
}
