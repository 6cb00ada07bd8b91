// The pages and the apportionment of the current payable: the detail page's load and totals,
// the page menu items, editing a client line, and a server that is gone.
#include <QApplication>
#include <QTest>

#include "ScreenFixture.h"
#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "control/bancada/TBancadaRateio.h"
#include "schema/DemoData.h"

// Checks what the detail page loads for the current payable and how the screen behaves around that
// load. IniProc with an external filter puts a payable into the list; choosing tshFormulario then
// calls GetRatCtPagar with its key and fills the cost and client lines with their totals. The list
// must therefore be loaded before the page is chosen. DetailCase pairs a payable with its expected
// results for the parameterized test, the ControlScreen tests cover the empty list, the menu items
// and line editing, and ServerDown uses a backend of its own that a test can stop.
struct DetailCase {
    const char* name;
    const char* supplier;
    const char* document;
    // The four parts of this key are the arguments the server call is expected to carry.
    Demo::TPayableKey key;
    int costLines;
    double costTotal;
    int clientLines;
    double clientTotal;
    // Whether inserting a client line is expected to be enabled: false where the clients already
    // hold 500 of 500, true where they hold 0 of 300.
    bool incluir;
};

// GoogleTest finds this function through the argument's type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const DetailCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter, since ScreenTest already brings the test base class;
// TestWithParam would bring a second one.
class DetailPage : public ScreenTest, public ::testing::WithParamInterface<DetailCase> {};

TEST_P(DetailPage, LoadsTheLinesOfTheCurrentPayableWithTheirTotals) {
    const DetailCase c = GetParam();
    ASSERT_NO_THROW(IniProc(External(c.supplier, c.document, QDate::currentDate())));
    Settle();
    TfrmContRateio& f = Screen();
    // The checks below speak of the current payable, so the filter must have listed exactly one.
    // Recorded errors are printed to explain an empty list.
    ASSERT_EQ(f.cdsCntPagar->RecordCount(), 1) << rec->errors.join(u'|').toStdString();

    ClickTab(f.tshFormulario);
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'|').toStdString();
    // last() takes the most recent call, so calls made earlier on the same backend do not matter.
    const QJsonArray sent = Backend().Calls(QStringLiteral("GetRatCtPagar")).last();
    EXPECT_EQ(sent, (QJsonArray{c.key.CDFILIAL, c.key.NRLANCTONF, c.key.NRSEQVENPAG,
                                c.key.NRPARCELAPAG}));
    EXPECT_EQ(f.cdsRatCtPagar->RecordCount(), c.costLines);
    EXPECT_EQ(f.cdsRateioCli->RecordCount(), c.clientLines);
    EXPECT_EQ(f.cdsRateioEspelho->RecordCount(), c.clientLines);
    EXPECT_DOUBLE_EQ(f.vrSomaRatCtPagar, c.costTotal);
    EXPECT_DOUBLE_EQ(f.vrSomaRateioCli, c.clientTotal);
    EXPECT_TRUE(f.boRateioCarregado);
    // The grids show exactly the lines of their datasets, with no extra row.
    EXPECT_EQ(f.dbgRateio->model()->rowCount(), c.costLines);
    EXPECT_EQ(f.dbgDetaRat->model()->rowCount(), c.clientLines);
    // Without client lines there is no first row to stand on, so the position is checked only when
    // some exist.
    if (c.clientLines > 0) {
        EXPECT_EQ(f.cdsRateioCli->RecNo(), 1) << "the client grid stands on its first line";
        EXPECT_EQ(f.dbgDetaRat->currentIndex().row(), 0);
    }
    EXPECT_TRUE(f.mnuFormulario->isChecked());
    EXPECT_FALSE(f.mnuFolhaDados->isChecked());
    EXPECT_EQ(Enabled(f, f.sbtIncluir), c.incluir);
    // Changing and deleting need an existing client line; confirming, below, needs an edit in
    // progress.
    EXPECT_EQ(Enabled(f, f.sbtAlterar), c.clientLines > 0);
    EXPECT_EQ(Enabled(f, f.sbtExcluir), c.clientLines > 0);
    EXPECT_FALSE(Enabled(f, f.sbtConfirmar));
    EXPECT_TRUE(Enabled(f, f.sbtProcurar));
    // the header edits show the payable
    EXPECT_EQ(f.dbeNrNotaFisc->text(), S(c.document));
}

