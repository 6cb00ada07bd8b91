// Confirmar, deletions, Esc and Cancelar: the sum check, the delta that reaches the server,
// the merge and the reload, and the local state when the server refuses.
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cmath>

#include "RateioFixture.h"
#include "control/TfrmContRateio.h"
#include "control/bancada/TBancadaRateio.h"
#include "core/Context.h"
#include "core/Net.h"
#include "core/Routines.h"
#include "widgets/DBGrid.h"
#include "widgets/ShowAvi.h"

namespace {

const QString kRateioInv =
    QStringLiteral("A soma dos rateios deve ser igual ao valor atual da conta.");
const QString kSetRateioCli = QStringLiteral("SetRateioCli");
const QString kGetRatCtPagar = QStringLiteral("GetRatCtPagar");

// Kinds of the changes of the last delta sent, in order ("insert", "modify", "delete").
QStringList ChangeKinds(const QJsonArray& params) {
    QStringList out;
    const QJsonArray changes = params.at(0).toObject().value(QStringLiteral("changes")).toArray();
    for (const QJsonValue& c : changes) out << c.toArray().at(0).toString();
    return out;
}

double Number(QString brazilian) {
    return brazilian.remove(u'.').replace(u',', u'.').toDouble();
}

QList<double> Values(TClientDataSet* ds) {
    QList<double> out;
    for (int r = 0; r < ds->RecordCount(); ++r)
        out << ds->FieldByName(QStringLiteral("VRRATCCCTPAG")).ValueAt(r).toDouble();
    return out;
}

struct SumCase {
    const char* name;
    QStringList shares;  // typed into three (or two) new lines of the 100.00 payable
    bool saved;
    const char* serverSays = nullptr;  // sent, and refused by the server with this
};
void PrintTo(const SumCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfirmSum : public RateioTest, public ::testing::WithParamInterface<SumCase> {};

const QStringList kClients{QStringLiteral("200001"), QStringLiteral("200002"),
                           QStringLiteral("200004")};

}  // namespace

// Lines typed on the 100.00 payable; the last one is still being edited when Confirmar is
// pressed, so Confirmar posts it.
TEST_P(ConfirmSum, RoundedSharesMustAddUpToTheCostCentreTotal) {
    const SumCase& c = GetParam();
    Open(Demo::kOpen100);
    TfrmContRateio& s = S();
    Click(s.sbtIncluir);
    for (int i = 0; i < c.shares.size(); ++i) {
        if (i > 0) Key(Qt::Key_Down);
        FillLine(kClients[i], c.shares[i], /*enter=*/i + 1 < c.shares.size());
        ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    }
    const int loads = Calls(kGetRatCtPagar);
    Click(s.sbtConfirmar);

    if (c.saved) {
        EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
        EXPECT_EQ(Calls(kSetRateioCli), 1);
        EXPECT_EQ(ChangeKinds(LastParams(kSetRateioCli)),
                  QStringList(c.shares.size(), QStringLiteral("insert")));
        QList<StoredLine> want;
        for (int i = 0; i < c.shares.size(); ++i)
            want << StoredLine{QStringLiteral("0001"), kClients[i],
                               std::round(Number(c.shares[i]) * 100) / 100};
        EXPECT_EQ(Lines(Demo::kOpen100), want);
        // merged and read again: the server's lines, names included, and no pending change
        EXPECT_EQ(Calls(kGetRatCtPagar), loads + 1);
        EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Browse);
        EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 0);
        EXPECT_EQ(s.cdsRateioCli->RecordCount(), c.shares.size());
        EXPECT_FALSE(s.cdsRateioCli->FieldByName(QStringLiteral("NMRAZSOCCLIE")).IsNull());
        EXPECT_EQ(s.cdsRateioEspelho->RecordCount(), c.shares.size());
    } else if (c.serverSays) {
        EXPECT_EQ(Calls(kSetRateioCli), 1);
        ASSERT_EQ(rec->errors.size(), 1);
        EXPECT_TRUE(rec->errors[0].contains(QString::fromUtf8(c.serverSays)))
            << rec->errors[0].toStdString();
        EXPECT_TRUE(Lines(Demo::kOpen100).isEmpty());
        EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 0);  // a refused save drops the changes
    } else {
        EXPECT_EQ(rec->errors, QStringList{kRateioInv});
        EXPECT_EQ(Calls(kSetRateioCli), 0);
        EXPECT_EQ(Calls(kGetRatCtPagar), loads);
        EXPECT_TRUE(Lines(Demo::kOpen100).isEmpty());
        // the last line back in editing, the focus on its value, the change log kept
        EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Edit);
        EXPECT_EQ(s.cdsRateioCli->RecNo(), c.shares.size());
        EXPECT_EQ(s.cdsRateioCli->ChangeCount(), c.shares.size());
        ASSERT_NE(Grid().SelectedField(), nullptr);
        EXPECT_EQ(Grid().SelectedField()->FieldName, QStringLiteral("VRRATCCCTPAG"));
        EXPECT_TRUE(Grid().hasFocus());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfirmSum,
    ::testing::Values(SumCase{"ThirdsAddUp", {"33,33", "33,33", "33,34"}, true},
                      SumCase{"ThirdsShortByACent", {"33,33", "33,33", "33,33"}, false},
                      // typed finer than a cent, each share is the cents it shows, which
                      // are what is added up and stored: 50,00 + 50,00
                      SumCase{"SharesFinerThanACent", {"50,004", "49,996"}, true},
                      SumCase{"BrazilianThousands", {"1.000,00", "-900,00"}, true}),
    [](const ::testing::TestParamInfo<SumCase>& i) { return std::string(i.param.name); });

