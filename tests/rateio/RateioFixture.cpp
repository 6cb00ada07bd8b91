/*
 * Drives the control screen the way a clerk does, with a real server process and database behind
 * it. The suite starts one backend and remembers the demo rows as they were. Before each test
 * those rows are written back, the recorder, operator and main form are set up, and the trace
 * position is noted. Open must then run before the helpers that reach the screen through S() or
 * Grid(), while SetLines belongs before Open so that the screen reads the prepared lines. Actions
 * go through mouse and key events, and their results are read from the database, the request trace
 * and the recorded messages.
 */
#include "RateioFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QSqlQuery>
#include <QTest>
#include <ostream>

#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Context.h"
#include "core/Database.h"
#include "core/Net.h"
#include "core/Routines.h"
#include "widgets/DBGrid.h"
#include "widgets/HostApp.h"
#include "widgets/Pesquisar.h"

// The initializer runs before main, which is when googletest expects global environments to be
// registered. The pointer itself is not read; googletest owns the environment and deletes it.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScreenTestEnvironment("test_rateio", true));

namespace {

// The order must match the placeholders of kKeyWhere and the first four columns of the INSERT in
// SetLines, because the values are bound by position.
QVariantList KeyBinds(const Demo::TPayableKey& k) {
    return {QString::fromLatin1(k.CDFILIAL), QString::fromLatin1(k.NRLANCTONF),
            QString::fromLatin1(k.NRSEQVENPAG), QString::fromLatin1(k.NRPARCELAPAG)};
}

const QString kKeyWhere =
    QStringLiteral("CDFILIAL = ? AND NRLANCTONF = ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ?");

}  // namespace

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StoredLine. Without it a failed comparison of lines would print raw bytes.
void PrintTo(const StoredLine& l, std::ostream* os) {
    *os << "{" << l.branch.toStdString() << ", " << l.client.toStdString() << ", " << l.value
        << "}";
}

// ---------------------------------------------------------------------------------------

void RateioTest::SetUpTestSuite() {
    // Db() and Server() dereference this pointer, so the backend has to exist before the first
    // query below.
    backend_ = new DemoBackend;
    // The seven columns are in the order of the INSERT in SetUp, which binds each remembered row
    // as it stands.
    QSqlQuery q = Db().Exec(QStringLiteral(
        "SELECT CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, "
        "VRRATCCCTPAG FROM RATCLIPAGAR"));
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < 7; ++i) row << q.value(i);
        demoLines_ << row;
    }
    // The value comes first and the key after it, since SetUp binds the row to an UPDATE whose SET
    // placeholder precedes those of the WHERE.
    QSqlQuery cc = Db().Exec(QStringLiteral(
        "SELECT VRRATCCCTPAG, CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, "
        "CDCENTCUST FROM RATCTPAGAR"));
    while (cc.next()) {
        QVariantList row;
        for (int i = 0; i < 7; ++i) row << cc.value(i);
        demoCostCentres_ << row;
    }
    // Same arrangement: the status for SET first, then the four key columns for WHERE.
    QSqlQuery st = Db().Exec(QStringLiteral(
        "SELECT IDSTATPAG, CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG FROM VENCPAGAR"));
    while (st.next()) {
        QVariantList row;
        for (int i = 0; i < 5; ++i) row << st.value(i);
        demoStatus_ << row;
    }
}

// The lists are static members shared with the suites derived from this fixture, and each of those
// suites runs SetUpTestSuite again. Rows left here would be appended to a second time, and SetUp
// would then insert the same client lines twice.
void RateioTest::TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
    demoLines_.clear();
    demoCostCentres_.clear();
    demoStatus_.clear();
}

