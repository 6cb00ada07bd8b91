/*
 * Gives screen tests an application object, a way to act inside modal dialogs, and a demo database
 * with a traced server. UseBackend and LogInDemoOperator write to the one host context that the
 * screens share, and the message presenter and the control module's globals are shared in the same
 * way. State set by one test therefore reaches the next unless RecorderScope and
 * CloseControlScreen clear it. Waiting is done by running the event loop, so these helpers belong
 * on the GUI thread.
 */
#include "support/ScreenTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Context.h"
#include "core/Database.h"
#include "core/Routines.h"
#include "filter/Cli_PAG20010.h"
#include "schema/DemoData.h"
#include "widgets/HostApp.h"

ScreenTestEnvironment::ScreenTestEnvironment(const char* appName, bool deleteMainForm)
    : name_(appName), deleteMainForm_(deleteMainForm) {
    // QApplication keeps referring to argc and argv, so both are members, and argv_[0] points into
    // name_, which must not change afterwards.
    argv_[0] = name_.data();
}

void ScreenTestEnvironment::SetUp() {
    // Has to come before the QApplication, which chooses its platform plugin when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = new QApplication(argc_, argv_);
    // as the package's unit table starts the filter unit when the host loads the module
    Cli_PAG20010_Initialization();
}

void ScreenTestEnvironment::TearDown() {
    Application().Shutdown();
    if (deleteMainForm_) delete Application().MainForm();
    delete app_;
    app_ = nullptr;
}

// Polls every 10 ms with a timer, which keeps firing inside the nested loop of exec(). The timer's
// function holds its own shares of the two flags, so it can outlive this object: the destructor
// only clears alive_, and the next tick stops the timer and deletes it.
OnModal::OnModal(std::function<void(QWidget*)> action, int timeoutMs)
    : fired_(std::make_shared<bool>(false)), alive_(std::make_shared<bool>(true)) {
    // A QPointer becomes null when its widget dies, so a new dialog created at the same address is
    // not mistaken for the old one.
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
                             // Stopped before the action runs, because the action may spin an
                             // event loop of its own and a further tick would run it again.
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
    // Runs at least one pass, even with ms at 0.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (t.elapsed() < ms);
    // processEvents leaves deferred deletes alone, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ClickTab(QTabWidget* pages, QWidget* page) {
    const int i = pages->indexOf(page);
    // A failed ASSERT returns from this function only; the calling test goes on unless it checks
    // for the failure.
    ASSERT_GE(i, 0);
    QTabBar* bar = pages->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    Settle();
}

// The server needs the database's URL and the folder for its trace, so it is made last. Members
// are destroyed in reverse order, so it also goes first, before the database and folder it uses.
DemoBackend::DemoBackend() {
    dir = std::make_unique<QTemporaryDir>();
    db = std::make_unique<TestDatabase>(Engine::SQLite, TestDatabase::Options{.demo = true});
    server = std::make_unique<ServerProcess>(db->Url(),
                                             QStringList{QStringLiteral("--trace"), TracePath()});
}

QString DemoBackend::TracePath() const {
    return dir->filePath(QStringLiteral("trace.jsonl"));
}

QList<QJsonObject> DemoBackend::Trace() const {
    QList<QJsonObject> out;
    QFile f(TracePath());
    // No trace file yet gives an empty list, the same as no requests.
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) out << QJsonDocument::fromJson(line).object();
    return out;
}

QList<QJsonArray> DemoBackend::Calls(const QString& method) const {
    QList<QJsonArray> out;
    // The file is read afresh on each call, so calls traced since the last look are included.
    for (const QJsonObject& o : Trace())
        if (o.value(QStringLiteral("method")).toString() == method)
            out.append(o.value(QStringLiteral("params")).toArray());
    return out;
}

std::shared_ptr<RecordingPresenter> InstallRecorder() {
    auto rec = std::make_shared<RecordingPresenter>();
    SetMessagePresenter(rec);
    return rec;
}

RecorderScope::~RecorderScope() {
    // Sets null rather than an earlier presenter, so after a nested scope ends the outer recorder
    // is no longer installed.
    SetMessagePresenter(nullptr);
}

void LogInDemoOperator() {
    THostContext& ctx = HostContext();
    ctx.company = QString::fromLatin1(Demo::kCompany);
    ctx.branch = QString::fromLatin1(Demo::kBranch);
    ctx.operator_ = QString::fromLatin1(Demo::kOperator);
}

void UseBackend(const DemoBackend& b) {
    ASSERT_TRUE(b.server->Started()) << b.server->Error().toStdString();
    THostContext& ctx = HostContext();
    ctx.serverHost = b.server->Host();
    ctx.serverPort = b.server->Port();
    ctx.password = b.db->Password();
    ctx.databaseUrl = b.db->Url();
    ctx.callTimeoutMs = 10000;
    dtmDBGeral().Open(b.db->Url());
}

void ShowMainForm() {
    Application().ScreenHeightProvider = nullptr;
    QMainWindow* main = Application().MainForm();
    main->resize(1100, 760);
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
}

void CloseControlScreen() {
    if (frmContRateio) {
        frmContRateio->Close();
        // Lets queued calls and deferred deletes of the closed screen run before the shutdown.
        Settle();
    }
    Application().Shutdown();
    Settle();
    boIdCriado = false;
    boFiltroExterno = false;
    varFiltro = QVariant();
    frmFiltroLancContPagar = nullptr;
}
