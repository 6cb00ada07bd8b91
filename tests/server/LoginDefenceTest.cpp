// The server against unauthenticated clients: connections that never log in, budgets of
// connections waiting to log in, frames before login, password guessing across reconnects,
// the account lock and the bound on concurrent password checks.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "ServerTestUtil.h"
#include "server/Config.h"
#include "server/LoginGuard.h"

namespace {

const QString kBadLogin = QStringLiteral("Operador ou senha inválidos.");

QStringList Settings(std::initializer_list<const char*> pairs) {
    QStringList out;
    for (const char* kv : pairs) out << QStringLiteral("--set") << QString::fromUtf8(kv);
    return out;
}

class LoginDefence : public ServerTest {};

// Peak resident memory of a process, in KiB.
qint64 PeakRssKiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace

TEST(LoginGuardUnit, WaitsGrowWithFailuresAndParallelAttemptsGainNothing) {
    TServerConfig cfg;
    cfg.loginDelayMs = 100;
    cfg.loginDelayMaxMs = 1000;
    cfg.loginLockWindowSec = 60;
    cfg.maxPasswordChecks = 1;
    qint64 now = 0;
    TLoginGuard g(cfg, [&] { return now; });
    const std::pair<int, qint64> delays[] = {{0, 0},   {1, 100},  {2, 200},
                                             {4, 800}, {5, 1000}, {40, 1000}};
    for (const auto& [failures, ms] : delays) EXPECT_EQ(g.DelayFor(failures), ms) << failures;

    EXPECT_EQ(g.Book("OP", "a", 10000), 0);  // no failures yet: no wait
    g.Finish("OP", "a", false);
    now = 30;
    // the operator's failure slows it from any address; two attempts at once are spaced as
    // if the first will fail too
    EXPECT_EQ(g.Book("OP", "b", 10000), 70);
    EXPECT_EQ(g.Book("OP", "c", 10000), 270);
    EXPECT_EQ(g.Book("OP", "d", 100), -1);  // beyond what the caller can wait: not booked
    now = 300;
    g.Finish("OP", "b", false);
    g.Finish("OP", "c", false);
    now = 400;
    EXPECT_EQ(g.Book("OP", "e", 10000), 300);  // three failures: 400 ms after the last
    now = 700;
    g.Finish("OP", "e", true);  // a success forgets the operator's failures
    EXPECT_EQ(g.Book("OP", "f", 10000), 0);
    g.Finish("OP", "f", true);

    // the address keeps its failure whoever logs in from it next
    now = 50;
    EXPECT_EQ(g.Book("OTHER", "a", 10000), 50);
    g.Cancel("OTHER", "a");
    // a malformed Login counts against its address
    g.Fail("g");
    EXPECT_EQ(g.Book("X", "g", 10000), 100);
    g.Cancel("X", "g");
    // failures older than the window are forgotten
    now = 61000;
    EXPECT_EQ(g.Book("OTHER", "a", 10000), 0);
    g.Cancel("OTHER", "a");

    // password checks at once
    EXPECT_TRUE(g.AcquireCheck(0));
    EXPECT_FALSE(g.AcquireCheck(20));
    g.ReleaseCheck();
    EXPECT_TRUE(g.AcquireCheck(0));
    g.ReleaseCheck();
}

TEST_F(LoginDefence, ConnectionsThatDoNotLogInAreClosedAndLeaveUsersServed) {
    Start(QStringList{QStringLiteral("--max-connections"), QStringLiteral("2")} +
          Settings({"login_timeout=2", "max_pending_logins=3", "max_pending_per_address=3"}));
    RawClient user(*server);
    ASSERT_EQ(Status(user.Login(QStringLiteral("OP1"))), 0);

    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<RawClient>(*server));
    // the budget of connections waiting to log in is full; a logged-in user is still served
    RawClient refused(*server);
    EXPECT_EQ(ErrorCode(refused.Next()), wire::kBusy);
    EXPECT_TRUE(refused.ClosedByPeer());
    user.Send(2, QStringLiteral("GetCliente"), QCborArray{"K1"});
    EXPECT_EQ(Status(user.Next()), 0);

    // past the deadline they are told and closed
    for (auto& s : silent) {
        EXPECT_EQ(ErrorCode(s->Next()), wire::kNotLoggedIn);
        EXPECT_TRUE(s->ClosedByPeer());
    }
    // frames that are not a login do not hold the connection open either
    RawClient chatty(*server);
    QElapsedTimer t;
    t.start();
    bool closed = false;
    for (int i = 0; !closed && t.elapsed() < 8000; ++i) {
        chatty.Send(10 + i, QStringLiteral("GetCliente"), QCborArray{"K1"});
        closed = chatty.ClosedByPeer(200);
    }
    EXPECT_TRUE(closed);