void RateioTest::SetUp() {
    // A fatal failure in SetUp makes googletest skip the test body, so a server that did not start
    // is reported once with its own error.
    ASSERT_TRUE(Server().Started()) << Server().Error().toStdString();
    // every test starts from the demo's client lines
    Db().Exec(QStringLiteral("DELETE FROM RATCLIPAGAR"));
    // Client lines are deleted and inserted again because tests add and remove them. The cost
    // centres and statuses below are only updated, so this restores changed values but not rows
    // that a test deleted.
    for (const QVariantList& row : demoLines_)
        Db().Exec(QStringLiteral("INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                                 "NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                  row);
    for (const QVariantList& row : demoCostCentres_)
        Db().Exec(QStringLiteral("UPDATE RATCTPAGAR SET VRRATCCCTPAG = ? WHERE CDFILIAL = ? AND "
                                 "NRLANCTONF = ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ? AND "
                                 "CDFIRATCTPAG = ? AND CDCENTCUST = ?"),
                  row);
    for (const QVariantList& row : demoStatus_)
        Db().Exec(QStringLiteral("UPDATE VENCPAGAR SET IDSTATPAG = ? WHERE CDFILIAL = ? AND "
                                 "NRLANCTONF = ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ?"),
                  row);
    // The backend serves the whole suite and its trace keeps growing. Calls and LastParams start
    // at this index, so requests of earlier tests are not counted.
    traceStart_ = static_cast<int>(backend_->Trace().size());

    rec = InstallRecorder();
    LogInDemoOperator();
    // An ASSERT inside a helper only returns from that helper; the wrapper is what stops SetUp as
    // well.
    ASSERT_NO_FATAL_FAILURE(UseBackend(*backend_));
    ASSERT_NO_FATAL_FAILURE(ShowMainForm());
}

void RateioTest::TearDown() {
    // The model tester goes before the screen whose grid model it watches, and the presenter is
    // removed last, so messages raised while closing still reach the recorder.
    gridTester_.reset();
    own.reset();
    CloseControlScreen();
    dtmDBGeral().Close();
    SetMessagePresenter(nullptr);
}

void RateioTest::Open(const Demo::TPayableKey& key) {
    // The screen is launched with supplier, invoice and due date rather than with the payable's
    // key, so these are looked up first.
    QSqlQuery q = Db().Exec(
        QStringLiteral("SELECT c.CDFORNECED, c.NRNOTAFISC, v.DTATUAVENPAG FROM VENCPAGAR v "
                       "JOIN CONTAPAGAR c ON c.CDFILIAL = v.CDFILIAL AND "
                       "c.NRLANCTONF = v.NRLANCTONF WHERE v.CDFILIAL = ? AND v.NRLANCTONF = ? "
                       "AND v.NRSEQVENPAG = ? AND v.NRPARCELAPAG = ?"),
        KeyBinds(key));
    ASSERT_TRUE(q.next()) << "no such payable";
    const QDate due = q.value(2).toDate();
    IniProc(QVariantList{QString::fromLatin1(Demo::kCompany), q.value(0).toString(),
                         q.value(1).toString(), due});
    Settle();
    ASSERT_NE(frmContRateio, nullptr);
    TClientDataSet* list = S().cdsCntPagar;
    ASSERT_TRUE(list->Active() && !list->IsEmpty())
        << "the payable was not listed: " << rec->all.join(u'\n').toStdString();
    // Supplier, invoice and due date can match several installments, so the list is searched for
    // the right one. Record numbers start at 1, and the loop ends as soon as a row matches, which
    // leaves that row current for the detail page.
    bool found = false;
    for (int r = 1; r <= list->RecordCount() && !found; ++r) {
        list->SetRecNo(r);
        found = list->FieldByName(QStringLiteral("NRLANCTONF")).AsString() ==
                    QLatin1String(key.NRLANCTONF) &&
                list->FieldByName(QStringLiteral("NRPARCELAPAG")).AsString() ==
                    QLatin1String(key.NRPARCELAPAG);
    }
    ASSERT_TRUE(found);
    // Clicking a tab that is already active changes no page. Leaving the detail page first makes
    // the click below a real page change.
    if (S().pgcPadrao->ActivePage() == S().tshFormulario)
        S().pgcPadrao->SetActivePage(S().tshFolhaDados);
    ASSERT_NO_FATAL_FAILURE(ClickTab(S().pgcPadrao, S().tshFormulario));
    ASSERT_TRUE(S().boRateioCarregado) << rec->all.join(u'\n').toStdString();
    ASSERT_TRUE(S().cdsRateioCli->Active());
    // The user clicks into the client grid, below its lines: the focus leaves the company
    // panel, whose exit lists the payables again, before the test's own steps.
    TDBGrid& g = Grid();
    // In Fatal mode a broken model rule aborts the process at the change that caused it. Assigning
    // also drops the tester of an earlier Open in the same test.
    gridTester_ = std::make_unique<QAbstractItemModelTester>(
        g.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, QPoint(40, g.viewport()->height() - 4));
    Settle(50);
    ASSERT_TRUE(g.hasFocus());
    ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
    // Messages of the opening are dropped, so a test can compare the recorded errors and questions
    // with exactly what its own steps caused.
    rec->Clear();
}

// A function returning a reference cannot use ASSERT, so it throws; googletest reports the
// exception as a failure of the test.
TfrmContRateio& RateioTest::S() {
    if (!frmContRateio) throw std::runtime_error("no control screen");
    return *frmContRateio;
}

TDBGrid& RateioTest::Grid() {
    return *S().dbgDetaRat;
}

// Replaces the lines of this one installment only; an empty list leaves it without any. The screen
// is not told, so lines set after Open show up only when it loads again.
void RateioTest::SetLines(const Demo::TPayableKey& key, const QList<StoredLine>& lines) {
    Db().Exec(QStringLiteral("DELETE FROM RATCLIPAGAR WHERE ") + kKeyWhere, KeyBinds(key));
    for (const StoredLine& l : lines)
        Db().Exec(QStringLiteral("INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                                 "NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                  KeyBinds(key) + QVariantList{l.branch, l.client, l.value});
}

// Sorted by branch and then client, so the result can be compared with a literal list whatever
// order the lines were typed or stored in.
QList<StoredLine> RateioTest::Lines(const Demo::TPayableKey& key) {
    QList<StoredLine> out;
    QSqlQuery q = Db().Exec(QStringLiteral("SELECT CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG FROM "
                                           "RATCLIPAGAR WHERE ") +
                                kKeyWhere + QStringLiteral(" ORDER BY CDFIRATCTPAG, CDCLIENTE"),
                            KeyBinds(key));
    while (q.next())
        out << StoredLine{q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble()};
    return out;
}

void RateioTest::Click(QWidget* button) {
    // Qt ignores clicks on a disabled widget. Without this check the test would go on and fail
    // later, far from the cause.
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString() << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
    Settle();
}

void RateioTest::Key(int key, Qt::KeyboardModifiers mods) {
    // Looked up for each key because the focus moves between the grid and an open cell editor.
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, static_cast<Qt::Key>(key), mods);
    Settle();
}

void RateioTest::GoToCell(int row, int col) {
    TDBGrid& g = Grid();
    const QRect r = g.visualRect(g.model()->index(row, col));
    // The rectangle is invalid when there is no such cell, for example for row -1 when the grid
    // has no current line.
    ASSERT_TRUE(r.isValid());
    // Clicks a quarter of the width left of the centre: in a cell 100 pixels wide starting at x =
    // 0, the centre is 49 and the click lands at 24.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, r.center() - QPoint(r.width() / 4, 0));
    Settle();
}

void RateioTest::ChooseClient(const QString& code) {
    const QString masked = Masked(code);
    // The handler has to be in place before the key press below, because the search is modal and
    // has to be answered while it is open.
    OnModal search([&](QWidget* dlg) {
        auto* filter = dlg->findChild<QLineEdit*>(QString::fromLatin1(PesquisaNames::Filter));
        ASSERT_NE(filter, nullptr);
        QTest::keyClicks(filter, masked);
        QTest::keyClick(filter, Qt::Key_Return);
    });
    Key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(search.Fired()) << "the client search did not open";
    Reactivate();
}

void RateioTest::Reactivate() {
    // the window manager gives the activation back to the main window once a dialog has
    // gone; the offscreen platform has none
    QMainWindow* main = Application().MainForm();
    main->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(main));
    Settle();
}