// A confirmation with nothing pending sends nothing but still reads the lines again.
TEST_F(RateioTest, ConfirmarWithoutChangesOnlyReloads) {
    Open(Demo::kApportioned);
    TfrmContRateio& s = S();
    GoToCell(0, 2);
    Key(Qt::Key_F2);  // edits the cell without changing anything
    ASSERT_EQ(s.cdsRateioCli->State(), TDataSetState::Edit);
    const int loads = Calls(kGetRatCtPagar);
    Click(s.sbtConfirmar);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(Calls(kSetRateioCli), 0);
    EXPECT_EQ(Calls(kGetRatCtPagar), loads + 1);
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Browse);
}

// ---------------------------------------------------------------- deletions

TEST_F(RateioTest, DeletingTheOnlyLineSavesAtOnce) {
    SetLines(Demo::kOpen100, {{"0001", "200001", 100.00}});
    Open(Demo::kOpen100);
    TfrmContRateio& s = S();
    GoToCell(0, 2);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(rec->questions.size(), 1);  // the grid asks first
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(ChangeKinds(LastParams(kSetRateioCli)), QStringList{QStringLiteral("delete")});
    EXPECT_TRUE(Lines(Demo::kOpen100).isEmpty());
    EXPECT_TRUE(s.cdsRateioCli->IsEmpty());
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 0);
    EXPECT_DOUBLE_EQ(s.vrSomaRateioCli, 0.0);
    // an empty apportionment can be started again
    EXPECT_TRUE(s.sbtIncluir->isEnabled());
}

