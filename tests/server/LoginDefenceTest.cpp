// The server against unauthenticated clients: connections that never log in, budgets of
// connections waiting to log in, frames before login, password guessing across reconnects,
// the account lock and the bound on concurrent password checks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <thread>

#include "ServerTestUtil.h"
#include "core/Context.h"
#include "server/Admission.h"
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
    cfg.loginStrangerDelayMaxMs = 5000;
    cfg.loginLockWindowSec = 60;
    cfg.maxPasswordChecks = 1;
    qint64 now = 0;
    TLoginGuard g(cfg, [&] { return now; });
    const std::tuple<int, bool, qint64> delays[] = {
        {0, false, 0},    {1, false, 100},   {2, false, 200}, {4, false, 800},
        {5, false, 1000}, {40, false, 1000}, {5, true, 1600}, {7, true, 5000}};
    for (const auto& [failures, stranger, ms] : delays)
        EXPECT_EQ(g.DelayFor(failures, stranger), ms) << failures << stranger;

    EXPECT_EQ(g.Book("OP", "a", false, 10000), 0);  // no failures yet: no wait
    g.Finish("OP", "a", false, false);
    now = 30;
    // the operator's failure slows it from any address it has not logged in from; two
    // attempts at once are spaced as if the first will fail too
    EXPECT_EQ(g.Book("OP", "b", false, 10000), 70);
    EXPECT_EQ(g.Book("OP", "c", false, 10000), 270);
    EXPECT_EQ(g.Book("OP", "d", false, 100), -1);  // beyond what the caller can wait
    // an address it has logged in from waits for none of that
    EXPECT_EQ(g.Book("OP", "home", true, 10000), 0);
    g.Finish("OP", "home", true, true);
    now = 300;
    g.Finish("OP", "b", false, false);
    g.Finish("OP", "c", false, false);
    now = 400;
    EXPECT_EQ(g.Book("OP", "e", false, 10000), 300);  // three failures: 400 ms after the last
    now = 700;
    // a success from elsewhere does not give strangers their speed back
    g.Finish("OP", "e", false, true);
    EXPECT_EQ(g.Book("OP", "f", false, 10000), 0);
    g.Finish("OP", "f", false, false);
    now = 800;
    EXPECT_EQ(g.Book("OP", "g", false, 10000), 700);  // the fourth failure: 800 ms
    g.Cancel("OP", "g", false);
    // failures at a known address slow that address only, and a success there clears them
    EXPECT_EQ(g.Book("OP", "home", true, 10000), 0);
    g.Finish("OP", "home", true, false);
    EXPECT_EQ(g.Book("OP", "home", true, 10000), 100);
    g.Finish("OP", "home", true, true);
    EXPECT_EQ(g.Book("OP", "home", true, 10000), 0);
    g.Cancel("OP", "home", true);

    // strangers at once are spaced from the first attempt, before any failure counts
    EXPECT_EQ(g.Book("NEW", "x", false, 10000), 0);
    EXPECT_EQ(g.Book("NEW", "y", false, 10000), 100);
    g.Cancel("NEW", "x", false);
    g.Cancel("NEW", "y", false);
    EXPECT_EQ(g.Book("NEW", "z", false, 10000), 0);  // nothing in flight: no wait
    g.Cancel("NEW", "z", false);

    // the address keeps its failure whoever tries from it next
    now = 50;
    EXPECT_EQ(g.Book("OTHER", "a", false, 10000), 50);
    g.Cancel("OTHER", "a", false);
    // a malformed Login counts against its address
    g.Fail("g");
    EXPECT_EQ(g.Book("X", "g", false, 10000), 100);
    g.Cancel("X", "g", false);
    // failures older than the window are forgotten
    now = 61000;
    EXPECT_EQ(g.Book("OTHER", "a", false, 10000), 0);
    g.Cancel("OTHER", "a", false);

    // what the database said of an address is kept a minute, a success ten
    qint64 last = 0;
    EXPECT_FALSE(g.CachedLastLogin("OP", "a", &last));
    g.CacheLastLogin("OP", "a", -1);
    g.CacheLastLogin("OP", "home", 1700000000);
    now += 59000;
    EXPECT_TRUE(g.CachedLastLogin("OP", "a", &last));
    EXPECT_EQ(last, -1);
    now += 2000;
    EXPECT_FALSE(g.CachedLastLogin("OP", "a", &last));
    EXPECT_TRUE(g.CachedLastLogin("OP", "home", &last));
    EXPECT_EQ(last, 1700000000);

    // password checks at once
    EXPECT_TRUE(g.AcquireCheck(0));
    EXPECT_FALSE(g.AcquireCheck(20));
    g.ReleaseCheck();
    EXPECT_TRUE(g.AcquireCheck(0));
    g.ReleaseCheck();
}

