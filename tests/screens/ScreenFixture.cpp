#include "ScreenFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "Cli_PAG20000.h"
#include "Cli_PAG20010.h"
#include "Context.h"
#include "Database.h"
#include "DemoData.h"
#include "HostApp.h"
#include "TfrmContRateio.h"

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char arg0[] = "test_screens";
        static char* argv[] = {arg0, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        Application().Shutdown();
        delete Application().MainForm();
        delete app_;
        app_ = nullptr;
    }

  private:
    QApplication* app_ = nullptr;
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

DemoBackend::DemoBackend() {
    dir = std::make_unique<QTemporaryDir>();
    TestDatabase::Options o;
    o.demo = true;
    db = std::make_unique<TestDatabase>(Engine::SQLite, o);
    server = std::make_unique<ServerProcess>(
        db->Url(),
        QStringList{QStringLiteral("--trace"), dir->filePath(QStringLiteral("trace.jsonl"))});
}

QList<QJsonArray> DemoBackend::Calls(const QString& method) const {
    QList<QJsonArray> out;
    QFile f(dir->filePath(QStringLiteral("trace.jsonl")));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("method")).toString() == method)
            out.append(o.value(QStringLiteral("params")).toArray());
    }
    return out;
}

DemoBackend* ScreenTest::backend_ = nullptr;

void ScreenTest::SetUpTestSuite() {}

void ScreenTest::TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
}

DemoBackend& ScreenTest::Backend() {
    if (!backend_) backend_ = new DemoBackend;
    return *backend_;
}

void ScreenTest::UseBackend(DemoBackend& b) {
    ASSERT_TRUE(b.server->Started()) << b.server->Error().toStdString();
    THostContext& ctx = HostContext();
    ctx.serverHost = b.server->Host();
    ctx.serverPort = b.server->Port();
    ctx.password = b.db->Password();
    ctx.databaseUrl = b.db->Url();
    ctx.callTimeoutMs = 10000;
    dtmDBGeral().Open(b.db->Url());
}

void ScreenTest::SetUp() {
    rec = std::make_shared<RecordingPresenter>();
    SetMessagePresenter(rec);
    THostContext& ctx = HostContext();
    ctx.company = QString::fromLatin1(Demo::kCompany);
    ctx.branch = QString::fromLatin1(Demo::kBranch);
    ctx.operator_ = QString::fromLatin1(Demo::kOperator);
    UseBackend(Backend());
    Application().ScreenHeightProvider = nullptr;
    QMainWindow* main = Application().MainForm();
    main->resize(1100, 760);
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
}

void ScreenTest::TearDown() {
    if (frmContRateio) {
        frmContRateio->Close();
        Settle();
    }
    Application().Shutdown();
    Settle();
    boIdCriado = false;
    boFiltroExterno = false;
    varFiltro = QVariant();
    frmFiltroLancContPagar = nullptr;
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
    TPageControl98* pgc = Screen().pgcPadrao;
    const int i = pgc->indexOf(page);
    ASSERT_GE(i, 0);
    QTabBar* bar = pgc->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    Settle();
}

OnModal::OnModal(std::function<void(QWidget*)> action, int timeoutMs)
    : fired_(std::make_shared<bool>(false)), alive_(std::make_shared<bool>(true)) {
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, before, clock, timeoutMs, action = std::move(action), fired = fired_,
                      alive = alive_] {
                         QWidget* modal = QApplication::activeModalWidget();
                         const bool opened = modal && modal != before && modal->isVisible();
                         if (!*alive || opened || clock->elapsed() > timeoutMs) {
                             timer->stop();
                             timer->deleteLater();
                             if (*alive && opened) {
                                 *fired = true;
                                 action(modal);
                             }
                         }
                     });
    timer->start(10);
}

OnModal::~OnModal() {
    *alive_ = false;
}

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (t.elapsed() < ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
