// The host framework's components on their own: the data-aware grid, the search dialogs, the
// page control, the focus watch of panels, the mask edit, the busy animation and the event
// dispatch, and the progress window of long work.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCborArray>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "ScreenFixture.h"
#include "core/DataPacket.h"
#include "support/RecordingPresenter.h"
#include "widgets/DBGrid.h"
#include "widgets/Dispatch.h"
#include "widgets/FocusWatch.h"
#include "widgets/Forms.h"
#include "widgets/HostApp.h"
#include "widgets/MaskEdit.h"
#include "widgets/MessageBoxPresenter.h"
#include "widgets/PageControl.h"
#include "widgets/Pesquisar.h"
#include "widgets/Progresso.h"
#include "widgets/ShowAvi.h"

namespace {

// A data set of codes, names and values.
std::unique_ptr<TClientDataSet> MakeSet(int rows) {
    // Field names, types and sizes here must match the packet columns given to the builder below.
    // SetData fills the data set from that packet, so a field added in one place needs its
    // counterpart in the other.
    auto ds = std::make_unique<TClientDataSet>();
    ds->AddField(QStringLiteral("CODIGO"), TFieldType::String, 6).DisplayLabel =
        QStringLiteral("Código");
    ds->AddField(QStringLiteral("NOME"), TFieldType::String, 30).DisplayLabel =
        QStringLiteral("Nome");
    TField& v = ds->AddField(QStringLiteral("VALOR"), TFieldType::Float);
    v.DisplayLabel = QStringLiteral("Valor");
    // Together with the row formula below this fixes the texts tests compare: row 99999 holds
    // 1000.0 + 99999 + 0.5 = 100999.5 and shows as "100.999,50".
    v.DisplayFormat = QStringLiteral("#,##0.00");
    TPacketBuilder b({{QStringLiteral("CODIGO"), TFieldType::String, 6},
                      {QStringLiteral("NOME"), TFieldType::String, 30},
                      {QStringLiteral("VALOR"), TFieldType::Float, 0}});
    const char* names[] = {"alfa", "beta", "gama", "delta", "epsilon"};
    // Row i gets code i + 1, so the codes run from "1" as RecNo does. Past the fifth row the names
    // are made up: row 5 is "nome 6". The first row's value is 1000.5 and each next one is 1
    // higher.
    for (int i = 0; i < rows; ++i)
        b.AddRow({QString::number(i + 1),
                  i < 5 ? S(names[i]) : QStringLiteral("nome %1").arg(i + 1), 1000.0 + i + 0.5});
    ds->SetData(b.Finish());
    return ds;
}

// Gives each test a window of its own and a recorder in place of real message boxes. Grid tests
// call ShowGrid first, then Cell to pick a cell and Key or Type to act on it. These helpers let
// the event loop settle before they return, so a test can check the data set or the grid right
// after them.
class Components : public ::testing::Test {
  protected:
    void SetUp() override {
        rec = std::make_shared<RecordingPresenter>();
        // From here on, questions, errors and infos raised by the widgets land in rec, where a
        // test reads them, and rec->confirmAnswer decides what a question returns.
        SetMessagePresenter(rec);
        window = std::make_unique<QWidget>();
        window->resize(700, 400);
        auto* lay = new QVBoxLayout(window.get());
        before = new QLineEdit(window.get());
        lay->addWidget(before);
    }
    void TearDown() override {
        // The window goes first and takes the grid, its child, with it while src and set still
        // exist. Left to the members' own destruction, which runs in reverse order of declaration,
        // src and set would go before the grid that reads them.
        window.reset();
        SetMessagePresenter(nullptr);
    }
    // A grid over `rows` rows, shown, active and focused on its first cell.
    TDBGrid* ShowGrid(int rows) {
        // The set and its source are held by the fixture because the grid does not own them. A
        // test that calls this more than once deletes the old grid first, since these assignments
        // destroy what that grid was reading.
        set = MakeSet(rows);
        src = std::make_unique<TDataSource>();
        src->SetDataSet(set.get());
        grid = new TDBGrid(window.get());
        window->layout()->addWidget(grid);
        grid->SetDataSource(src.get());
        window->show();
        window->activateWindow();
        // An EXPECT, as an ASSERT cannot be used in a function that returns a value. The wait
        // matters: without an active window QApplication::focusWidget() is null, and Key and Type
        // would have no target.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        grid->setFocus();
        Settle();
        return grid;
    }
    void Cell(int row, const char* field) {
        // The field is looked up by name, so a test does not depend on the column order. The row
        // counts from 0, while the data set's RecNo counts from 1.
        grid->setCurrentIndex(grid->model()->index(row, IndiceCol(grid, S(field))));
        Settle();
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The key goes to the focused widget rather than to the grid, because an open cell editor
        // has the focus and must be the one to see Return, Esc or the arrows.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
        Settle();
    }
    // Each key goes to whatever has the focus then (the cell editor after the first one).
    void Type(const QString& text) {
        // The focus is looked up again for each character, as the first one may open an editor.
        // Keep the text to plain ASCII: toLatin1 turns characters outside Latin-1 into 0.
        for (const QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        Settle();
    }

    std::shared_ptr<RecordingPresenter> rec;
    std::unique_ptr<QWidget> window;
    QLineEdit* before = nullptr;
    // Declared before src, so src, which points at it, is destroyed first.
    std::unique_ptr<TClientDataSet> set;
    std::unique_ptr<TDataSource> src;
    // Owned by the window as a child widget. After a test deletes it, the pointer is stale until
    // the next ShowGrid.
    TDBGrid* grid = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// grid

TEST_F(Components, GridOverALargeDataSetReadsRowsOnDemandAndFollowsTheCursor) {
    ShowGrid(100000);
    EXPECT_EQ(grid->model()->rowCount(), 100000);
    EXPECT_EQ(grid->ColumnCount(), 3) << "without declared columns the visible fields are shown";
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), S("Código"));
    EXPECT_EQ(grid->model()->index(99999, 2).data().toString(), S("100.999,50"));