// Who is displaced when the connections waiting to log in are all taken (4 of them, an
// address's share being 3): the longest waiting of the address holding the most, the newcomer
// counted with its own, on a tie another address's; an address at its share displaces its own.
TEST(AdmissionUnit, NewcomerDisplacesTheOldestOfTheAddressHoldingTheMost) {
    TServerConfig cfg;
    cfg.maxConnections = 10;
    cfg.maxPendingLogins = 4;
    cfg.maxPendingPerAddress = 3;
    TAdmission adm(cfg);
    std::vector<int> displaced;
    int next = 1;
    auto admit = [&](const char* address) {
        const int id = next++;
        EXPECT_EQ(adm.Admit(id, QString::fromLatin1(address)), TAdmission::Verdict::Admitted);
        adm.Watch(id, [&displaced, id] { displaced.push_back(id); });
        return id;
    };
    // while there is room one address may take every place
    for (int i = 0; i < 4; ++i) admit("A");  // 1..4
    EXPECT_TRUE(displaced.empty());
    admit("B");  // 5
    EXPECT_EQ(displaced, (std::vector<int>{1}));
    admit("C");  // 6: A 3, B 1, C 0+1
    EXPECT_EQ(displaced, (std::vector<int>{1, 2}));
    admit("B");  // 7: A 2, B 1+1, C 1: a tie of A and B, the other address goes
    EXPECT_EQ(displaced, (std::vector<int>{1, 2, 3}));
    admit("D");  // 8: A 1 (4), B 2 (5, 7), C 1 (6): B holds the most
    EXPECT_EQ(displaced, (std::vector<int>{1, 2, 3, 5}));
    admit("A");  // 9: A 1+1 (4), B 1 (7), C 1 (6), D 1 (8): A holds the most with it
    EXPECT_EQ(displaced, (std::vector<int>{1, 2, 3, 5, 4}));
    // a connection that logged in or ended leaves room; a displaced one is gone already
    EXPECT_TRUE(adm.Promote(9));
    adm.Release(4, false);
    EXPECT_EQ(adm.Pending(), 3);
    admit("E");  // 10: room
    EXPECT_EQ(displaced.size(), 5u);
    // an address at its share takes the place of its own oldest, whoever holds more
    TAdmission own(cfg);
    displaced.clear();
    next = 1;
    auto admitOwn = [&](const char* address) {
        const int id = next++;
        EXPECT_EQ(own.Admit(id, QString::fromLatin1(address)), TAdmission::Verdict::Admitted);
        own.Watch(id, [&displaced, id] { displaced.push_back(id); });
    };
    for (const char* a : {"A", "A", "A", "B"}) admitOwn(a);
    admitOwn("A");  // A holds 3, its share
    EXPECT_EQ(displaced, (std::vector<int>{1}));
    EXPECT_FALSE(own.Watch(1, [] {}));  // displaced: no longer waiting
    // logged-in slots are counted apart; when they are full a newcomer is refused
    cfg.maxConnections = 1;
    EXPECT_EQ(own.Admit(100, QStringLiteral("Z")), TAdmission::Verdict::Admitted);
    EXPECT_TRUE(own.Promote(100));
    EXPECT_EQ(own.Admit(101, QStringLiteral("Z")), TAdmission::Verdict::ServerFull);
}

