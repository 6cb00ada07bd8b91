// Saves whose answer is lost, and servers that go away: the real screen against real servers
// that are stopped (SIGSTOP) or killed in the middle, on both engines. Whatever the screen tells
// the clerk must be what the database holds.
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "control/Cli_PAG20000.h"
#include "control/TfrmContRateio.h"
#include "core/Context.h"
#include "core/Database.h"
#include "schema/DemoData.h"
#include "support/ScreenTestSupport.h"
#include "widgets/DBGrid.h"
#include "widgets/HostApp.h"
#include "widgets/ShowAvi.h"

namespace {

const QString kGravado = QStringLiteral("O rateio foi gravado.");
const QString kNaoGravado =
    QStringLiteral("O rateio não foi gravado; as alterações continuam na tela.");
constexpr int kTimeoutMs = 3000;

// Stops a server the moment the busy animation of the save shows: after the client checks of
// the lines, right before the save is sent.
class StopOnSave : public QObject {
  public:
    explicit StopOnSave(ServerProcess& server) : server_(server) { qApp->installEventFilter(this); }
    ~StopOnSave() override { qApp->removeEventFilter(this); }
    bool Fired() const { return fired_; }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!fired_ && e->type() == QEvent::Show && o == ShowAviWidget()) {
            fired_ = server_.Pause();
        }
        return false;
    }

  private:
    ServerProcess& server_;
    bool fired_ = false;
};

class SaveOutcome : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) return;
        db = std::make_unique<TestDatabase>(GetParam(), TestDatabase::Options{.demo = true});
        rec = InstallRecorder();
        LogInDemoOperator();
        THostContext& ctx = HostContext();
        ctx.password = db->Password();
        ctx.databaseUrl = db->Url();
        ctx.callTimeoutMs = kTimeoutMs;
        dtmDBGeral().Open(db->Url());
        ASSERT_NO_FATAL_FAILURE(ShowMainForm());
        Application().MainForm()->statusBar()->clearMessage();
    }
    void TearDown() override {
        for (auto& s : servers) {
            if (s->Running()) ::kill(static_cast<pid_t>(s->Pid()), SIGCONT);
            if (HasFailure()) std::cerr << "--- servidor ---\n" << s->Log().toStdString();
        }
        CloseControlScreen();
        dtmDBGeral().Close();
        HostContext().servers.clear();
        HostContext().callTimeoutMs = 30000;
        SetMessagePresenter(nullptr);
        servers.clear();
        db.reset();
    }

    // Starts `n` servers on the database; the screen uses them in this order.
    void StartServers(int n) {
        QList<TServerAddress> list;
        for (int i = 0; i < n; ++i) {
            servers.push_back(std::make_unique<ServerProcess>(db->Url()));
            ASSERT_TRUE(servers.back()->Started()) << servers.back()->Error().toStdString();
            list << TServerAddress{servers.back()->Host(), servers.back()->Port()};
        }
        THostContext& ctx = HostContext();
        ctx.serverHost = list.first().host;
        ctx.serverPort = list.first().port;
        ctx.servers = n > 1 ? list : QList<TServerAddress>{};
    }
    void Signal(ServerProcess& s, int sig) { ::kill(static_cast<pid_t>(s.Pid()), sig); }

    TfrmContRateio& S() { return *frmContRateio; }
    TDBGrid& Grid() { return *S().dbgDetaRat; }

    // The apportioned demo payable on its form page, the focus in the client grid.
    void OpenApportioned() {
        QSqlQuery q = db->Exec(
            QStringLiteral("SELECT c.CDFORNECED, c.NRNOTAFISC, v.DTATUAVENPAG FROM VENCPAGAR v "
                           "JOIN CONTAPAGAR c ON c.CDFILIAL = v.CDFILIAL AND c.NRLANCTONF = "
                           "v.NRLANCTONF WHERE v.CDFILIAL = ? AND v.NRLANCTONF = ?"),
            {QString::fromLatin1(Demo::kApportioned.CDFILIAL),
             QString::fromLatin1(Demo::kApportioned.NRLANCTONF)});
        ASSERT_TRUE(q.next());
        IniProc(QVariantList{QString::fromLatin1(Demo::kCompany), q.value(0).toString(),
                             q.value(1).toString(), q.value(2).toDate()});
        Settle();
        ASSERT_NE(frmContRateio, nullptr);
        ASSERT_EQ(S().cdsCntPagar->RecordCount(), 1) << rec->all.join(u'\n').toStdString();
        ASSERT_NO_FATAL_FAILURE(ClickTab(S().pgcPadrao, S().tshFormulario));
        ASSERT_EQ(Values(), (QList<double>{Demo::kClientAValue, Demo::kClientBValue}));
        TDBGrid& g = Grid();
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, QPoint(40, g.viewport()->height() - 4));
        Settle(50);
        ASSERT_TRUE(rec->errors.isEmpty()) << rec->errors.join(u'\n').toStdString();
        rec->Clear();
    }

    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), mods);
        Settle();
    }
    void Click(QWidget* button) {
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
    }
    // Types a value into the value cell of a line.
    void TypeValue(int row, const QString& text) {
        TDBGrid& g = Grid();
        const QRect r = g.visualRect(g.model()->index(row, 2));
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, r.center() - QPoint(r.width() / 4, 0));
        Settle();
        for (QChar ch : text) QTest::keyClicks(QApplication::focusWidget(), QString(ch));
        Settle();
    }
    // Both lines of the 500.00 payable changed to 250.00, the second still in its editor.
    void ChangeBothLines() {
        TypeValue(0, QStringLiteral("250,00"));
        Key(Qt::Key_Return);
        TypeValue(1, QStringLiteral("250,00"));
    }

    // Values of the lines, smallest first.
    QList<double> Values() {
        QList<double> out;
        TClientDataSet* ds = S().cdsRateioCli;
        for (int r = 0; r < ds->RecordCount(); ++r)
            out << ds->FieldByName(QStringLiteral("VRRATCCCTPAG")).ValueAt(r).toDouble();
        std::sort(out.begin(), out.end());
        return out;
    }
    QList<double> Stored() {
        QSqlQuery q = db->Exec(QStringLiteral("SELECT VRRATCCCTPAG FROM RATCLIPAGAR WHERE "
                                              "CDFILIAL = ? AND NRLANCTONF = ? ORDER BY CDCLIENTE"),
                               {QString::fromLatin1(Demo::kApportioned.CDFILIAL),
                                QString::fromLatin1(Demo::kApportioned.NRLANCTONF)});
        QList<double> out;
        while (q.next()) out << q.value(0).toDouble();
        std::sort(out.begin(), out.end());
        return out;
    }
    int Audits() {
        return db
            ->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI WHERE NRLANCTONF = ?"),
                     {QString::fromLatin1(Demo::kApportioned.NRLANCTONF)})
            .toInt();
    }
    QString Note() { return Application().MainForm()->statusBar()->currentMessage(); }

    std::unique_ptr<TestDatabase> db;
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::shared_ptr<RecordingPresenter> rec;
};

}  // namespace