void RateioTest::TypeValue(const QString& text, bool enter) {
    TDBGrid& g = Grid();
    // With no current cell the row is -1, and the first line is taken as the expected one. The
    // check after the tabbing then catches a Tab that slipped to another line.
    const int row = std::max(g.currentIndex().row(), 0);
    if (g.currentIndex().column() != 2) {
        // Tab across the columns, as a user does
        while (g.currentIndex().column() < 2) {
            // A Tab that does not move the column, such as one held back by a message, would make
            // this loop endless; the comparison ends it and prints the messages.
            const int before = g.currentIndex().column();
            Key(Qt::Key_Tab);
            ASSERT_NE(g.currentIndex().column(), before) << rec->all.join(u'\n').toStdString();
        }
    }
    ASSERT_EQ(g.currentIndex().row(), row);
    // the first key opens the cell's editor, which takes the focus and the other keys
    for (QChar ch : text) QTest::keyClicks(QApplication::focusWidget(), QString(ch));
    Settle();
    if (enter) Key(Qt::Key_Return);
}

void RateioTest::FillLine(const QString& client, const QString& value, bool enter) {
    TDBGrid& g = Grid();
    // The client search is opened from the focused cell, so the current cell must be in column 0.
    // A new line that already stands there is not clicked again.
    if (g.currentIndex().column() != 0) GoToCell(g.currentIndex().row(), 0);
    ChooseClient(client);
    TypeValue(value, enter);
}