TEST_F(LoginDefence, ConnectionsThatDoNotLogInAreClosedAndLeaveUsersServed) {
    Start(QStringList{QStringLiteral("--max-connections"), QStringLiteral("2")} +
          Settings({"login_timeout=2", "max_pending_logins=3", "max_pending_per_address=3"}));
    RawClient user(*server);
    ASSERT_EQ(Status(user.Login(QStringLiteral("OP1"))), 0);

    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 4; ++i) silent.push_back(std::make_unique<RawClient>(*server));
    // the budget of connections waiting to log in was full: the first is displaced; a
    // logged-in user is still served
    EXPECT_EQ(ErrorCode(silent[0]->Next()), wire::kBusy);
    EXPECT_TRUE(silent[0]->ClosedByPeer());
    user.Send(2, QStringLiteral("GetCliente"), QCborArray{"K1"});
    EXPECT_EQ(Status(user.Next()), 0);

    // past the deadline the others are told and closed
    for (size_t i = 1; i < silent.size(); ++i) {
        EXPECT_EQ(ErrorCode(silent[i]->Next()), wire::kNotLoggedIn);
        EXPECT_TRUE(silent[i]->ClosedByPeer());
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

// The displacement of TAdmission end to end: the displaced connection is told "busy" and
// closed, the newcomer logs in.
TEST_F(LoginDefence, FullWaitingBudgetDisplacesTheAddressHoldingTheMost) {
    Start(Settings({"max_pending_logins=3", "max_pending_per_address=2"}));
    // with room, one address may hold more than its share
    RawClient a1(*server), a2(*server), a3(*server);
    ASSERT_TRUE(a3.Connected());
    EXPECT_FALSE(a3.ClosedByPeer(300));
    RawClient b1(*server, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(ErrorCode(a1.Next()), wire::kBusy);
    EXPECT_TRUE(a1.ClosedByPeer());
    EXPECT_EQ(Status(b1.Login(QStringLiteral("OP1"))), 0);
    // 127.0.0.1 holds its share of two: a newcomer from it takes the place of its own oldest
    RawClient c1(*server, QStringLiteral("127.0.0.3"));
    RawClient a4(*server);
    EXPECT_EQ(ErrorCode(a2.Next()), wire::kBusy);
    EXPECT_EQ(Status(a4.Login(QStringLiteral("OP2"))), 0);
    EXPECT_EQ(Status(a3.Login(QStringLiteral("OP2"))), 0);
    EXPECT_EQ(Status(c1.Login(QStringLiteral("OP1"))), 0);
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

namespace {

// Connections from loopback addresses that never log in, as a flood would hold them: each
// address keeps `perAddress` open, half silent and half dripping a frame one byte at a time,
// and opens another at once whenever the server closes one.
class Flood {
  public:
    Flood(quint16 port, int addresses, int perAddress) : port_(port), perAddress_(perAddress) {
        for (int i = 0; i < addresses; ++i)
            threads_.emplace_back([this, i] { Run(QStringLiteral("127.0.0.%1").arg(10 + i)); });
    }
    ~Flood() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    long Opened() const { return opened_; }

  private:
    int Open(const QString& address) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return -1;
        timeval tv{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.toLatin1().constData(), &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port_);
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            ::close(fd);
            return -1;
        }
        ++opened_;
        return fd;
    }
    void Run(const QString& address) {
        std::vector<pollfd> fds(static_cast<size_t>(perAddress_));
        std::vector<size_t> sent(fds.size());  // bytes of the drip each has sent
        for (auto& p : fds) p.fd = -1;
        // a frame header announcing 1000 bytes, then its bytes, one at a time
        const char drip[] = {0, 0, 3, char(0xE8), 'x'};
        QElapsedTimer sinceDrip;
        sinceDrip.start();
        while (!stop_) {
            for (size_t i = 0; i < fds.size(); ++i) {
                pollfd& p = fds[i];
                if (p.fd < 0) {
                    p.fd = Open(address);
                    sent[i] = 0;
                }
                p.events = POLLIN;
                p.revents = 0;
            }
            ::poll(fds.data(), fds.size(), 20);
            const bool dripNow = sinceDrip.elapsed() >= 200;
            if (dripNow) sinceDrip.restart();
            for (size_t i = 0; i < fds.size(); ++i) {
                pollfd& p = fds[i];
                if (p.fd < 0) continue;
                bool gone = false;
                if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                    char buf[512];
                    gone = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
                }
                if (!gone && dripNow && i % 2 == 1)
                    gone = ::send(p.fd, drip + std::min<size_t>(sent[i]++, 4), 1,
                                  MSG_NOSIGNAL | MSG_DONTWAIT) < 0;
                if (gone) {
                    ::close(p.fd);
                    p.fd = -1;
                }
            }
        }
        for (auto& p : fds)
            if (p.fd >= 0) ::close(p.fd);
    }

    quint16 port_;
    int perAddress_;
    std::atomic<bool> stop_{false};
    std::atomic<long> opened_{0};
    std::vector<std::thread> threads_;
};

}  // namespace

