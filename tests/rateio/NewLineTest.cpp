// A new client line: its default value (the current cost-centre line minus the client total)
// and the refusal when the apportionment is already complete.
#include <QTest>

#include "RateioFixture.h"
#include "control/TfrmContRateio.h"
#include "widgets/DBGrid.h"

namespace {

const QString kRateioInv =
    QStringLiteral("A soma dos rateios deve ser igual ao valor atual da conta.");

struct NewLineCase {
    const char* name;
    Demo::TPayableKey payable;
    QList<StoredLine> lines;  // the installment's client lines before the screen opens
    int costCentreRow;        // current line of the cost-centre grid
    double expectedDefault;
    bool refused;
};

void PrintTo(const NewLineCase& c, std::ostream* os) {
    *os << c.name;
}

class NewLine : public RateioTest, public ::testing::WithParamInterface<NewLineCase> {};

}  // namespace

TEST_P(NewLine, DefaultsToWhatTheCostCentreLineStillLacks) {
    const NewLineCase& c = GetParam();
    if (!c.lines.isEmpty()) SetLines(c.payable, c.lines);
    Open(c.payable);
    TfrmContRateio& s = S();
    if (c.costCentreRow > 0) {
        TDBGrid* cc = s.dbgRateio;
        const QRect r = cc->visualRect(cc->model()->index(c.costCentreRow, 1));
        QTest::mouseClick(cc->viewport(), Qt::LeftButton, {}, r.center());
        Settle();
        ASSERT_EQ(s.cdsRatCtPagar->RecNo(), c.costCentreRow + 1);
    }
    const int before = s.cdsRateioCli->RecordCount();
    if (before == 0) {
        Click(s.sbtIncluir);  // the command is there only for an empty apportionment
    } else {
        GoToCell(before - 1, 2);
        Key(Qt::Key_Down);  // Down on the last line appends one
    }

    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Insert);
    EXPECT_DOUBLE_EQ(s.cdsRateioCli->FieldByName(QStringLiteral("VRRATCCCTPAG")).AsFloat(),
                     c.expectedDefault);
    if (c.refused) {
        EXPECT_EQ(rec->errors, QStringList{kRateioInv});
        ASSERT_NE(Grid().SelectedField(), nullptr);
        EXPECT_EQ(Grid().SelectedField()->FieldName, QStringLiteral("VRRATCCCTPAG"));
        EXPECT_TRUE(Grid().hasFocus());
    } else {
        EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    }
    // nothing of this reaches the server before a confirmation
    EXPECT_EQ(Calls(QStringLiteral("SetRateioCli")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewLine,
    ::testing::Values(
        NewLineCase{"EmptyOneCostCentreLine", Demo::kOpen300, {}, 0, 300.00, false},
        NewLineCase{
            "AfterLinesOf200", Demo::kOpen300, {{"0001", "200001", 200.00}}, 0, 100.00, false},
        // the demo's 200.00 + 300.00 of 500.00
        NewLineCase{"AlreadyComplete", Demo::kApportioned, {}, 0, 0.00, true},
        NewLineCase{"TwoCostCentresFirstCurrent", Demo::kTwoLines, {}, 0, 100.00, false},
        NewLineCase{"TwoCostCentresSecondCurrent", Demo::kTwoLines, {}, 1, 200.00, false},
        // complete against the total (300.00), not against the current line: accepted
        NewLineCase{"TwoCostCentresComplete",
                    Demo::kTwoLines,
                    {{"0001", "200001", 100.00}, {"0002", "200003", 200.00}},
                    0,
                    -200.00,
                    false},
        // a zero default is refused only when the client lines match the whole total
        NewLineCase{"ZeroDefaultBelowTheTotal",
                    Demo::kTwoLines,
                    {{"0001", "200001", 100.00}},
                    0,
                    0.00,
                    false}),
    [](const ::testing::TestParamInfo<NewLineCase>& i) { return std::string(i.param.name); });

// The refused line stays, unchanged, until the user leaves it: that cancels it and reloads the
// server's lines.
TEST_F(RateioTest, RefusedNewLineIsDroppedWhenLeft) {
    Open(Demo::kApportioned);
    TfrmContRateio& s = S();
    GoToCell(1, 2);
    Key(Qt::Key_Down);
    ASSERT_EQ(rec->errors, QStringList{kRateioInv});
    const int loads = Calls(QStringLiteral("GetRatCtPagar"));
    GoToCell(0, 2);
    EXPECT_EQ(s.cdsRateioCli->State(), TDataSetState::Browse);
    EXPECT_EQ(s.cdsRateioCli->RecordCount(), 2);
    EXPECT_EQ(s.cdsRateioCli->ChangeCount(), 0);
    EXPECT_EQ(Calls(QStringLiteral("GetRatCtPagar")), loads + 1);
    EXPECT_DOUBLE_EQ(s.vrSomaRateioCli, 500.00);
}