TEST_F(RateioTest, DeletionThatUnbalancesWaitsForTheCorrection) {
    SetLines(Demo::kOpen100, {{"0001", "200001", 60.00}, {"0001", "200002", 40.00}});
    Open(Demo::kOpen100);
    TfrmContRateio& s = S();
    const int row60 =
        s.cdsRateioCli->FieldByName(QStringLiteral("CDCLIENTE")).ValueAt(0).toString() == u"200001"
            ? 0
            : 1;
    GoToCell(row60, 2);
    Key(Qt::Key_Delete, Qt::ControlModifier);

    EXPECT_EQ(rec->errors, QStringList{kRateioInv});
    EXPECT_EQ(Calls(kSetRateioCli), 0);
    EXPECT_EQ(Lines(Demo::kOpen100).size(), 2);
    ASSERT_EQ(s.cdsRateioCli->RecordCount(), 1);
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Edit);
    EXPECT_DOUBLE_EQ(s.vrSomaRateioCli, 40.00);
    ASSERT_NE(Grid().SelectedField(), nullptr);
    EXPECT_EQ(Grid().SelectedField()->FieldName, QStringLiteral("VRRATCCCTPAG"));

    rec->Clear();
    TypeValue(QStringLiteral("100,00"), /*enter=*/false);
    Click(s.sbtConfirmar);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(Calls(kSetRateioCli), 1);
    QStringList kinds = ChangeKinds(LastParams(kSetRateioCli));
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("delete"), QStringLiteral("modify")}));
    EXPECT_EQ(Lines(Demo::kOpen100),
              (QList<StoredLine>{{QStringLiteral("0001"), QStringLiteral("200002"), 100.00}}));
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 0);
}

// ---------------------------------------------------------------- dropping changes

// Esc on a line being edited drops it and every line posted since the load.
TEST_F(RateioTest, EscDropsEveryUnsavedChange) {
    Open(Demo::kOpen100);
    TfrmContRateio& s = S();
    Click(s.sbtIncluir);
    FillLine(QStringLiteral("200001"), QStringLiteral("10,00"));
    Key(Qt::Key_Down);
    FillLine(QStringLiteral("200002"), QStringLiteral("20,00"));
    Key(Qt::Key_Down);
    FillLine(QStringLiteral("200004"), QStringLiteral("30,00"));
    ASSERT_EQ(s.cdsRateioCli->ChangeCount(), 3);
    Key(Qt::Key_Down);
    FillLine(QStringLiteral("200005"), QStringLiteral("40,00"), /*enter=*/false);
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();

    Key(Qt::Key_Escape);  // closes the cell editor and cancels the line
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Browse);
    EXPECT_TRUE(s.cdsRateioCli->IsEmpty());
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 0);
    EXPECT_DOUBLE_EQ(s.vrSomaRateioCli, 0.0);
    EXPECT_EQ(Calls(kSetRateioCli), 0);
    EXPECT_TRUE(Lines(Demo::kOpen100).isEmpty());
}

TEST_F(RateioTest, CancelarRestoresTheServerLines) {
    Open(Demo::kApportioned);
    TfrmContRateio& s = S();
    const QList<double> loaded = Values(s.cdsRateioCli);
    GoToCell(1, 2);
    TypeValue(QStringLiteral("1,00"));  // posted locally
    GoToCell(0, 2);
    TypeValue(QStringLiteral("2,00"), /*enter=*/false);  // still in the cell
    ASSERT_EQ(s.cdsRateioCli->State(), TDataSetState::Edit);
    Click(s.sbtCancelar);
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Browse);
    EXPECT_EQ(Values(s.cdsRateioCli), loaded);
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 0);
    EXPECT_DOUBLE_EQ(s.vrSomaRateioCli, Demo::kApportionedValue);
    EXPECT_EQ(Calls(kSetRateioCli), 0);
    EXPECT_TRUE(s.sbtVerificar->isEnabled());
    EXPECT_FALSE(s.sbtCancelar->isEnabled());
}

// ---------------------------------------------------------------- the server refuses