// Silent and slow-dripping connections from 16 addresses, reopened as fast as they are closed,
// against an operator logging in from another address; then 32 clerks behind one address
// logging in at once. The figures are printed.
TEST_F(LoginDefence, FloodFromManyAddressesAndAnOfficeBehindOneAddress) {
    Start();
    int ok = 0;
    qint64 slowest = 0;
    long opened = 0;
    {
        Flood flood(static_cast<quint16>(server->Port()), 16, 8);
        QThread::msleep(1000);  // the waiting budget is full and churning
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            RawClient c(*server, QStringLiteral("127.0.0.200"));
            if (Status(c.Login(QStringLiteral("OP1"))) == 0) ++ok;
            slowest = std::max(slowest, t.elapsed());
        }
        opened = flood.Opened();
    }
    std::cout << "[ figures  ] flood from 16 addresses (" << opened
              << " connections opened): legitimate logins " << ok << "/20, slowest " << slowest
              << " ms" << std::endl;
    EXPECT_EQ(ok, 20);

    // clerks who have worked there before (the first day they would wait as strangers, who
    // are spaced from the first attempt: they share two operator codes here)
    for (const char* op : {"OP1", "OP2"}) {
        RawClient c(*server);
        ASSERT_EQ(Status(c.Login(QString::fromLatin1(op))), 0);
    }
    QElapsedTimer t;
    t.start();
    std::vector<std::unique_ptr<RawClient>> clerks;
    for (int i = 0; i < 32; ++i) {
        clerks.push_back(std::make_unique<RawClient>(*server));
        clerks.back()->Send(1, QStringLiteral("Login"),
                            QCborArray{kServerName, i % 2 ? "OP1" : "OP2", kFixturePassword});
    }
    int in = 0;
    for (auto& c : clerks) in += Status(c->Next(30000)) == 0;
    std::cout << "[ figures  ] 32 clerks from one address: " << in << "/32 logged in in "
              << t.elapsed() << " ms" << std::endl;
    EXPECT_EQ(in, 32);
}

// The same flood against a TLS server, where a connection that never sends its half of the
// handshake (or sends junk slowly) is half-TLS; the operator logs in through the real client.
TEST_F(LoginDefence, HalfTlsFloodLeavesTheOperatorIn) {
    QTemporaryDir dir;
    QString cert, key;
    if (!MakeCertificate(dir, &cert, &key))
        GTEST_SKIP() << "openssl indisponível para gerar o certificado de teste";
    Start({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key});
    const TClientTls tls(cert);
    int ok = 0;
    qint64 slowest = 0;
    long opened = 0;
    {
        Flood flood(static_cast<quint16>(server->Port()), 16, 8);
        QThread::msleep(1000);
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            try {
                auto c = Connect(*server, QStringLiteral("OP1"));
                ok += Call(*c, QStringLiteral("GetCliente"), {"K1"}).status == 0;
            } catch (const std::exception& e) {
                std::cerr << e.what() << std::endl;
            }
            slowest = std::max(slowest, t.elapsed());
        }
        opened = flood.Opened();
    }
    std::cout << "[ figures  ] half-TLS flood from 16 addresses (" << opened
              << " connections opened): logins through TLS " << ok << "/20, slowest " << slowest
              << " ms" << std::endl;
    EXPECT_EQ(ok, 20);
}

// A crowd larger than the waiting budget, all from one address, through the real client:
// those displaced are told busy, wait a growing time, say so and get in.
TEST_F(LoginDefence, ClientsRefusedAsBusyTryAgainAndSaySo) {
    Start(Settings({"max_pending_logins=8", "max_pending_per_address=8"}));
    {
        RawClient before(*server);  // the operator has used this address before
        ASSERT_EQ(Status(before.Login(QStringLiteral("OP1"))), 0);
    }
    QElapsedTimer t;
    t.start();
    std::vector<std::unique_ptr<QProcess>> runs;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAG_PASSWORD"), kFixturePassword);
    for (int i = 0; i < 32; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->setProcessEnvironment(env);
        runs.back()->start(
            QStringLiteral(PAG_BIN_DIR "/pagctl"),
            {QStringLiteral("--server"), server->Address(), QStringLiteral("--operator"),
             QStringLiteral("OP1"), QStringLiteral("call"), QStringLiteral("GetCliente"),
             QStringLiteral(R"(["K1"])")});
    }
    int done = 0, retried = 0;
    for (auto& p : runs) {
        p->waitForFinished(60000);
        const QString err = QString::fromUtf8(p->readAllStandardError());
        done += p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
        retried += err.contains(u"ocupado; nova tentativa em");
        if (p->exitCode() != 0) std::cerr << err.toStdString();
    }
    std::cout << "[ figures  ] 32 pagctl at once, 8 may wait to log in: " << done
              << "/32 answered, " << retried << " retried after busy, all in " << t.elapsed()
              << " ms" << std::endl;
    EXPECT_EQ(done, 32);
}