// The server stops while the save is on its way and resumes after the screen has given up
// waiting: the screen reconnects, asks what came of the save, and tells the clerk that; the
// database agrees with it, and the save was applied at most once.
TEST_P(SaveOutcome, StoppedServerDuringTheSave) {
    ASSERT_NO_FATAL_FAILURE(StartServers(1));
    ASSERT_NO_FATAL_FAILURE(OpenApportioned());
    ChangeBothLines();
    ServerProcess& server = *servers.front();
    StopOnSave stop(server);
    // resumes while the screen, having timed out, is logging in again to ask
    QTimer::singleShot(kTimeoutMs + 300, [&] { Signal(server, SIGCONT); });
    Click(S().sbtConfirmar);
    ASSERT_TRUE(stop.Fired());

    ASSERT_EQ(rec->all.size(), 1) << rec->all.join(u'\n').toStdString();
    if (rec->infos == QStringList{kGravado}) {
        EXPECT_EQ(Stored(), (QList<double>{250.00, 250.00}));
        EXPECT_EQ(Audits(), 2);
        EXPECT_EQ(Values(), (QList<double>{250.00, 250.00}));  // reloaded
        EXPECT_EQ(S().cdsRateioCli->ChangeCount(), 0);
    } else {
        // the save reached the server only after the question: given up, never applied
        ASSERT_EQ(rec->errors, QStringList{kNaoGravado});
        Settle(500);
        EXPECT_EQ(Stored(), (QList<double>{Demo::kClientAValue, Demo::kClientBValue}));
        EXPECT_EQ(Values(), (QList<double>{250.00, 250.00}));
        EXPECT_EQ(S().cdsRateioCli->ChangeCount(), 2);
    }
    EXPECT_TRUE(Note().isEmpty()) << Note().toStdString();  // one server: nowhere to move
}