// Another operator saves between this operator's load and save: the server refuses the whole
// delta and the screen shows each change beside the stored line, one row each. Voltar keeps the
// changes unsent; Descartar (confirmed) leaves the stored lines; Recarregar e reaplicar puts
// the changes, as decided row by row, on the fresh lines for Confirmar.
TEST_F(RateioTest, ConflictWithAnotherOperator) {
    struct Case {
        const char* what;
        QStringList clicks;       // buttons of the dialog, in order
        QList<double> shown;      // the lines after the dialog
        int changes;              // unsent changes after the dialog
        QList<double> confirmed;  // stored A and B after Confirmar (empty: not confirmed)
    };
    const QList<Case> cases = {
        {"back, nothing lost", {"btnVoltar"}, {100, 400}, 2, {}},
        {"discard mine", {"btnDescartar"}, {250, 250}, 0, {}},
        {"one mine, one theirs",
         {"btnUsarMinha", "btnManterGravada", "btnReaplicar"},
         {100, 250},
         1,
         {}},
        {"both mine, then confirmed",
         {"btnUsarMinha", "btnUsarMinha", "btnReaplicar"},
         {100, 400},
         2,
         {400, 100}},
    };
    for (const Case& c : cases) {
        SetLines(Demo::kApportioned,
                 {{QStringLiteral("0001"), QString::fromLatin1(Demo::kClientA), 200.00},
                  {QStringLiteral("0001"), QString::fromLatin1(Demo::kClientB), 300.00}});
        Open(Demo::kApportioned);
        TfrmContRateio& s = S();
        const int saves = Calls(kSetRateioCli);
        {
            std::unique_ptr<TNetConnection> other = SecondOperator();
            ASSERT_TRUE(other->Connected()) << other->LastError().toStdString();
            const QVariantList key{QString::fromLatin1(Demo::kApportioned.CDFILIAL),
                                   QString::fromLatin1(Demo::kApportioned.NRLANCTONF),
                                   QString::fromLatin1(Demo::kApportioned.NRSEQVENPAG),
                                   QString::fromLatin1(Demo::kApportioned.NRPARCELAPAG)};
            const QVariantList data =
                CheckResultServ(other->AppServer().Call(kGetRatCtPagar, key), true, 0).toList();
            ASSERT_EQ(data.size(), 2);
            TClientDataSet theirs;
            theirs.SetData(data.at(1));
            ASSERT_EQ(theirs.RecordCount(), 2);
            for (int r = 1; r <= 2; ++r) {
                theirs.SetRecNo(r);
                theirs.Edit();
                theirs.FieldByName(QStringLiteral("VRRATCCCTPAG")).SetAsFloat(250.00);
                theirs.Post();
            }
            CheckResultServ(other->AppServer().Call(kSetRateioCli, QVariantList{theirs.Delta()}),
                            true, 0);
        }

        GoToCell(0, 2);
        TypeValue(QStringLiteral("100,00"));
        GoToCell(1, 2);
        TypeValue(QStringLiteral("400,00"), /*enter=*/false);
        QStringList rows;
        bool reaplicarAntes = true;
        OnModal dialog([&](QWidget* dlg) {
            auto* grid = dlg->findChild<QTableView*>(QStringLiteral("dbgConflito"));
            ASSERT_NE(grid, nullptr);
            for (int r = 0; r < grid->model()->rowCount(); ++r) {
                QStringList cells;
                for (int col = 0; col < grid->model()->columnCount(); ++col)
                    cells << grid->model()->index(r, col).data().toString();
                rows << cells.join(QStringLiteral(" | "));
            }
            reaplicarAntes =
                dlg->findChild<QPushButton*>(QStringLiteral("btnReaplicar"))->isEnabled();
            for (const QString& b : c.clicks) {
                auto* button = dlg->findChild<QPushButton*>(b);
                ASSERT_NE(button, nullptr) << b.toStdString();
                QTest::mouseClick(button, Qt::LeftButton);
            }
        });
        Click(s.sbtConfirmar);
        ASSERT_TRUE(dialog.Fired()) << c.what;
        Reactivate();
        // one row per change, in the grid's order (B, then A): read, mine, stored now, who
        // stored it; nothing decided yet
        ASSERT_EQ(rows.size(), 2) << c.what;
        EXPECT_TRUE(rows[0].contains(u"alteração | 300,00 | 100,00 | 250,00 | RESTRITO em "))
            << rows[0].toStdString();
        EXPECT_TRUE(rows[1].contains(u"alteração | 200,00 | 400,00 | 250,00 | RESTRITO em "))
            << rows[1].toStdString();
        EXPECT_TRUE(rows[0].endsWith(u"a decidir")) << rows[0].toStdString();
        EXPECT_FALSE(reaplicarAntes) << c.what;
        EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
        EXPECT_EQ(Values(s.cdsRateioCli), c.shown) << c.what;
        EXPECT_EQ(s.cdsRateioCli->ChangeCount(), c.changes) << c.what;
        EXPECT_EQ(s.sbtConfirmar->isEnabled(), c.changes > 0) << c.what;
        EXPECT_EQ(Calls(kSetRateioCli) - saves, 2) << c.what;  // theirs and ours
        if (!c.confirmed.isEmpty()) {
            Click(s.sbtConfirmar);
            EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
        }
        const QList<double> stored = c.confirmed.isEmpty() ? QList<double>{250, 250} : c.confirmed;
        EXPECT_EQ(Lines(Demo::kApportioned),
                  (QList<StoredLine>{
                      {QStringLiteral("0001"), QString::fromLatin1(Demo::kClientA), stored[0]},
                      {QStringLiteral("0001"), QString::fromLatin1(Demo::kClientB), stored[1]}}))
            << c.what;
        if (c.changes > 0 && c.confirmed.isEmpty()) Click(s.sbtCancelar);
        CloseControlScreen();
        rec->Clear();
    }
}