    // the slots they held are free again
    RawClient second(*server);
    EXPECT_EQ(Status(second.Login(QStringLiteral("OP2"))), 0);
    RawClient third(*server);  // both logged-in slots taken
    EXPECT_EQ(ErrorCode(third.Next()), wire::kBusy);
}

// Connections admitted while a slot was free, logging in once it is taken: "busy" whatever
// the password, so that it never tells a right password from a wrong one.
TEST_F(LoginDefence, LoginIntoFullSessionsIsBusyWhateverThePassword) {
    Start({QStringLiteral("--max-connections"), QStringLiteral("1")});
    RawClient first(*server), wrong(*server), right(*server);
    ASSERT_EQ(Status(first.Login(QStringLiteral("OP1"))), 0);
    EXPECT_EQ(ErrorCode(wrong.Login(QStringLiteral("OP2"), QStringLiteral("errada"))), wire::kBusy);
    EXPECT_EQ(ErrorCode(right.Login(QStringLiteral("OP2"))), wire::kBusy);
    EXPECT_TRUE(right.ClosedByPeer());
}

TEST_F(LoginDefence, WaitingBudgetPerAddressAndOverall) {
    Start(Settings({"max_pending_logins=3", "max_pending_per_address=2"}));
    RawClient a1(*server), a2(*server);
    RawClient a3(*server);
    EXPECT_EQ(ErrorCode(a3.Next()), wire::kBusy);  // third from 127.0.0.1
    RawClient b1(*server, QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(b1.Connected());
    EXPECT_FALSE(b1.ClosedByPeer(300));
    RawClient c1(*server, QStringLiteral("127.0.0.3"));
    EXPECT_EQ(ErrorCode(c1.Next()), wire::kBusy);  // three waiting in all
    // a login frees a waiting slot
    ASSERT_EQ(Status(a1.Login(QStringLiteral("OP1"))), 0);
    RawClient c2(*server, QStringLiteral("127.0.0.3"));
    EXPECT_EQ(Status(c2.Login(QStringLiteral("OP2"))), 0);
    EXPECT_EQ(Status(b1.Login(QStringLiteral("OP1"))), 0);
}

TEST_F(LoginDefence, FramesBeforeLoginAndMalformedLogins) {
    Start(Settings({"login_delay_ms=0"}));
    // before login a frame can hold a Login and no more
    RawClient big(*server);
    big.Send(1, QStringLiteral("Login"),
             QCborArray{kServerName, "OP1", QString(5000, QLatin1Char('x'))});
    EXPECT_EQ(ErrorCode(big.Next()), wire::kTooLarge);
    EXPECT_TRUE(big.ClosedByPeer());
    // after login the usual limit holds
    RawClient user(*server);
    ASSERT_EQ(Status(user.Login(QStringLiteral("OP1"))), 0);
    user.Send(2, QStringLiteral("GetCliente"), QCborArray{QString(60000, QLatin1Char('9'))});
    EXPECT_GE(Status(user.Next()), 0);

    // every malformed Login is a failed attempt: three end the connection
    const QList<std::pair<const char*, QCborArray>> forms = {
        {"no parameters", QCborArray{}},
        {"not texts", QCborArray{1, 2, 3}},
        {"no password", QCborArray{kServerName, "OP1"}},
        {"another server", QCborArray{QStringLiteral("OUTRO.rdmModulo"), "OP1", kFixturePassword}},
        {"no operator", QCborArray{kServerName, "", kFixturePassword}},
    };
    for (const auto& [what, params] : forms) {
        RawClient c(*server);
        for (int i = 0; i < 3; ++i) {
            c.Send(i, QStringLiteral("Login"), params);
            EXPECT_EQ(Status(c.Next()), 1) << what;
        }
        EXPECT_TRUE(c.ClosedByPeer()) << what;
    }
}

TEST_F(LoginDefence, GuessesAcrossReconnectsWaitLongerEachTime) {
    Start(Settings({"login_delay_ms=600", "login_delay_max_ms=60000", "login_lock_failures=100"}));
    // Each answer comes at least the wait after the previous failure; lower bounds only, with
    // room for the time the previous answer took to arrive.
    struct Step {
        const char* op;
        QString pw;
        int status;
        qint64 minGapMs;
    } steps[] = {
        {"OP1", "errada", 1, 0},
        {"OP1", "errada", 1, 450},           // one failure of OP1 and of the address
        {"OP2", "errada", 1, 900},           // another operator: the address's two failures
        {"OP1", kFixturePassword, 0, 1800},  // the right password still gets in, later
    };
    QElapsedTimer t;
    t.start();
    qint64 previous = 0;
    for (const Step& s : steps) {
        RawClient c(*server);
        const QCborMap a = c.Login(QString::fromUtf8(s.op), s.pw);
        EXPECT_EQ(Status(a), s.status) << s.op;
        if (s.status != 0) {
            EXPECT_EQ(Message(a), kBadLogin);
        }
        const qint64 at = t.elapsed();
        EXPECT_GE(at - previous, s.minGapMs) << s.op;
        previous = at;
    }
}

TEST_F(LoginDefence, TurnBeyondTheDeadlineIsRefusedAlike) {
    Start(Settings({"login_timeout=2", "login_delay_ms=30000"}));
    RawClient first(*server);
    EXPECT_EQ(Message(first.Login(QStringLiteral("OP1"), QStringLiteral("errada"))), kBadLogin);
    // the next turn would come after this connection's deadline: refused, though right
    RawClient second(*server);
    const QCborMap a = second.Login(QStringLiteral("OP1"));
    EXPECT_EQ(Status(a), 1);
    EXPECT_EQ(Message(a), kBadLogin);
}

TEST_F(LoginDefence, PasswordChecksAtOnceAreBounded) {
    Start(Settings({"max_password_checks=1", "max_pending_logins=16", "max_pending_per_address=16",
                    "login_delay_ms=0"}));
    {
        RawClient warm(*server);
        ASSERT_EQ(Status(warm.Login(QStringLiteral("OP1"))), 0);
    }
    const qint64 before = PeakRssKiB(server->Pid());
    ASSERT_GT(before, 0);
    // eight wrong logins at once, each check taking 64 MiB while it runs
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<RawClient>(*server));
        clients.back()->Send(1, QStringLiteral("Login"),
                             QCborArray{kServerName, QStringLiteral("X%1").arg(i), "errada"});
    }
    for (auto& c : clients) EXPECT_EQ(Message(c->Next(30000)), kBadLogin);
    const qint64 after = PeakRssKiB(server->Pid());
    EXPECT_LT(after - before, 150 * 1024) << before << " KiB -> " << after << " KiB";
}