    // Checks both directions of the link between grid and data set. The grid's rows count from 0
    // and RecNo from 1, so row 99999 is record 100000 and record 500 is row 499.
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(set->RecNo(), 100000) << "the data set follows the grid";
    set->SetRecNo(500);
    Settle();
    EXPECT_EQ(grid->currentIndex().row(), 499) << "the grid follows the data set";
    // Back to the top before the click: the grid has scrolled to record 500, and row 3 must be
    // inside the viewport for its rectangle to be a place the mouse can hit.
    set->First();
    Settle();
    const QRect r = grid->visualRect(grid->model()->index(3, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    Settle();
    EXPECT_EQ(set->RecNo(), 4);
}

// The first typed key opens the cell editor and puts the data set in Edit. Return on the last
// column posts instead of moving on, and the cursor stays on the same record. The text is read
// with a point for thousands and a comma for decimals, so "1.234,5" becomes 1234.5.
TEST_F(Components, GridTypingEditsAndEnterOnTheLastColumnPostsABrazilianNumber) {
    ShowGrid(3);
    Cell(1, "VALOR");
    Type(QStringLiteral("1.234,5"));
    EXPECT_EQ(set->State(), TDataSetState::Edit);
    Key(Qt::Key_Return);
    EXPECT_EQ(set->State(), TDataSetState::Browse);
    EXPECT_DOUBLE_EQ(set->FieldByName(QStringLiteral("VALOR")).AsFloat(), 1234.5);
    EXPECT_EQ(set->RecNo(), 2);
    EXPECT_EQ(set->ChangeCount(), 1);
}

// Esc must undo the edit completely: the old name is back and no change is counted. Moving to
// another row must do the opposite and post what was typed.
TEST_F(Components, GridEscCancelsAndLeavingTheRowPosts) {
    ShowGrid(3);
    Cell(0, "NOME");
    Type(QStringLiteral("zeta"));
    Key(Qt::Key_Escape);
    EXPECT_EQ(set->State(), TDataSetState::Browse);
    EXPECT_EQ(set->FieldByName(QStringLiteral("NOME")).AsString(), S("alfa"));
    EXPECT_EQ(set->ChangeCount(), 0);

    // No new call to Cell: this relies on Esc having left the grid on the same cell with the focus
    // in it.
    Type(QStringLiteral("zeta"));
    Key(Qt::Key_Down);
    EXPECT_EQ(set->State(), TDataSetState::Browse);
    EXPECT_EQ(set->RecNo(), 2);
    // Read by position with ValueAt(0), because the cursor now stands on the second record and
    // AsString would give that one's name.
    EXPECT_EQ(set->FieldByName(QStringLiteral("NOME")).ValueAt(0).toString(), S("zeta"));
}

// Insert opens a new record at the current row, and Down on the last row opens one at the end.
// What happens on leaving it depends on whether something was typed: an untouched record vanishes,
// a touched one is posted.
TEST_F(Components, GridInsertAndAppendKeysAddOnlyTouchedRecords) {
    ShowGrid(3);
    Cell(1, "NOME");
    Key(Qt::Key_Insert);
    EXPECT_EQ(set->State(), TDataSetState::Insert);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    Key(Qt::Key_Down);  // leaving a new record nobody typed into drops it
    EXPECT_EQ(set->State(), TDataSetState::Browse);
    EXPECT_EQ(set->RecordCount(), 3);
    EXPECT_EQ(grid->model()->rowCount(), 3);

    Cell(2, "NOME");
    Key(Qt::Key_Down);  // on the last row: a new record at the end
    // An ASSERT, as without the new record the typing below would change the third one instead.
    ASSERT_EQ(set->State(), TDataSetState::Insert);
    EXPECT_EQ(grid->currentIndex().row(), 3);
    Type(QStringLiteral("novo"));
    Key(Qt::Key_Up);
    EXPECT_EQ(set->State(), TDataSetState::Browse);
    EXPECT_EQ(set->RecordCount(), 4);
    EXPECT_EQ(set->FieldByName(QStringLiteral("NOME")).ValueAt(3).toString(), S("novo"));
}

// Rows that come and go one at a time reach the view as such (no reset), so the current cell
// keeps its column, even through a grid left without rows; the model keeps Qt's contract
// throughout (the tester aborts the test at the first breach).
TEST_F(Components, GridKeepsItsCellThroughInsertsDeletesCancelsAndAReload) {
    ShowGrid(4);
    QAbstractItemModelTester tester(grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    int resets = 0;
    // Counts full resets of the model. A reset would lose the view's current cell, so the row by
    // row steps below must leave this at 0.
    QObject::connect(grid->model(), &QAbstractItemModel::modelReset, grid, [&] { ++resets; });
    auto at = [this] {
        // The current cell as row and field name, so a failure shows which of the two moved.
        return std::pair(grid->currentIndex().row(), grid->SelectedField()->FieldName);
    };
    const QString nome = S("NOME"), valor = S("VALOR");

    // The new record takes row 1 and pushes "beta" down. After it is posted the names run alfa,
    // novo, beta, gama, delta, which the delete further down relies on.
    Cell(1, "NOME");
    Key(Qt::Key_Insert);
    EXPECT_EQ(grid->model()->rowCount(), 5);
    EXPECT_EQ(at(), std::pair(1, nome));
    Type(QStringLiteral("novo"));
    Key(Qt::Key_Return);  // on to the value
    Type(QStringLiteral("7"));
    Key(Qt::Key_Return);  // the last column posts
    EXPECT_EQ(set->State(), TDataSetState::Browse);
    EXPECT_EQ(set->FieldByName(nome).ValueAt(1).toString(), S("novo"));
    EXPECT_EQ(at(), std::pair(1, valor));

    // Row 4 is the last of five, so Down appends row 5. Esc takes that row away again, and the
    // current cell must fall back to row 4, record 5, in the same column.
    Cell(4, "NOME");
    Key(Qt::Key_Down);  // appends
    EXPECT_EQ(at(), std::pair(5, nome));
    Key(Qt::Key_Escape);
    EXPECT_EQ(grid->model()->rowCount(), 5);
    EXPECT_EQ(at(), std::pair(4, nome));
    EXPECT_EQ(set->RecNo(), 5);

    // Set before the deletes, as each Ctrl+Delete asks first. The loop that empties the set below
    // depends on it too: with a No the count would never fall and the loop would not end.
    rec->confirmAnswer = true;
    // Row 2 is "beta" at this point. Once it is deleted "gama" moves up into row 2, which is the
    // name checked below.
    Cell(2, "VALOR");
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(at(), std::pair(2, valor)) << "on the row that took the deleted one's place";
    EXPECT_EQ(set->FieldByName(nome).AsString(), S("gama"));
    EXPECT_EQ(resets, 0);

    while (!set->IsEmpty()) Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid->model()->rowCount(), 0);
    Key(Qt::Key_Insert);
    EXPECT_EQ(at(), std::pair(0, valor)) << "the first row comes in the column left";
    Key(Qt::Key_Escape);
    EXPECT_EQ(resets, 0);

    // The one step here that replaces the whole content, and so the one where a reset is expected.
    // The row goes to the first, but the column must survive.
    set->SetData(MakeSet(3)->Data());  // a new packet: a reset, and still the column
    Settle();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(at(), std::pair(0, valor));
    set->Close();
    EXPECT_EQ(grid->model()->rowCount(), 0);
}

TEST_F(Components, GridCtrlDeleteAsksFirst) {
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        ShowGrid(3);
        // The recorder lives for the whole test, so the first pass's question has to be cleared or
        // the second pass would find two in the list.
        rec->Clear();
        rec->confirmAnswer = answer;
        Cell(1, "NOME");
        Key(Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(rec->questions, QStringList{grid->ConfirmDeleteText});
        EXPECT_EQ(set->RecordCount(), answer ? 2 : 3);
        // The grid goes before the next pass calls ShowGrid, which replaces the data source and
        // data set the grid reads.
        delete grid;
    }
}

TEST_F(Components, GridReadOnlyTakesNoTypedText) {
    for (const bool columnOnly : {false, true}) {
        SCOPED_TRACE(columnOnly);
        ShowGrid(2);
        if (columnOnly) {
            // Declared columns take the place of the automatic ones, so this grid has two. NOME
            // stays at index 1 and is the one that refuses text, while CODIGO remains writable.
            grid->AddColumn(QStringLiteral("CODIGO"));
            grid->AddColumn(QStringLiteral("NOME")).ReadOnly = true;
        } else {
            grid->SetReadOnly(true);
        }
        Cell(0, "NOME");
        Type(QStringLiteral("x"));
        EXPECT_EQ(set->State(), TDataSetState::Browse);
        EXPECT_EQ(set->FieldByName(QStringLiteral("NOME")).ValueAt(0).toString(), S("alfa"));
        // a read-only column still lets the record be inserted; a read-only grid does not
        Key(Qt::Key_Insert);
        // The typed text is refused in both cases, but Insert tells them apart: it works on the
        // record, so a read-only column does not stop it.
        EXPECT_EQ(set->State(), columnOnly ? TDataSetState::Insert : TDataSetState::Browse);
        delete grid;
    }
}

TEST_F(Components, GridColumnExitSeesTheColumnLeftAndAFailureKeepsTheCell) {
    ShowGrid(2);
    QStringList left;
    bool refuse = false;
    // The handler runs while SelectedField still names the column being left, which is what the
    // list records. Throwing from it refuses the move.
    grid->OnColExit = [&](QObject*) {
        left << grid->SelectedField()->FieldName;
        if (refuse) throw EAbort();
    };
    Cell(0, "CODIGO");
    Key(Qt::Key_Right);
    EXPECT_EQ(left, QStringList{S("CODIGO")});
    EXPECT_EQ(grid->SelectedField()->FieldName, S("NOME"));
    Key(Qt::Key_Down);  // same column: no exit
    EXPECT_EQ(left.size(), 1);

    refuse = true;
    Key(Qt::Key_Right);
    // The list grows to two although the move failed: the handler was called for NOME and then
    // threw, and the grid stayed where it was.
    EXPECT_EQ(left.size(), 2);
    EXPECT_EQ(grid->SelectedField()->FieldName, S("NOME")) << "a refused exit keeps the column";
    EXPECT_TRUE(rec->all.isEmpty()) << "an abort shows nothing";
}

TEST_F(Components, GridEllipsisButtonOfTheCurrentCellRunsItsHandler) {
    ShowGrid(2);
    int clicks = 0;
    grid->OnEditButtonClick = [&](QObject*) { ++clicks; };
    // Lower case on purpose: the lookup ignores case, and a field without a column gives -1 rather
    // than an error.
    const int col = IndiceCol(grid, QStringLiteral("nome"));
    ASSERT_EQ(col, 1);
    EXPECT_EQ(IndiceCol(grid, QStringLiteral("NADA")), -1);
    Cell(0, "NOME");
    const QModelIndex idx = grid->model()->index(0, col);
    const QRect cell = grid->visualRect(idx);
    // A point 4 pixels in from the cell's right edge, at mid height, where the button is drawn
    // once the column has one. The same point is clicked before and after the style is set, so the
    // button alone makes the difference.
    const QPoint button(cell.right() - 4, cell.center().y());

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, button);
    EXPECT_EQ(clicks, 0) << "no button while the column has none";
    grid->Column(col).SetButtonStyle(TColumnButtonStyle::Ellipsis);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, button);
    Settle();
    EXPECT_EQ(clicks, 1);
    // Ctrl+Enter is the keyboard route to the same handler, so the count goes from 1 to 2.
    Key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 2);

