/*
 * Gives each screen test a logged-in operator, a backend and an open main form, and offers the
 * input steps a user would make. SetUp installs the recorder before anything can show a message,
 * then points the context at the backend before the main form opens. The backend is created on
 * first use and shared by the tests of a suite, while the control screen is closed after each
 * test.
 */
#include "ScreenFixture.h"

#include <QApplication>
#include <QTest>

#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "schema/DemoData.h"
#include "support/TestDatabase.h"
#include "widgets/ButtonFlat.h"

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScreenTestEnvironment("test_screens", true));

DemoBackend* ScreenTest::backend_ = nullptr;

void ScreenTest::SetUpTestSuite() {}

void ScreenTest::TearDownTestSuite() {
    delete backend_;
    // The pointer is shared by every suite derived from ScreenTest, so clearing it makes the next
    // suite create its own backend.
    backend_ = nullptr;
}

DemoBackend& ScreenTest::Backend() {
    if (!backend_) backend_ = new DemoBackend;
    return *backend_;
}

void ScreenTest::UseBackend(DemoBackend& b) {
    ::UseBackend(b);
}

void ScreenTest::SetUp() {
    rec = InstallRecorder();
    LogInDemoOperator();
    ASSERT_NO_FATAL_FAILURE(UseBackend(Backend()));
    ASSERT_NO_FATAL_FAILURE(ShowMainForm());
}

void ScreenTest::TearDown() {
    CloseControlScreen();
    SetMessagePresenter(nullptr);
}

TfrmContRateio& ScreenTest::Screen() {
    if (!frmContRateio) throw std::runtime_error("no control screen");
    return *frmContRateio;
}

void ScreenTest::TypeCompany(const QString& text) {
    TMaskEdit* e = Screen().medCdEmpresa;
    e->setFocus(Qt::MouseFocusReason);
    e->selectAll();
    // With everything selected, Delete empties the field even when no text follows.
    QTest::keyClick(e, Qt::Key_Delete);
    if (!text.isEmpty()) QTest::keyClicks(e, text);
}

void ScreenTest::TabOutOfPanel() {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, Qt::Key_Tab);
    Settle();
}

void ScreenTest::ClickTab(QWidget* page) {
    ::ClickTab(Screen().pgcPadrao, page);
}

QString S(const char* s) {
    return QString::fromUtf8(s);
}

QString CompanyName(TestDatabase& db, const QString& code) {
    return db.Scalar(QStringLiteral("SELECT NMEMPRESA FROM EMPRESA WHERE CDEMPRESA = ?"), {code})
        .toString();
}

QVariantList External(const char* supplier, const char* document, const QDate& due) {
    return {S(Demo::kCompany), S(supplier), S(document), QVariant(due)};
}

bool Enabled(TfrmContRateio& f, TButtonFlat* b) {
    EXPECT_EQ(b->isEnabled(), f.MenuOf(b)->isEnabled()) << b->objectName().toStdString();
    return b->isEnabled();
}