// Another operator gives the payable to client A after the clerk's load; the clerk's save
// inserting A too (and B) is a conflict, not a refusal: the clerk's insertion beside the
// stored line, and "Usar a minha" puts the clerk's value on it for Confirmar.
TEST_F(RateioTest, ConflictWithALineInsertedByAnotherOperator) {
    Open(Demo::kOpen100);
    TfrmContRateio& s = S();
    {
        std::unique_ptr<TNetConnection> other = SecondOperator();
        ASSERT_TRUE(other->Connected()) << other->LastError().toStdString();
        const QVariantList key{QString::fromLatin1(Demo::kOpen100.CDFILIAL),
                               QString::fromLatin1(Demo::kOpen100.NRLANCTONF),
                               QString::fromLatin1(Demo::kOpen100.NRSEQVENPAG),
                               QString::fromLatin1(Demo::kOpen100.NRPARCELAPAG)};
        const QVariantList data =
            CheckResultServ(other->AppServer().Call(kGetRatCtPagar, key), true, 0).toList();
        ASSERT_EQ(data.size(), 2);
        TClientDataSet theirs;
        theirs.SetData(data.at(1));
        ASSERT_TRUE(theirs.IsEmpty());
        theirs.Append();
        const char* names[] = {"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG"};
        for (int i = 0; i < 4; ++i)
            theirs.FieldByName(QString::fromLatin1(names[i])).SetValue(key.at(i));
        theirs.FieldByName(QStringLiteral("CDFIRATCTPAG")).SetValue(QStringLiteral("0001"));
        theirs.FieldByName(QStringLiteral("CDCLIENTE"))
            .SetValue(QString::fromLatin1(Demo::kClientA));
        theirs.FieldByName(QStringLiteral("VRRATCCCTPAG")).SetAsFloat(Demo::kOpen100Value);
        theirs.Post();
        CheckResultServ(other->AppServer().Call(kSetRateioCli, QVariantList{theirs.Delta()}), true,
                        0);
    }
    Click(s.sbtIncluir);
    FillLine(QString::fromLatin1(Demo::kClientA), QStringLiteral("60,00"));
    Key(Qt::Key_Down);
    FillLine(QString::fromLatin1(Demo::kClientB), QStringLiteral("40,00"), /*enter=*/false);
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    QStringList rows;
    OnModal dialog([&](QWidget* dlg) {
        auto* grid = dlg->findChild<QTableView*>(QStringLiteral("dbgConflito"));
        ASSERT_NE(grid, nullptr);
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            QStringList cells;
            for (int col = 0; col < grid->model()->columnCount(); ++col)
                cells << grid->model()->index(r, col).data().toString();
            rows << cells.join(QStringLiteral(" | "));
        }
        for (const char* b : {"btnUsarMinha", "btnReaplicar"})
            QTest::mouseClick(dlg->findChild<QPushButton*>(QString::fromLatin1(b)), Qt::LeftButton);
    });
    Click(s.sbtConfirmar);
    ASSERT_TRUE(dialog.Fired());
    Reactivate();
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].contains(u"inclusão |  | 60,00 | 100,00 | RESTRITO em "))
        << rows[0].toStdString();
    EXPECT_TRUE(rows[0].endsWith(u"a decidir")) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].contains(u"inclusão |  | 40,00 | — |  | a minha")) << rows[1].toStdString();
    // the other operator's line is still stored until the clerk confirms
    EXPECT_EQ(Lines(Demo::kOpen100),
              (QList<StoredLine>{{QStringLiteral("0001"), QString::fromLatin1(Demo::kClientA),
                                  Demo::kOpen100Value}}));
    EXPECT_EQ(Values(s.cdsRateioCli), (QList<double>{60, 40}));
    Click(s.sbtConfirmar);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(
        Lines(Demo::kOpen100),
        (QList<StoredLine>{{QStringLiteral("0001"), QString::fromLatin1(Demo::kClientA), 60},
                           {QStringLiteral("0001"), QString::fromLatin1(Demo::kClientB), 40}}));
}