    // a read-only grid offers it by no route, not even from an editor opened before
    Type(QStringLiteral("x"));
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QAction* fromEditor = editor->findChild<QAction*>(QStringLiteral("actEditButton"));
    ASSERT_NE(fromEditor, nullptr);
    // Made read-only while the editor is still open, so its action already exists and can be
    // triggered directly. The action, the mouse and Ctrl+Enter must each leave the count at 2.
    grid->SetReadOnly(true);
    fromEditor->trigger();
    Settle();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, button);
    Key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 2);
}

// ---------------------------------------------------------------------------------------
// search dialogs

TEST_F(Components, SearchListFiltersAsYouTypeAndPositionsOnTheChoice) {
    set = MakeSet(5);
    TDataSource ds;
    ds.SetDataSet(set.get());
    int shown = -1;
    QString title;
    // Set up before the call, because Pesquisar does not return until its dialog closes. The
    // handler runs while the dialog is up and drives it from inside.
    OnModal pick([&](QWidget* w) {
        title = w->windowTitle();
        auto* filter = w->findChild<QLineEdit*>(QString::fromLatin1(PesquisaNames::Filter));
        auto* list = w->findChild<QTableView*>(QString::fromLatin1(PesquisaNames::Grid));
        ASSERT_TRUE(filter && list);
        QTest::keyClicks(filter, QStringLiteral("LTA"));  // delta, by any visible column
        shown = list->model()->rowCount();
        QTest::keyClick(filter, Qt::Key_Return);
    });
    // The text before the bar is the dialog's title, and the text after it is the message for an
    // empty data set. Typing "LTA" leaves one row, "delta", so case does not matter and the match
    // may fall in the middle of a name.
    EXPECT_TRUE(Pesquisar(&ds, QStringLiteral("Nomes|Não há nomes."), false, true));
    EXPECT_TRUE(pick.Fired());
    EXPECT_EQ(title, S("Nomes"));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(set->FieldByName(QStringLiteral("NOME")).AsString(), S("delta"));

    // Starts from a known record, so that a cancelled dialog can be seen to leave the cursor
    // alone.
    set->First();
    OnModal cancel([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_FALSE(Pesquisar(&ds, QStringLiteral("Nomes|Não há nomes."), false, true));
    EXPECT_EQ(set->RecNo(), 1);

    // With no rows there is no dialog to answer, hence no OnModal here: the call reports the
    // second half of the text as an error and returns false.
    auto empty = MakeSet(0);
    ds.SetDataSet(empty.get());
    EXPECT_FALSE(Pesquisar(&ds, QStringLiteral("Nomes|Não há nomes."), false, true));
    EXPECT_EQ(rec->errors, QStringList{S("Não há nomes.")});
}

TEST_F(Components, FindDialogPositionsOnTheFirstMatchOfTheChosenField) {
    set = MakeSet(5);
    // Starting on the last record, "epsilon", shows that the search is not limited to records
    // after the cursor: "gama" is the third of five.
    set->Last();
    OnModal find([](QWidget* w) {
        auto* field = w->findChild<QComboBox*>(QString::fromLatin1(PesquisaNames::FindField));
        auto* text = w->findChild<QLineEdit*>(QString::fromLatin1(PesquisaNames::FindText));
        ASSERT_TRUE(field && text);
        field->setCurrentIndex(1);  // Nome
        QTest::keyClicks(text, QStringLiteral("MA"));
        QTest::keyClick(text, Qt::Key_Return);
    });
    EXPECT_TRUE(Procura(set.get()));
    EXPECT_EQ(set->FieldByName(QStringLiteral("NOME")).AsString(), S("gama"));

    OnModal miss([](QWidget* w) {
        auto* text = w->findChild<QLineEdit*>(QString::fromLatin1(PesquisaNames::FindText));
        QTest::keyClicks(text, QStringLiteral("inexistente"));
        QTest::keyClick(text, Qt::Key_Return);
    });
    EXPECT_FALSE(Procura(set.get()));
    // A search without a match is reported as information rather than as an error, and the cursor
    // stays on the record found before.
    EXPECT_EQ(rec->infos, QStringList{S("Registro não encontrado.")});
    EXPECT_EQ(set->FieldByName(QStringLiteral("NOME")).AsString(), S("gama"));
}

// ---------------------------------------------------------------------------------------
// page control, focus watch, mask edit

TEST_F(Components, PageChangeHandlerRunsForTheUserOnly) {
    auto* pgc = new TPageControl98(window.get());
    window->layout()->addWidget(pgc);
    auto* a = new TTabSheet(QStringLiteral("A"));
    auto* b = new TTabSheet(QStringLiteral("B"));
    pgc->AddPage(a);
    pgc->AddPage(b);
    int changes = 0;
    pgc->OnChange = [&](QObject*) { ++changes; };
    window->show();
    // Changes made by code go to B and back to A. Ending on A matters, since the click on the
    // second tab below must be a real change of page.
    pgc->SetActivePage(b);
    pgc->SetActivePage(a);
    EXPECT_EQ(changes, 0);
    QTest::mouseClick(pgc->tabBar(), Qt::LeftButton, {}, pgc->tabBar()->tabRect(1).center());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pgc->ActivePage(), b);
}

// The watch reports when the focus enters or leaves the panel as a whole. Moves between its edits,
// a dialog that borrows the focus and the form's reactivation must not count as either.
TEST_F(Components, PanelEnterAndExitFollowTheFocusWithinTheForm) {
    TForm form;
    auto* lay = new QVBoxLayout(&form);
    auto* panel = new QFrame(&form);
    auto* inside = new QLineEdit(panel);
    auto* inside2 = new QLineEdit(panel);
    auto* panLay = new QVBoxLayout(panel);
    panLay->addWidget(inside);
    panLay->addWidget(inside2);
    auto* outside = new QLineEdit(&form);
    lay->addWidget(panel);
    lay->addWidget(outside);
    auto* watch = new TFocusWatch(panel);
    int enters = 0, exits = 0;
    bool refocus = false;
    watch->OnEnter = [&](QObject*) { ++enters; };
    watch->OnExit = [&](QObject*) {
        ++exits;
        if (refocus) inside->setFocus();
    };
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    outside->setFocus();
    Settle();
    // Showing the form and setting the first focus may already have run the handlers, so the
    // checks below compare with these starting counts.
    const int e0 = enters, x0 = exits;

    QTest::mouseClick(inside, Qt::LeftButton);
    Settle();
    EXPECT_EQ(enters - e0, 1);
    QTest::keyClick(inside, Qt::Key_Tab);  // to the other edit of the panel
    Settle();
    EXPECT_EQ(exits - x0, 0);

    // a dialog in between is no move out of the panel
    OnModal close([](QWidget* w) { w->close(); });
    QDialog dlg(&form);
    // Gives the dialog a control that can take the focus, so the focus really leaves the form
    // while it is open.
    auto* dlgEdit = new QLineEdit(&dlg);
    (void)dlgEdit;
    dlg.exec();
    Settle();
    form.activateWindow();  // the window system would give the form its activation back
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Settle();
    EXPECT_EQ(enters - e0, 1);
    EXPECT_EQ(exits - x0, 0);

    QTest::mouseClick(outside, Qt::LeftButton);
    Settle();
    EXPECT_EQ(exits - x0, 1);

    // an exit handler that puts the focus back does not enter again
    QTest::mouseClick(inside, Qt::LeftButton);
    Settle();
    refocus = true;
    QTest::mouseClick(outside, Qt::LeftButton);
    Settle();
    EXPECT_EQ(exits - x0, 2);
    // Two enters so far, from the two clicks on the inner edit. The exit handler puts the focus
    // back inside, and that return must not make a third.
    EXPECT_EQ(enters - e0, 2);
    EXPECT_EQ(QApplication::focusWidget(), inside);

    // An enter handler that asks (a message box) and, answered No, puts the focus back outside
    // while the form is not yet active again: the activation that then hands that focus on is
    // no exit (it ran the company panel's exit, which opened the filter dialog).
    refocus = false;
    outside->setFocus();
    Settle();
    watch->OnEnter = [&](QObject*) {
        ++enters;
        OnModal answer([](QWidget* w) { w->close(); });
        QDialog box(&form);
        box.exec();
        outside->setFocus(Qt::OtherFocusReason);
    };
    // Taken after the focus was put outside, as that move is itself an exit of the panel and must
    // not be counted below.
    const int e1 = enters, x1 = exits;
    QTest::mouseClick(inside, Qt::LeftButton);
    Settle();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Settle();
    EXPECT_EQ(enters - e1, 1);
    EXPECT_EQ(exits - x1, 0);
    EXPECT_EQ(QApplication::focusWidget(), outside);
}

// A refused value closes the cell's editor while its message is in front; once the box is
// gone the focus goes back to the nearest container of that editor that takes it (the grid),
// not to the window's first control (the company field). The busy animation is not left
// behind the box.
TEST_F(Components, MessageBoxGivesTheFocusBackToTheControlItIsAbout) {
    // a panel of its own: the window has its layout already
    auto* panel = new QWidget(window.get());
    // Placed by hand because it is not added to the window's layout, which would otherwise size
    // it.
    panel->setGeometry(0, 0, 300, 200);
    auto* lay = new QVBoxLayout(panel);
    auto* first = new QLineEdit(panel);
    auto* grid = new QFrame(panel);
    // A plain frame refuses the focus by default. With this policy it can stand in for the grid as
    // the nearest container that takes it.
    grid->setFocusPolicy(Qt::StrongFocus);
    auto* editor = new QLineEdit(grid);
    lay->addWidget(first);
    lay->addWidget(grid);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    editor->setFocus();
    Settle();
    ActiveShowAvi(window.get(), 1, S("Atualizando Rateio..."));
    // Starts as true so that the check fails if the handler never runs.
    bool aviBehind = true;
    OnModal answer([&](QWidget* box) {
        aviBehind = ShowAviWidget() != nullptr;
        // Does what the grid does with a refused value: the control that had the focus is gone
        // before the box closes, so the presenter cannot simply hand the focus back to it.
        delete editor;
        box->close();
    });
    // The real presenter is called directly here; the recorder installed by the fixture opens no
    // box and would not touch the focus.
    TMessageBoxPresenter().ShowError(S("\"abc\" não é um valor numérico válido."));
    EXPECT_TRUE(answer.Fired());
    EXPECT_FALSE(aviBehind);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), grid);
}