// The first case splits one cost line of 500 between two clients, the second has two cost lines
// adding up to 300 and no client. The lambda makes the case name part of the test name, so names
// must be unique and free of spaces.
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
    // The handler has to exist before the panel is left, because a modal dialog holds up the code
    // that opens it.
    OnModal closeDialog([](QWidget* w) { w->close(); });
    TabOutOfPanel();  // the filter dialog opens; closed, the list stays closed
    ASSERT_TRUE(closeDialog.Fired());
    ClickTab(f.tshFormulario);
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'|').toStdString();
    // With no current payable the call is still made, with an empty string for each part of the
    // key.
    EXPECT_EQ(Backend().Calls(QStringLiteral("GetRatCtPagar")).last(),
              (QJsonArray{"", "", "", ""}));
    // A load that returns no lines still counts as loaded, unlike a failed one.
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
    // Switching the page in code must not have moved the focus, or the menu item below would act.
    ASSERT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
    f.mnuFolhaDados->trigger();
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFormulario);

    // elsewhere it selects the list page and checks its item
    const int calls = static_cast<int>(Backend().Calls(QStringLiteral("GetRatCtPagar")).size());
    f.mnuFormulario->trigger();  // already active: nothing, no server call
    EXPECT_EQ(Backend().Calls(QStringLiteral("GetRatCtPagar")).size(), calls);
    OnModal closeDialog([](QWidget* w) { w->close(); });
    // Moves the focus out of the company field, which frees the list page item to work.
    TabOutOfPanel();
    f.mnuFolhaDados->trigger();
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFolhaDados);
    EXPECT_TRUE(f.mnuFolhaDados->isChecked());
    EXPECT_FALSE(f.mnuFormulario->isChecked());
    f.mnuFormulario->trigger();
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFormulario);
    EXPECT_TRUE(f.mnuFormulario->isChecked());
    // Only the change from the list page to the detail page calls the server, so the count rises
    // by exactly one.
    EXPECT_EQ(Backend().Calls(QStringLiteral("GetRatCtPagar")).size(), calls + 1);
}