// Refusals the clerk can mend: the screen's own (one client twice on the same branch) and the
// server's (the cost-centre lines changed after the load, the payable paid meanwhile). Nothing
// is stored and the typed lines stay on screen, unsent, for the clerk to mend.
struct RefusalCase {
    const char* name;
    double costCentreAfterLoad;  // 0: unchanged
    bool paidAfterLoad;
    const char* secondClient;
    bool sent;            // whether the server was asked at all
    const char* message;  // start of the message
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}
class MendableRefusal : public RateioTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MendableRefusal, KeepsTheTypedLinesUnsent) {
    const RefusalCase& c = GetParam();
    Open(Demo::kOpen100);
    TfrmContRateio& s = S();
    const QString key = QString::fromLatin1(Demo::kOpen100.NRLANCTONF);
    if (c.costCentreAfterLoad > 0)
        Db().Exec(QStringLiteral("UPDATE RATCTPAGAR SET VRRATCCCTPAG = ? WHERE CDFILIAL = ? AND "
                                 "NRLANCTONF = ?"),
                  {c.costCentreAfterLoad, QString::fromLatin1(Demo::kOpen100.CDFILIAL), key});
    Click(s.sbtIncluir);
    FillLine(QStringLiteral("200001"), QStringLiteral("50,00"));
    Key(Qt::Key_Down);
    FillLine(QString::fromLatin1(c.secondClient), QStringLiteral("50,00"), /*enter=*/false);
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    if (c.paidAfterLoad)
        Db().Exec(QStringLiteral("UPDATE VENCPAGAR SET IDSTATPAG = 'B' WHERE CDFILIAL = ? AND "
                                 "NRLANCTONF = ?"),
                  {QString::fromLatin1(Demo::kOpen100.CDFILIAL), key});
    const int loads = Calls(kGetRatCtPagar);
    Click(s.sbtConfirmar);
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_TRUE(rec->errors.at(0).startsWith(QString::fromUtf8(c.message)))
        << rec->errors.at(0).toStdString();
    EXPECT_EQ(Calls(kSetRateioCli), c.sent ? 1 : 0);
    EXPECT_EQ(Calls(kGetRatCtPagar), loads);
    // the lines as typed, unsent, with their totals; nothing stored
    EXPECT_EQ(Values(s.cdsRateioCli), (QList<double>{50.00, 50.00}));
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 2);
    EXPECT_DOUBLE_EQ(s.vrSomaRateioCli, 100.00);
    EXPECT_TRUE(Lines(Demo::kOpen100).isEmpty());
    EXPECT_TRUE(s.sbtConfirmar->isEnabled());
    EXPECT_TRUE(s.sbtCancelar->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MendableRefusal,
    ::testing::Values(RefusalCase{"CostCentreChanged", 120.00, false, "200002", true,
                                  "A soma dos rateios dos clientes"},
                      RefusalCase{"PaidMeanwhile", 0, true, "200002", true, "A conta 1002/"},
                      RefusalCase{"SameClientTwice", 0, false, "200001", false, "O cliente "}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// The duplicate is named as the clerk sees it: the client's CNPJ and name, the payable as the
// list shows it.
TEST_F(RateioTest, AClientTwiceIsNamedAsShown) {
    Open(Demo::kOpen100);
    TfrmContRateio& s = S();
    Click(s.sbtIncluir);
    FillLine(QStringLiteral("200001"), QStringLiteral("50,00"));
    Key(Qt::Key_Down);
    FillLine(QStringLiteral("200001"), QStringLiteral("50,00"), /*enter=*/false);
    Click(s.sbtConfirmar);
    ASSERT_EQ(rec->errors.size(), 1);
    const QString shown = s.cdsCntPagar->FieldByName(QStringLiteral("DOCUMENTO")).AsString();
    const QString name = s.cdsRateioCli->FieldByName(QStringLiteral("NMRAZSOCCLIE")).AsString();
    EXPECT_EQ(rec->errors.at(0),
              QStringLiteral("O cliente %1 %2 aparece mais de uma vez no rateio da filial 0001 da "
                             "conta %3, parcela 01. Junte os valores numa linha só.")
                  .arg(Masked(QStringLiteral("200001")), name, shown));
    // on the second line, in its client column
    EXPECT_EQ(s.cdsRateioCli->RecNo(), 2);
    EXPECT_EQ(QApplication::focusWidget(), &Grid());
}

// The server goes away after the load: a deletion that would be saved at once is not saved,
// and the screen says so once and keeps it for the clerk to confirm again.
TEST_F(RateioTest, NoConnectionWhenSaving) {
    ASSERT_NO_FATAL_FAILURE(StartOwnServer());
    SetLines(Demo::kOpen100, {{"0001", "200001", 100.00}});
    Open(Demo::kOpen100);
    TfrmContRateio& s = S();
    GoToCell(0, 2);
    own->Stop();
    Key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(rec->errors.size(), 1) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(rec->errors.at(0),
              QStringLiteral("O rateio não foi gravado; as alterações continuam na tela."));
    EXPECT_TRUE(s.cdsRateioCli->IsEmpty());
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 1);
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Browse);
    EXPECT_DOUBLE_EQ(s.vrSomaRateioCli, 0.0);
    EXPECT_EQ(ShowAviWidget(), nullptr);  // the busy animation is gone
    EXPECT_EQ(Lines(Demo::kOpen100).size(), 1);
}