// The server stays stopped while the screen asks: nobody can tell, so the screen says so and
// keeps the changes with their request key. Once the server has resumed (and applied the save
// it held), confirming the same changes again sends them under the same key: success, and the
// save is applied once.
TEST_P(SaveOutcome, OutcomeNobodyCanTellIsSettledByConfirmingAgain) {
    ASSERT_NO_FATAL_FAILURE(StartServers(1));
    ASSERT_NO_FATAL_FAILURE(OpenApportioned());
    ChangeBothLines();
    ServerProcess& server = *servers.front();
    {
        StopOnSave stop(server);
        Click(S().sbtConfirmar);
        ASSERT_TRUE(stop.Fired());
    }
    ASSERT_EQ(rec->errors.size(), 1) << rec->all.join(u'\n').toStdString();
    EXPECT_TRUE(rec->errors.at(0).startsWith(u"Não foi possível saber se o rateio foi gravado"))
        << rec->errors.at(0).toStdString();
    EXPECT_EQ(Values(), (QList<double>{250.00, 250.00}));
    EXPECT_EQ(S().cdsRateioCli->ChangeCount(), 2);

    Signal(server, SIGCONT);
    QElapsedTimer t;
    t.start();
    while (Audits() == 0 && t.elapsed() < 10000) Settle(50);
    ASSERT_EQ(Stored(), (QList<double>{250.00, 250.00}));  // the save it held, applied

    rec->Clear();
    TypeValue(1, QStringLiteral("250,00"));
    Click(S().sbtConfirmar);
    EXPECT_TRUE(rec->all.isEmpty()) << rec->all.join(u'\n').toStdString();
    EXPECT_EQ(S().cdsRateioCli->ChangeCount(), 0);
    EXPECT_EQ(Values(), (QList<double>{250.00, 250.00}));
    EXPECT_EQ(Audits(), 2);  // once
}

// Two servers on one database. The first stops during the save; the screen asks the second,
// which gives the save up: the screen says it was not saved and keeps the changes. When the
// first resumes, the save it held is refused and the database is unchanged; confirming again
// saves through the second.
TEST_P(SaveOutcome, AnotherServerTellsTheSaveWasNotApplied) {
    ASSERT_NO_FATAL_FAILURE(StartServers(2));
    ASSERT_NO_FATAL_FAILURE(OpenApportioned());
    ChangeBothLines();
    ServerProcess& first = *servers[0];
    {
        StopOnSave stop(first);
        Click(S().sbtConfirmar);
        ASSERT_TRUE(stop.Fired());
    }

    ASSERT_EQ(rec->all, QStringList{kNaoGravado});
    EXPECT_EQ(Values(), (QList<double>{250.00, 250.00}));
    EXPECT_EQ(S().cdsRateioCli->ChangeCount(), 2);
    EXPECT_EQ(S().cdsRateioCli->State(), TDataSetState::Browse);
    EXPECT_EQ(Note(), QStringLiteral("Servidor de aplicação %1 indisponível; conectado a %2.")
                          .arg(first.Address(), servers[1]->Address()));

    Signal(first, SIGCONT);
    QElapsedTimer t;
    t.start();
    while (!first.Log().contains(QStringLiteral("SetRateioCli")) && t.elapsed() < 10000) Settle(50);
    EXPECT_TRUE(first.Log().contains(QStringLiteral("SetRateioCli")));
    EXPECT_EQ(Stored(), (QList<double>{Demo::kClientAValue, Demo::kClientBValue}));
    EXPECT_EQ(Audits(), 0);

    rec->Clear();
    TypeValue(1, QStringLiteral("250,00"));
    Click(S().sbtConfirmar);
    EXPECT_TRUE(rec->all.isEmpty()) << rec->all.join(u'\n').toStdString();
    EXPECT_EQ(Stored(), (QList<double>{250.00, 250.00}));
    EXPECT_EQ(Audits(), 2);
    EXPECT_EQ(S().cdsRateioCli->ChangeCount(), 0);
}

// Two servers on one database; the first is killed. The next call goes to the second, logged in
// again, and the screen says so once.
TEST_P(SaveOutcome, KilledServerMovesTheScreenToTheNext) {
    ASSERT_NO_FATAL_FAILURE(StartServers(2));
    ASSERT_NO_FATAL_FAILURE(OpenApportioned());
    ServerProcess& first = *servers[0];
    Signal(first, SIGKILL);
    first.Stop();
    Click(S().sbtVerificar);
    EXPECT_TRUE(rec->all.isEmpty()) << rec->all.join(u'\n').toStdString();
    EXPECT_EQ(Values(), (QList<double>{Demo::kClientAValue, Demo::kClientBValue}));
    EXPECT_EQ(Note(), QStringLiteral("Servidor de aplicação %1 indisponível; conectado a %2.")
                          .arg(first.Address(), servers[1]->Address()));

    Application().MainForm()->statusBar()->clearMessage();
    ChangeBothLines();
    Click(S().sbtConfirmar);
    EXPECT_TRUE(rec->all.isEmpty()) << rec->all.join(u'\n').toStdString();
    EXPECT_EQ(Stored(), (QList<double>{250.00, 250.00}));
    EXPECT_TRUE(Note().isEmpty()) << Note().toStdString();  // said once
}

PAG_INSTANTIATE_ENGINES(SaveOutcome);