QString RateioTest::Masked(const QString& client) {
    QSqlQuery q = Db().Exec(
        QStringLiteral("SELECT IDTPIJURCLIE, NRINSJURCLIE FROM CLIENTE WHERE CDCLIENTE = ?"),
        {client});
    // An unknown client gives a null string instead of a failure. Otherwise the mask is chosen by
    // the type in IDTPIJURCLIE and applied to the stored number.
    if (!q.next()) return QString();
    return FormatMaskText(PictPess(q.value(0).toString()), q.value(1).toString());
}

// Counts every matching request in the suite server's trace, including those of Open and of a
// second operator. Tests therefore take the count before a step and compare the difference.
int RateioTest::Calls(const QString& method) const {
    const QList<QJsonObject> all = backend_->Trace();
    int n = 0;
    for (qsizetype i = traceStart_; i < all.size(); ++i)
        if (all[i].value(QStringLiteral("method")).toString() == method) ++n;
    return n;
}

// Later matches overwrite earlier ones, so the newest request wins. The array is empty when the
// method was not called since the test started.
QJsonArray RateioTest::LastParams(const QString& method) const {
    const QList<QJsonObject> all = backend_->Trace();
    QJsonArray last;
    for (qsizetype i = traceStart_; i < all.size(); ++i)
        if (all[i].value(QStringLiteral("method")).toString() == method)
            last = all[i].value(QStringLiteral("params")).toArray();
    return last;
}

void RateioTest::StartOwnServer() {
    // It runs on the suite's database, so SetLines and Lines keep working after this server has
    // been stopped. Tests call this before Open, so that the screen connects here.
    own = std::make_unique<ServerProcess>(Db().Url());
    ASSERT_TRUE(own->Started()) << own->Error().toStdString();
    HostContext().serverPort = own->Port();
    HostContext().callTimeoutMs = 3000;
}

std::unique_ptr<TNetConnection> RateioTest::SecondOperator() {
    auto c = std::make_unique<TNetConnection>();
    c->ServerName = QStringLiteral("PAG20000.rdmControlaCentCust");
    c->Host = Server().Host();
    c->Port = Server().Port();
    THostContext& ctx = HostContext();
    // The connection takes its operator from the shared context while connecting, so the name is
    // swapped just for that call and put back at once. The screen's own requests then still run as
    // the first operator. Whether the connection succeeded is left for the caller to check.
    const QString me = ctx.operator_;
    ctx.operator_ = QString::fromLatin1(Demo::kRestrictedOperator);
    c->SetConnected(true);
    ctx.operator_ = me;
    return c;
}

void RateioTest::ListCompany(const Demo::TPayableKey& key) {
    TfrmContRateio& s = S();
    // The server reads these criteria by position, so their number, order and types must be kept
    // when one is changed.
    const QVariantList criteria{QStringLiteral("01"),
                                QString(),
                                QString(),
                                QString(),
                                0.0,
                                0.0,
                                0.0,
                                0.0,
                                QString(),
                                QString(),
                                0.0,
                                0.0,
                                QStringLiteral("2"),
                                0.0,
                                0.0,
                                QStringLiteral("3"),
                                QString(),
                                0.0,
                                0.0,
                                0.0,
                                0.0,
                                QStringLiteral("2"),
                                QString()};
    // Fills the screen's own dataset over the screen's own connection, without going through its
    // filter controls.
    s.cdsCntPagar->SetData(CheckResultServ(
        s.NetControlCentCust->AppServer().Call(QStringLiteral("GetContaPagar"), criteria), true,
        0));
    // Leaving the loop at the match keeps that payable current, which is the one the button below
    // reads.
    for (int r = 1; r <= s.cdsCntPagar->RecordCount(); ++r) {
        s.cdsCntPagar->SetRecNo(r);
        if (s.cdsCntPagar->FieldByName(QStringLiteral("NRLANCTONF")).AsString() ==
                QLatin1String(key.NRLANCTONF) &&
            s.cdsCntPagar->FieldByName(QStringLiteral("NRPARCELAPAG")).AsString() ==
                QLatin1String(key.NRPARCELAPAG))
            break;
    }
    Click(s.sbtVerificar);  // reads the apportionment of the payable now current
}