TEST_F(ControlScreen, EditingAClientLineLeavesOnlyConfirmAndCancelAndTheClientButton) {
    ASSERT_NO_THROW(IniProc(External("100005", "1004", QDate::currentDate())));
    Settle();
    TfrmContRateio& f = Screen();
    ClickTab(f.tshFormulario);
    ASSERT_EQ(f.cdsRateioCli->RecordCount(), 2);
    const int clientCol = IndiceCol(f.dbgDetaRat, QStringLiteral("NRINSJURCLIE"));
    // The client column has its button only while a line is being edited: None here, Ellipsis
    // after typing, None again after Esc.
    EXPECT_EQ(f.dbgDetaRat->Column(clientCol).ButtonStyle(), TColumnButtonStyle::None);

    // typing into the value cell starts editing the line
    f.dbgDetaRat->setFocus(Qt::MouseFocusReason);
    f.dbgDetaRat->SetSelectedField(QStringLiteral("VRRATCCCTPAG"));
    // A single character is enough to put the dataset into the Edit state.
    QTest::keyClicks(f.dbgDetaRat, QStringLiteral("1"));
    Settle();
    ASSERT_EQ(f.cdsRateioCli->State(), TDataSetState::Edit);
    EXPECT_TRUE(Enabled(f, f.sbtConfirmar));
    EXPECT_TRUE(Enabled(f, f.sbtCancelar));
    for (TButtonFlat* b :
         {f.sbtIncluir, f.sbtAlterar, f.sbtExcluir, f.sbtProcurar, f.sbtVerificar, f.sbtFiltro})
        EXPECT_FALSE(Enabled(f, b)) << b->objectName().toStdString();
    EXPECT_EQ(f.dbgDetaRat->Column(clientCol).ButtonStyle(), TColumnButtonStyle::Ellipsis);

    // Esc cancels the line: browsing again
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    Settle();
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
    // The click below must leave the panel, so the focus has to be inside it at this point.
    ASSERT_EQ(QApplication::focusWidget(), f.medCdEmpresa);
    TDBGrid* g = f.dbgDetaRat;
    // Makes the client column current without moving the focus, so that the click on another
    // column leaves it and triggers the check.
    g->SetSelectedField(QStringLiteral("NRINSJURCLIE"));
    // Both counts are taken just before the click, because the launch has already made server
    // calls.
    const auto clientCalls = Backend().Calls(QStringLiteral("GetCliente")).size();
    const auto listCalls = Backend().Calls(QStringLiteral("GetContaPagar")).size();
    rec->Clear();

    // Row 1 is the second client line. visualRect answers in viewport coordinates, which is why
    // the click goes to the viewport and not to the grid.
    const QRect cell =
        g->visualRect(g->model()->index(1, IndiceCol(g, QStringLiteral("VRRATCCCTPAG"))));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    // The listing starts only after the client check has returned, so both must have finished
    // before the calls are counted.
    Settle(300);

    EXPECT_TRUE(rec->all.isEmpty()) << rec->all.join(u'|').toStdString();
    // One more call of each kind means that neither was dropped nor made twice.
    EXPECT_EQ(Backend().Calls(QStringLiteral("GetCliente")).size(), clientCalls + 1);
    EXPECT_EQ(Backend().Calls(QStringLiteral("GetContaPagar")).size(), listCalls + 1);
    EXPECT_FALSE(f.cdsCntPagar->IsEmpty()) << "the hidden filter listed the payable again";
    EXPECT_TRUE(f.sbtFiltro->isEnabled());
}

// Gives each test a backend of its own, so stopping its server does not touch the one other tests
// use.
class ServerDown : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        own_ = std::make_unique<DemoBackend>();
        // Comes after the base set-up and before the test launches the screen, so the launch
        // already works with this backend.
        UseBackend(*own_);
    }
    void TearDown() override {
        // The base class cleans up first, while the backend it was using still exists; only then
        // is the backend destroyed.
        ScreenTest::TearDown();
        own_.reset();
    }
    std::unique_ptr<DemoBackend> own_;
};