TEST_F(Components, MaskEditTakesDigitsOnlyAndEveryAssignmentRunsItsChange) {
    TMaskEdit e(window.get());
    e.SetEditMask(QStringLiteral("99;0; "));
    int changes = 0;
    e.OnChange = [&](QObject*) { ++changes; };
    window->show();
    e.setFocus();
    // Of the six keys two are kept: the letters are refused, and "3" finds the two places of the
    // mask taken. Refused keys run no change handler, so the count is 2.
    QTest::keyClicks(&e, QStringLiteral("a1b2c3"));
    EXPECT_EQ(e.Text(), QStringLiteral("12"));
    EXPECT_EQ(changes, 2);
    e.SetText(QStringLiteral("12"));
    EXPECT_EQ(changes, 3) << "assigning the same text still runs the change handler";
}

// ---------------------------------------------------------------------------------------
// busy animation and dispatch

TEST_F(Components, BusyAnimationCoversTheFormAndPaintsDuringANestedLoop) {
    window->show();
    ActiveShowAvi(window.get(), 1, S("Atualizando Rateio..."));
    QWidget* avi = ShowAviWidget();
    ASSERT_NE(avi, nullptr);
    EXPECT_EQ(avi->parentWidget(), window.get());
    EXPECT_EQ(avi->geometry(), window->rect());
    EXPECT_TRUE(avi->isVisible());

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            // Returning false lets each paint go on to the widget; the filter counts without
            // getting in the way.
            return false;
        }
    } counter;
    avi->installEventFilter(&counter);
    QEventLoop loop;  // as a server call waits
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    // Timers and paints still run in this loop while keys and clicks are held back. One paint
    // could be just the first drawing of the cover, so at least two within the 400 ms are asked
    // for.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    EXPECT_GE(counter.paints, 2) << "the spinner keeps moving";
    DeactiveShowAvi();
    EXPECT_EQ(ShowAviWidget(), nullptr);
}