// A server that stays busy: the client's tries end with the call timeout, and the error says
// how many there were.
TEST_F(LoginDefence, ClientGivesUpOnABusyServerAfterItsTimeout) {
    Start({QStringLiteral("--max-connections"), QStringLiteral("1")});
    auto first = Connect(*server, QStringLiteral("OP1"));
    TNetConnection c;
    c.ServerName = kServerName;
    c.Host = server->Host();
    c.Port = server->Port();
    c.TimeoutMs = 1500;
    QStringList notes;
    c.OnRetry = [&](const QString& note) { notes << note; };
    try {
        c.SetConnected(true);
        ADD_FAILURE() << "entrou num servidor lotado";
    } catch (const ENetError& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(u"ocupado")) << e.what();
        EXPECT_TRUE(text.contains(QStringLiteral("%1 tentativas").arg(notes.size() + 1)))
            << e.what();
    }
    ASSERT_GE(notes.size(), 2);
    EXPECT_TRUE(notes.first().contains(u"ocupado; nova tentativa em"))
        << notes.first().toStdString();
    // once a slot is free it gets in
    first.reset();
    QThread::msleep(200);
    c.TimeoutMs = 5000;
    EXPECT_NO_THROW(c.SetConnected(true));
}

// Guessing an operator's password from 8 addresses while its owner logs in from one it has
// used before. The wait times are a tenth of the defaults (login_delay_ms 25, strangers' cap
// 30 s), so 12 s here stand for the 2 minutes at the defaults: the same doublings, in the
// same number, come in a tenth of the time. The figures are printed.
class LoginStrangers : public EngineServerTest {};

TEST_P(LoginStrangers, GuessingFromManyAddressesNeitherGetsFarNorKeepsTheOwnerOut) {
    Start(Settings({"login_delay_ms=25", "login_delay_max_ms=800",
                    "login_stranger_delay_max_ms=30000", "login_lock_failures=1000"}));
    const QString home = QStringLiteral("127.0.0.50");
    {
        RawClient first(*server, home);
        ASSERT_EQ(Status(first.Login(QStringLiteral("OP2"))), 0);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> guesses{0};
    std::vector<std::thread> attackers;
    for (int i = 0; i < 8; ++i)
        attackers.emplace_back([&, i] {
            const QString from = QStringLiteral("127.0.0.%1").arg(21 + i);
            while (!stop) {
                RawClient c(*server, from);
                for (int k = 0; k < 3 && !stop; ++k) {
                    c.Send(k, QStringLiteral("Login"), QCborArray{kServerName, "OP2", "errada"});
                    // at the stop a turn still to come is given up: it is not within the time
                    QCborMap a;
                    while (!stop && c.Open() && a.isEmpty()) a = c.Next(100);
                    if (Status(a) < 0) break;
                    ++guesses;
                }
            }
        });
    int tries = 0, firstTry = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 12000) {
        RawClient owner(*server, home);
        ++tries;
        firstTry += Status(owner.Login(QStringLiteral("OP2"))) == 0;
        QThread::msleep(500);
    }
    stop = true;
    for (auto& a : attackers) a.join();
    // every Login whose password was verified is logged with checked=1
    const QRegularExpression checked(
        QStringLiteral("event=login [^\\n]*op=OP2 [^\\n]*status=1 checked=1 peer=127\\.0\\.0\\.2"));
    const qsizetype checks = server->Log().count(checked);
    std::cout << "[ figures  ] 8 addresses guessing for 12 s (2 min at the default waits): "
              << guesses << " refusals, " << checks << " password checks; owner logged in "
              << firstTry << "/" << tries << " at the first try" << std::endl;
    EXPECT_LE(checks, 10);
    EXPECT_EQ(firstTry, tries);
}

PAG_INSTANTIATE_ENGINES(LoginStrangers);