TEST_F(ServerDown, OpeningTheDetailPageShowsOneClearMessageAndTheScreenStaysUsable) {
    IniProc(QVariant());
    Settle();
    TfrmContRateio& f = Screen();
    // The server is stopped only after a normal launch, so the failure falls on the detail page's
    // load. Stop returns 0 on success.
    ASSERT_EQ(own_->server->Stop(), 0);
    rec->Clear();

    ClickTab(f.tshFormulario);
    ASSERT_EQ(rec->errors.size(), 1) << rec->errors.join(u'|').toStdString();
    EXPECT_TRUE(rec->errors[0].contains(QString::number(own_->server->Port())))
        << "the message names the server: " << rec->errors[0].toStdString();
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFormulario);
    // The page changes although its load failed, but it is not marked as loaded and the dataset
    // stays closed.
    EXPECT_FALSE(f.boRateioCarregado);
    EXPECT_FALSE(f.cdsRatCtPagar->Active()) << rec->errors[0].toStdString();
    EXPECT_DOUBLE_EQ(f.vrSomaRatCtPagar, 0.0);

    // still usable: pages, the company field and another attempt (one message again)
    ClickTab(f.tshFolhaDados);
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFolhaDados);
    ClickTab(f.tshFormulario);
    // The errors were not cleared in between: one from the first attempt and one from this, so
    // going back to the list page added none.
    EXPECT_EQ(rec->errors.size(), 2);
    TypeCompany(QStringLiteral("2"));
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
    // These totals come from the good load and are the values that must survive the failed one.
    ASSERT_DOUBLE_EQ(f.vrSomaRatCtPagar, 500.0);
    ASSERT_DOUBLE_EQ(f.vrSomaRateioCli, 500.0);
    ClickTab(f.tshFolhaDados);
    ASSERT_EQ(own_->server->Stop(), 0);
    rec->Clear();

    ClickTab(f.tshFormulario);
    ASSERT_EQ(rec->errors.size(), 1) << rec->errors.join(u'|').toStdString();
    EXPECT_EQ(f.pgcPadrao->ActivePage(), f.tshFormulario);
    EXPECT_EQ(f.cdsRateioCli->RecordCount(), 2);
    EXPECT_DOUBLE_EQ(f.vrSomaRatCtPagar, 500.0);
    EXPECT_DOUBLE_EQ(f.vrSomaRateioCli, 500.0);
}

// Should the list change under unsent lines by a path that does not ask (the hidden filter run
// again, as a second launch once did), the header shows another payable over the first one's
// lines. The commands that act on those lines are off, and a save is refused on the screen,
// naming both payables, before anything is sent.
TEST_F(ControlScreen, ASaveGoesOnlyToThePayableWhoseLinesAreShown) {
    const QDate today = QDate::currentDate();
    ASSERT_NO_THROW(IniProc(External("100005", "1004", today)));
    Settle();
    TfrmContRateio& f = Screen();
    ClickTab(f.tshFormulario);
    ASSERT_EQ(f.cdsRateioCli->RecordCount(), 2);
    EXPECT_TRUE(Enabled(f, f.sbtAlterar));
    f.cdsRateioCli->Edit();
    f.cdsRateioCli->FieldByName(QStringLiteral("VRRATCCCTPAG")).SetAsFloat(250);
    f.cdsRateioCli->Next();
    f.cdsRateioCli->Edit();
    f.cdsRateioCli->FieldByName(QStringLiteral("VRRATCCCTPAG")).SetAsFloat(250);
    f.cdsRateioCli->Post();
    ASSERT_GT(f.cdsRateioCli->ChangeCount(), 0);

    varFiltro =
        External(Demo::kExternalSupplier, Demo::kExternalDocument, Demo::ExternalDueDate(today));
    boFiltroExterno = true;
    ASSERT_NO_THROW(f.panFiltroExit(f.panFiltro));
    Settle();
    ASSERT_EQ(f.cdsCntPagar->RecordCount(), 1);
    ASSERT_NE(f.cdsCntPagar->FieldByName(QStringLiteral("NRLANCTONF")).AsString(),
              QLatin1String(Demo::kApportioned.NRLANCTONF));
    f.pgcPadrao->SetActivePage(f.tshFormulario);
    f.Habilita();
    for (TButtonFlat* b : {f.sbtAlterar, f.sbtExcluir, f.sbtIncluir, f.Bancada().sbtDividir})
        EXPECT_FALSE(Enabled(f, b)) << b->objectName().toStdString();

    const auto saves = Backend().Calls(QStringLiteral("SetRateioCli")).size();
    rec->errors.clear();
    f.sbtConfirmar->click();
    Settle();
    EXPECT_EQ(Backend().Calls(QStringLiteral("SetRateioCli")).size(), saves);
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_TRUE(
        rec->errors.first().startsWith(S("As linhas do rateio na tela são da conta 1004/1")))
        << rec->errors.first().toStdString();
    EXPECT_GT(f.cdsRateioCli->ChangeCount(), 0) << "the lines stay, unsent";
}