// The server goes away after the load: a line being confirmed stays as typed, since its client
// cannot be checked.
TEST_F(RateioTest, NoConnectionWhenConfirmingALine) {
    ASSERT_NO_FATAL_FAILURE(StartOwnServer());
    SetLines(Demo::kOpen100, {{"0001", "200001", 100.00}});
    Open(Demo::kOpen100);
    TfrmContRateio& s = S();
    GoToCell(0, 2);
    own->Stop();
    TypeValue(QStringLiteral("90,00"), /*enter=*/false);
    Click(s.sbtConfirmar);
    EXPECT_EQ(rec->errors.size(), 1) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Edit);
    EXPECT_DOUBLE_EQ(s.cdsRateioCli->FieldByName(QStringLiteral("VRRATCCCTPAG")).AsFloat(), 90.00);
    EXPECT_EQ(Lines(Demo::kOpen100).size(), 1);
}

// Verificar without a server: the lines and their totals stay as they were, so a new line
// still gets the right default.
TEST_F(RateioTest, FailedReloadKeepsTheLinesAndTheirTotals) {
    ASSERT_NO_FATAL_FAILURE(StartOwnServer());
    SetLines(Demo::kOpen300, {{"0001", "200001", 200.00}});
    Open(Demo::kOpen300);
    TfrmContRateio& s = S();
    own->Stop();
    Click(s.sbtVerificar);
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_EQ(Values(s.cdsRateioCli), QList<double>{200.00});
    EXPECT_DOUBLE_EQ(s.vrSomaRatCtPagar, Demo::kOpen300Value);
    EXPECT_DOUBLE_EQ(s.vrSomaRateioCli, 200.00);
    GoToCell(0, 2);
    Key(Qt::Key_Down);
    EXPECT_DOUBLE_EQ(s.cdsRateioCli->FieldByName(QStringLiteral("VRRATCCCTPAG")).AsFloat(), 100.00);
}

