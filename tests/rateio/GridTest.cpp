// The client grid's keys, as users of the class library's data-aware grid know them.
#include <QApplication>
#include <QTest>

#include "RateioFixture.h"
#include "control/TfrmContRateio.h"
#include "widgets/DBGrid.h"

namespace {

double Value(TDataSet* ds) {
    return ds->FieldByName(QStringLiteral("VRRATCCCTPAG")).AsFloat();
}

}  // namespace

// Typing starts editing; Enter moves along the line and posts on its last column; leaving the
// row posts too. Nothing reaches the server before Confirmar.
TEST_F(RateioTest, TypingEditsAndEnterOrLeavingTheRowPosts) {
    Open(Demo::kApportioned);
    TfrmContRateio& s = S();
    TClientDataSet* cds = s.cdsRateioCli;
    const double first = cds->FieldByName(QStringLiteral("VRRATCCCTPAG")).ValueAt(0).toDouble();

    GoToCell(0, 1);
    Key(Qt::Key_Return);  // not the last column: on to the next one, nothing posted
    EXPECT_EQ(Grid().currentIndex().column(), 2);
    EXPECT_EQ(cds->State(), TDataSetState::Browse);

    TypeValue(QStringLiteral("1.234,56"), /*enter=*/false);
    EXPECT_EQ(cds->State(), TDataSetState::Edit);
    Key(Qt::Key_Return);  // last column: posted
    EXPECT_EQ(cds->State(), TDataSetState::Browse);
    EXPECT_DOUBLE_EQ(cds->FieldByName(QStringLiteral("VRRATCCCTPAG")).ValueAt(0).toDouble(),
                     1234.56);
    EXPECT_EQ(cds->ChangeCount(), 1);
    EXPECT_DOUBLE_EQ(s.vrSomaRateioCli, Demo::kApportionedValue - first + 1234.56);

    GoToCell(1, 2);
    TypeValue(QStringLiteral("7,5"), /*enter=*/false);
    GoToCell(0, 2);  // leaving the row
    EXPECT_EQ(cds->State(), TDataSetState::Browse);
    EXPECT_EQ(cds->ChangeCount(), 2);
    EXPECT_DOUBLE_EQ(cds->FieldByName(QStringLiteral("VRRATCCCTPAG")).ValueAt(1).toDouble(), 7.5);
    EXPECT_EQ(cds->RecNo(), 1);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    EXPECT_EQ(Calls(QStringLiteral("SetRateioCli")), 0);
}

TEST_F(RateioTest, TextThatIsNoNumberKeepsTheLineInEditing) {
    Open(Demo::kApportioned);
    TClientDataSet* cds = S().cdsRateioCli;
    GoToCell(0, 2);
    const double before = Value(cds);
    TypeValue(QStringLiteral("12,3,4"));
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_TRUE(rec->errors.at(0).contains(QStringLiteral("não é um valor numérico válido")))
        << rec->errors.at(0).toStdString();
    EXPECT_DOUBLE_EQ(Value(cds), before);
    EXPECT_EQ(cds->ChangeCount(), 0);
}

// Insert adds a line at the cursor, Down on the last line appends one; a second Down on a new
// line nobody touched adds nothing.
TEST_F(RateioTest, InsertAndDownAddLines) {
    Open(Demo::kApportioned);
    TClientDataSet* cds = S().cdsRateioCli;
    // the apportionment is complete: each new line is refused, and stays until it is left
    GoToCell(0, 2);
    Key(Qt::Key_Insert);
    EXPECT_EQ(cds->State(), TDataSetState::Insert);
    EXPECT_EQ(cds->CurrentRow(), 0);
    EXPECT_EQ(cds->DisplayRowCount(), 3);
    Key(Qt::Key_Escape);
    EXPECT_EQ(cds->State(), TDataSetState::Browse);
    EXPECT_EQ(cds->DisplayRowCount(), 2);

    GoToCell(1, 2);
    Key(Qt::Key_Down);
    EXPECT_EQ(cds->State(), TDataSetState::Insert);
    EXPECT_EQ(cds->CurrentRow(), 2);
    Key(Qt::Key_Down);
    EXPECT_EQ(cds->DisplayRowCount(), 3);
    EXPECT_EQ(Grid().currentIndex().row(), 2);
}

TEST_F(RateioTest, CtrlDeleteAsksFirst) {
    Open(Demo::kApportioned);
    TClientDataSet* cds = S().cdsRateioCli;
    rec->confirmAnswer = false;
    GoToCell(0, 2);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(rec->questions.size(), 1);
    EXPECT_EQ(cds->RecordCount(), 2);
    EXPECT_EQ(cds->ChangeCount(), 0);
    Key(Qt::Key_Delete);  // without Ctrl: not a deletion
    EXPECT_EQ(rec->questions.size(), 1);
    EXPECT_EQ(cds->RecordCount(), 2);
    EXPECT_EQ(Calls(QStringLiteral("SetRateioCli")), 0);
}