TEST_F(Components, HandlersNeverLetAnExceptionReachTheEventLoop) {
    auto* button = new QPushButton(QStringLiteral("ok"), window.get());
    int mode = 0;
    // Bind wraps the handler so that what it throws ends there: an ordinary exception becomes an
    // error message with its text, and EAbort ends the action without one.
    Bind(button, &QPushButton::clicked, window.get(), [&] {
        if (mode == 0) throw std::runtime_error("Falha ao gravar.");
        throw EAbort();
    });
    window->show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(rec->errors, QStringList{S("Falha ao gravar.")});
    mode = 1;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(rec->errors.size(), 1) << "the silent abort shows nothing more";
}

// The progress window of work in steps: it counts what it is told, shows itself only after
// half a second, and Esc (as Cancelar) stops the work, after which the count no longer moves.
TEST_F(Components, ProgressWindowOfStepsShowsLateCountsAndStopsOnEsc) {
    // Both numbers in the text get a point for thousands: 1200 and 25000 show as "1.200" and
    // "25.000".
    TProgresso p(nullptr, QStringLiteral("Lendo as contas marcadas..."),
                 QStringLiteral("Lidas %1 de %2 contas marcadas"));
    auto* count = p.findChild<QLabel*>(QStringLiteral("lblContagem"));
    ASSERT_NE(count, nullptr);
    p.Step(1200, 25000);
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(count->text(), QStringLiteral("Lidas 1.200 de 25.000 contas marcadas"));
    // Started after the window object was built, so it may read a little less than the window's
    // own wait. The 50 ms taken off below allow for that. The loop gives up after 5 seconds, and
    // the visibility check then fails instead of the test hanging.
    QElapsedTimer t;
    t.start();
    while (!p.isVisible() && t.elapsed() < 5000) p.Step(1201, 25000);
    EXPECT_GE(t.elapsed(), TProgresso::kShowAfterMs - 50);
    ASSERT_TRUE(p.isVisible());
    EXPECT_FALSE(p.Cancelled());
    QTest::keyClick(&p, Qt::Key_Escape);
    EXPECT_TRUE(p.Cancelled());
    EXPECT_FALSE(p.findChild<QPushButton*>(QStringLiteral("btnCancelar"))->isEnabled());
    // Work may report one more step before it notices the cancel. That late step must not put a
    // count over "Cancelando...".
    p.Step(1300, 25000);
    EXPECT_EQ(count->text(), QStringLiteral("Cancelando..."));
}