// A new line cancelled while the server is away: its reload fails, and the running total is
// that of the lines left, not one still holding the cancelled line's default (which would make
// the next line's default 0 and refuse it as a complete apportionment).
TEST_F(RateioTest, LineCancelledDuringAFailedReloadLeavesTheTotalOfTheLinesLeft) {
    ASSERT_NO_FATAL_FAILURE(StartOwnServer());
    SetLines(Demo::kOpen300, {{"0001", "200001", 200.00}});
    Open(Demo::kOpen300);
    TfrmContRateio& s = S();
    GoToCell(0, 2);  // the client column's check, while the server still answers
    own->Stop();
    rec->Clear();
    Key(Qt::Key_Down);
    ASSERT_EQ(s.cdsRateioCli->State(), TDataSetState::Insert);
    ASSERT_DOUBLE_EQ(s.vrSomaRateioCli, 300.00);
    Key(Qt::Key_Escape);
    ASSERT_EQ(rec->errors.size(), 1) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(Values(s.cdsRateioCli), QList<double>{200.00});
    EXPECT_DOUBLE_EQ(s.vrSomaRatCtPagar, Demo::kOpen300Value);
    EXPECT_DOUBLE_EQ(s.vrSomaRateioCli, 200.00);
    rec->Clear();
    Key(Qt::Key_Down);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Insert);
    EXPECT_DOUBLE_EQ(s.cdsRateioCli->FieldByName(QStringLiteral("VRRATCCCTPAG")).AsFloat(), 100.00);
}

// A value blanked in its cell is 0,00 for the figures, the sum check and the server alike (the
// server took a blank for "unchanged" and added up the stored value).
TEST_F(RateioTest, ABlankedValueIsZeroEverywhere) {
    SetLines(Demo::kOpen300, {{QStringLiteral("0001"), QString::fromLatin1(Demo::kClientA), 200},
                              {QStringLiteral("0001"), QString::fromLatin1(Demo::kClientB), 100}});
    Open(Demo::kOpen300);
    TfrmContRateio& s = S();
    const int rowA =
        s.cdsRateioCli->FieldByName(QStringLiteral("CDCLIENTE")).ValueAt(0).toString() ==
                QString::fromLatin1(Demo::kClientA)
            ? 0
            : 1;
    GoToCell(rowA, 2);
    TypeValue(QStringLiteral(" "), /*enter=*/false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    Key(Qt::Key_Return);
    GoToCell(1 - rowA, 2);
    TypeValue(QStringLiteral("300"));
    EXPECT_EQ(s.Bancada().edtSomaRateio->text(), QStringLiteral("300,00"));
    EXPECT_EQ(s.Bancada().edtSaldoRateio->text(), QStringLiteral("0,00"));
    EXPECT_EQ(Grid().model()->index(rowA, 2).data().toString(), QStringLiteral("0,00"));
    Click(s.sbtConfirmar);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(
        Lines(Demo::kOpen300),
        (QList<StoredLine>{{QStringLiteral("0001"), QString::fromLatin1(Demo::kClientA), 0},
                           {QStringLiteral("0001"), QString::fromLatin1(Demo::kClientB), 300}}));
}