// The lock lives in the database: it holds across reconnects and restarts, on both engines.
class LoginLock : public EngineServerTest {
  protected:
    void Start(const char* lockTime) {
        EngineServerTest::Start(Settings({"login_delay_ms=0", "login_lock_failures=3"}) +
                                QStringList{QStringLiteral("--set"),
                                            QStringLiteral("login_lock_time=%1").arg(lockTime)});
    }
    QCborMap Login(const QString& op, const QString& pw = kFixturePassword) {
        RawClient c(*server);
        return c.Login(op, pw);
    }
    void Fail3(const QString& op) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Message(Login(op, QStringLiteral("errada"))), kBadLogin);
    }
    int Unlock(const QString& op, QString* out) {
        QProcess p;
        p.start(TestProgram(QStringLiteral("pag-db")),
                {QStringLiteral("unlock"), QStringLiteral("--database"), db->Url(),
                 QStringLiteral("--operator"), op});
        p.waitForFinished(30000);
        *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

TEST_P(LoginLock, FailuresLockTheOperatorUntilAnAdministratorUnlocks) {
    Start("900");
    Fail3(QStringLiteral("OP1"));
    const QCborMap locked = Login(QStringLiteral("OP1"));
    EXPECT_EQ(Status(locked), 1);
    EXPECT_EQ(Message(locked), kBadLogin);               // the same refusal as a wrong password
    EXPECT_EQ(Status(Login(QStringLiteral("OP2"))), 0);  // others are not locked

    Start("900");  // a restart does not lift it
    EXPECT_EQ(Status(Login(QStringLiteral("OP1"))), 1);

    QString out;
    EXPECT_EQ(Unlock(QStringLiteral("OP1"), &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(u"desbloqueado")) << out.toStdString();
    EXPECT_EQ(Status(Login(QStringLiteral("OP1"))), 0);
    EXPECT_EQ(Unlock(QStringLiteral("NINGUEM"), &out), 1) << out.toStdString();

    // a success starts the count again: two failures, a success, two more do not lock
    for (int i = 0; i < 2; ++i) Login(QStringLiteral("OP2"), QStringLiteral("errada"));
    EXPECT_EQ(Status(Login(QStringLiteral("OP2"))), 0);
    for (int i = 0; i < 2; ++i) Login(QStringLiteral("OP2"), QStringLiteral("errada"));
    EXPECT_EQ(Status(Login(QStringLiteral("OP2"))), 0);
}

TEST_P(LoginLock, TheLockEndsWithItsTime) {
    Start("4");  // whole seconds: the next login comes well within it
    Fail3(QStringLiteral("OP1"));
    EXPECT_EQ(Status(Login(QStringLiteral("OP1"))), 1);
    QThread::msleep(5100);
    EXPECT_EQ(Status(Login(QStringLiteral("OP1"))), 0);
}

PAG_INSTANTIATE_ENGINES(LoginLock);
