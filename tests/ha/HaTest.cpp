// PostgreSQL with a standby that takes over (scripts/ha-cluster.sh: PAG_TEST_HA_URL and its
// nodes): the primary killed while clients save, and the lists read from a standby.
#include <signal.h>

#include <QCborArray>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QThread>
#include <cstdio>
#include <map>

#include "ServerTestUtil.h"
#include "core/Database.h"

namespace {

QString HaUrl() {
    return qEnvironmentVariable("PAG_TEST_HA_URL");
}

// The nodes' data folders by port ("PORT=DIR ...").
std::map<int, QString> HaNodes() {
    std::map<int, QString> nodes;
    for (const QString& pair :
         qEnvironmentVariable("PAG_TEST_HA_NODES").split(u' ', Qt::SkipEmptyParts))
        nodes[pair.section(u'=', 0, 0).toInt()] = pair.section(u'=', 1);
    return nodes;
}

// A fresh connection of its own for one question (the set's nodes come and go).
QVariant Ask(const QString& url, const QString& sql, const QVariantList& binds = {}) {
    static int n = 0;
    const QString name = QStringLiteral("ha_ask_%1").arg(++n);
    QVariant v;
    try {
        QSqlDatabase db = OpenDatabase(url, name);
        QSqlQuery q = ExecSql(db, sql, binds);
        if (q.next()) v = q.value(0);
        q = QSqlQuery();
        db.close();
    } catch (const EDatabaseError&) {
    }
    QSqlDatabase::removeDatabase(name);
    return v;
}

// The monitor reports every node settled as primary or secondary (synchronous replication on).
bool Stable() {
    const QVariant settled =
        Ask(qEnvironmentVariable("PAG_TEST_HA_MONITOR"),
            QStringLiteral("SELECT count(*) FROM pgautofailover.current_state('default') WHERE "
                           "current_group_state = assigned_group_state AND current_group_state IN "
                           "('primary', 'secondary')"));
    return settled.isValid() && settled.toInt() == static_cast<int>(HaNodes().size());
}

bool WaitStable(int timeoutMs = 120000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (Stable()) return true;
        QThread::msleep(200);
    }
    return false;
}

// The port of the node that is primary now (0 when none answers).
int PrimaryPort(const QString& url) {
    return Ask(url, QStringLiteral("SELECT inet_server_port()")).toInt();
}

// The URL of one node (the test database's on that port alone).
QString NodeUrl(const QString& dbUrl, int port) {
    const qsizetype at = dbUrl.indexOf(u'@') + 1;
    const qsizetype path = dbUrl.indexOf(u'/', at);
    const qsizetype query = dbUrl.indexOf(u'?', path);
    return dbUrl.left(at) + QStringLiteral("127.0.0.1:%1").arg(port) +
           dbUrl.mid(path, query < 0 ? -1 : query - path);
}

// kill -9 of the primary's postmaster; its pid is the first line of postmaster.pid.
bool KillPrimary(const QString& url) {
    const int port = PrimaryPort(url);
    const auto nodes = HaNodes();
    if (!nodes.count(port)) return false;
    QFile pidFile(nodes.at(port) + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) return false;
    const qint64 pid = QString::fromLatin1(pidFile.readLine()).trimmed().toLongLong();
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

// The node waits for the standbys' replay to reach the primary's position.
bool WaitReplayed(const QString& primaryUrl, const QString& standbyUrl, int timeoutMs = 30000) {
    const QString lsn =
        Ask(primaryUrl, QStringLiteral("SELECT pg_current_wal_lsn()::text")).toString();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (Ask(standbyUrl, QStringLiteral("SELECT pg_last_wal_replay_lsn() >= ?::pg_lsn"), {lsn})
                .toBool())
            return true;
        QThread::msleep(50);
    }
    return false;
}

class Ha : public ::testing::Test {
  protected:
    void SetUp() override {
        if (HaUrl().isEmpty())
            GTEST_SKIP() << "PAG_TEST_HA_URL não definida (scripts/ha-cluster.sh): ignorado";
        ASSERT_TRUE(WaitStable()) << "o conjunto não está estável";
        // The primary first: a standby that has not yet replayed the test database's creation
        // refuses a connection to it, and libpq takes that as the end of the attempt.
        const int primary = PrimaryPort(HaUrl());
        QStringList hosts{QStringLiteral("127.0.0.1:%1").arg(primary)};
        for (const auto& [port, dir] : HaNodes())
            if (port != primary) hosts << QStringLiteral("127.0.0.1:%1").arg(port);
        TestDatabase::Options o;
        o.cluster = QStringLiteral("postgresql://pag@%1/postgres?target_session_attrs=read-write")
                        .arg(hosts.join(u','));
        db = std::make_unique<TestDatabase>(Engine::PostgreSQL, o);
        WriteFixture(*db);
    }
    void TearDown() override {
        if (HasFailure() && server)
            std::cerr << "--- registro do servidor ---\n" << server->Log().toStdString();
        server.reset();
        if (db) WaitStable();  // the database is dropped on the primary
        db.reset();
    }
    void Start(const QStringList& extra) {
        server = std::make_unique<ServerProcess>(db->Url(), extra);
        ASSERT_TRUE(server->Started()) << server->Error().toStdString();
    }
    // Copies of L1 (one client line of 60, one of 40), one per client, so that the clients'
    // saves never meet.
    void CloneL1(const QString& lancto) {
        const struct {
            const char* table;
            const char* cols;
        } tables[] = {
            {"CONTAPAGAR",
             "CDEMPRESA, CDFORNECED, NRNOTAFISC, CDSERIEENTR, DTEMISSAO, DTENTRSAID, VRNOTAFISC, "
             "IDSTATUS, CDFILIORIG, CDFILILANC, CDTIPOOPER, IDBLOQNFFIN, CDOPERACTPG, "
             "DTLANCAMENNF"},
            {"VENCPAGAR",
             "NRSEQVENPAG, NRPARCELAPAG, CDEMPRESA, DTATUAVENPAG, DTORIGVENPAG, VRORIGPAG, "
             "VRATUAPAG, IDSTATPAG, CDTPCTPAGAR, CDMOTIPROR, DTBAIXAPAG"},
            {"RATCTPAGAR",
             "NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, CDCENTCUST, VRPERATEIO, VRRATCCCTPAG, "
             "CDEMPRESA"},
            {"RATCLIPAGAR", "NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG"},
        };
        for (const auto& t : tables)
            db->Exec(QStringLiteral("INSERT INTO %1 (CDFILIAL, NRLANCTONF, %2) SELECT CDFILIAL, ?, "
                                    "%2 FROM %1 WHERE CDFILIAL = '0001' AND NRLANCTONF = 'L1'")
                         .arg(QLatin1String(t.table), QLatin1String(t.cols)),
                     {lancto});
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ServerProcess> server;
};

// Moves `step` from K2 to K1 on the copy `lancto`, from the values (k1, 100 - k1).
QCborMap Move(const QString& lancto, double k1, double step) {
    const auto line = [&](const char* client, double v) {
        return TLineRow{"0001", lancto, "01", "01", "0001", client, v};
    };
    return Delta({{"modify", line("K1", k1), line("K1", k1 + step)},
                  {"modify", line("K2", 100 - k1), line("K2", 100 - k1 - step)}})
        .value<QCborMap>();
}

QCborValue Data(const QCborMap& answer) {
    return answer.value(QStringLiteral("result")).toArray().at(2);
}

QString Key(int client, int n) {
    return QStringLiteral("%1%2")
        .arg(client, 8, 16, QLatin1Char('0'))
        .arg(n, 24, 16, QLatin1Char('0'));
}

struct TClerk {
    QString lancto;
    std::unique_ptr<RawClient> conn;
    double k1 = 60;   // as the database has it
    int applied = 0;  // saves on the database (acknowledged, or in flight and settled true)
    int sent = 0;
    QString key;  // of the save under way
    double step = 0;
    QStringList acknowledged;
};

}  // namespace

// The server tests' fixture instantiates its method suite, which has no tests here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Methods);

// 16 clerks save without pause while the primary's postmaster is killed, again and again
// (PAG_HA_KILLS, 3 by default). Every acknowledged save is on the primary that took over,
// whole (both lines, their audit rows, its key); every save in flight is settled by its
// request key, and what GetResultadoRateio answered is what the database holds.
TEST_F(Ha, NothingAcknowledgedIsLostWhenThePrimaryIsKilled) {
    const int kills = qEnvironmentVariableIsSet("PAG_HA_KILLS")
                          ? qEnvironmentVariableIntValue("PAG_HA_KILLS")
                          : 3;
    constexpr int kClerks = 16;
    std::vector<TClerk> clerks(kClerks);
    for (int i = 0; i < kClerks; ++i) {
        clerks[i].lancto = QStringLiteral("H%1").arg(i, 2, 10, QLatin1Char('0'));
        CloneL1(clerks[i].lancto);
    }
    Start({QStringLiteral("--set"), QStringLiteral("db_reconnect_timeout=60"),
           QStringLiteral("--set"), QStringLiteral("login_delay_ms=0")});
    auto connect = [&](TClerk& c) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            c.conn = std::make_unique<RawClient>(*server);
            if (Status(c.conn->Login(QStringLiteral("OP1"))) == 0) return true;
            QThread::msleep(200);
        }
        return false;
    };
    for (TClerk& c : clerks) ASSERT_TRUE(connect(c));

    int inFlight = 0, settledTrue = 0, acknowledged = 0;
    std::vector<qint64> firstSaveMs;
    QElapsedTimer clock;
    clock.start();
    qint64 killedAt = -1, nextKill = 1500;
    int killsDone = 0;
    bool failedSinceKill = false;
    // A save whose answer did not say it was applied: asked by its key until the database
    // answers (on a new connection when the old one is gone).
    auto settle = [&](TClerk& c) {
        ++inFlight;
        for (int attempt = 0; attempt < 600; ++attempt) {
            if (!c.conn->Open() && !connect(c)) continue;
            c.conn->Send(3, QStringLiteral("GetResultadoRateio"), QCborArray{c.key});
            const QCborMap a = c.conn->Next(90000);
            if (Status(a) == 0) {
                if (Data(a).toBool()) {
                    ++settledTrue;
                    ++c.applied;
                    c.k1 += c.step;
                }
                return true;
            }
            QThread::msleep(100);
        }
        return false;
    };
    bool stopping = false;
    while (!stopping) {
        for (int i = 0; i < kClerks; ++i) {
            TClerk& c = clerks[i];
            c.step = c.k1 < 60.5 ? 1 : -1;
            c.key = Key(i, ++c.sent);
            c.conn->Send(2, QStringLiteral("SetRateioCli"),
                         QCborArray{Move(c.lancto, c.k1, c.step), c.key});
        }
        for (TClerk& c : clerks) {
            const QCborMap a = c.conn->Next(90000);
            if (Status(a) == 0) {
                ++acknowledged;
                ++c.applied;
                c.k1 += c.step;
                c.acknowledged << c.key;
                // the first save after the outage (the backends of a killed postmaster may
                // still answer for a moment)
                if (killedAt >= 0 && (failedSinceKill || clock.elapsed() - killedAt > 10000)) {
                    firstSaveMs.push_back(clock.elapsed() - killedAt);
                    killedAt = -1;
                }
            } else {
                if (killedAt >= 0) failedSinceKill = true;
                ASSERT_TRUE(settle(c))
                    << "a gravação " << c.key.toStdString() << " não foi esclarecida";
            }
        }
        if (killedAt < 0 && clock.elapsed() >= nextKill) {
            if (killsDone == kills) {
                stopping = true;
            } else if (Stable()) {
                ASSERT_TRUE(KillPrimary(db->Url())) << "o primário não foi encontrado";
                killedAt = clock.elapsed();
                failedSinceKill = false;
                ++killsDone;
                nextKill = killedAt + 1500;
            }
        }
        if (killedAt >= 0) nextKill = clock.elapsed() + 1500;
    }

    // What the database holds, on the primary of now.
    ASSERT_TRUE(WaitStable());
    QSqlDatabase check = db->OpenConnection();
    int lost = 0;
    for (const TClerk& c : clerks) {
        QSqlQuery q =
            ExecSql(check,
                    QStringLiteral("SELECT CDCLIENTE, VRRATCCCTPAG FROM RATCLIPAGAR WHERE "
                                   "CDFILIAL = '0001' AND NRLANCTONF = ? ORDER BY 1"),
                    {c.lancto});
        QStringList lines;
        while (q.next())
            lines << q.value(0).toString() + u'=' + QString::number(q.value(1).toDouble());
        EXPECT_EQ(lines, (QStringList{QStringLiteral("K1=%1").arg(c.k1),
                                      QStringLiteral("K2=%1").arg(100 - c.k1)}))
            << c.lancto.toStdString();
        // two audit rows per save applied: each whole, none twice, none missing
        QSqlQuery audit = ExecSql(check,
                                  QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI WHERE "
                                                 "CDFILIAL = '0001' AND NRLANCTONF = ?"),
                                  {c.lancto});
        audit.next();
        EXPECT_EQ(audit.value(0).toInt(), 2 * c.applied) << c.lancto.toStdString();
        for (const QString& k : c.acknowledged) {
            QSqlQuery r = ExecSql(check,
                                  QStringLiteral("SELECT IDSITUACAO FROM REQRATEIOCLI WHERE "
                                                 "CDCHAVEREQ = ?"),
                                  {k});
            if (!r.next() || r.value(0).toString() != u"G") ++lost;
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(static_cast<int>(firstSaveMs.size()), kills);
    QString times;
    for (qint64 ms : firstSaveMs) times += QStringLiteral(" %1").arg(ms);
    const QString log = server->Log();
    std::printf(
        "ha: %d quedas do primário, %d gravações confirmadas, %d em curso (%d aplicadas; "
        "esclarecidas pelo servidor: %lld, %lld aplicadas), %d perdidas; primeira "
        "gravação após a queda (ms):%s\n",
        kills, acknowledged, inFlight, settledTrue,
        static_cast<long long>(log.count(QLatin1String("event=save-settled"))),
        static_cast<long long>(log.count(QLatin1String("applied=yes"))), lost, qPrintable(times));
    std::fflush(stdout);
    EXPECT_TRUE(server->Log().contains(u"event=db-reconnected")) << "sem a linha de reconexão";
}

// With read_replicas, a clerk's lists come from the standby, but from the primary from their
// save until the standby has replayed it: with the standby's replay paused, the clerk who
// saved sees the save, another clerk (reading the standby) does not yet; once replayed, the
// first clerk reads the standby again (and so misses a save of the other).
TEST_F(Ha, ReadsFromTheStandbyShowTheClerksOwnLastSave) {
    const int primary = PrimaryPort(db->Url());
    int standby = 0;
    for (const auto& [port, dir] : HaNodes())
        if (port != primary) standby = port;
    ASSERT_GT(standby, 0);
    const QString primaryUrl = NodeUrl(db->Url(), primary);
    const QString standbyUrl = NodeUrl(db->Url(), standby);
    ASSERT_TRUE(WaitReplayed(primaryUrl, standbyUrl));
    Start({QStringLiteral("--set"), QStringLiteral("read_replicas=") + db->Url()});
    // replay resumes whatever becomes of the test
    struct TResume {
        QString url;
        ~TResume() { Ask(url, QStringLiteral("SELECT pg_wal_replay_resume()")); }
    } resume{standbyUrl};

    auto a = Connect(*server, QStringLiteral("OP1"));
    auto b = Connect(*server, QStringLiteral("OP1"));
    const QVariantList l1{"0001", "L1", "01", "01"};
    auto history = [&](TNetConnection& c) {
        const TAnswer h = Call(c, QStringLiteral("GetHistRateioCli"), l1);
        EXPECT_EQ(h.status, 0) << h.message.toStdString();
        return static_cast<int>(PacketRows(h.data.toList().value(0)).size());
    };
    auto save = [&](TNetConnection& c, double k1) {
        const TAnswer s =
            Call(c, QStringLiteral("SetRateioCli"), {QVariant::fromValue(MoveDelta(k1, 5))});
        EXPECT_EQ(s.status, 0) << s.message.toStdString();
    };
    ASSERT_EQ(history(*a), 0);
    ASSERT_EQ(history(*b), 0);

    Ask(standbyUrl, QStringLiteral("SELECT pg_wal_replay_pause()"));
    save(*a, 60);
    EXPECT_EQ(history(*a), 2) << "o escriturário não vê a própria gravação";
    EXPECT_EQ(history(*b), 0) << "a leitura do outro não veio do standby";
    // the payables list, from each side
    for (TNetConnection* c : {a.get(), b.get()}) {
        const TAnswer list = Call(*c, QStringLiteral("GetContaPagar"), OpenCriteria());
        EXPECT_EQ(list.status, 0) << list.message.toStdString();
        EXPECT_FALSE(RowTags(list).isEmpty());
    }

    Ask(standbyUrl, QStringLiteral("SELECT pg_wal_replay_resume()"));
    ASSERT_TRUE(WaitReplayed(primaryUrl, standbyUrl));
    EXPECT_EQ(history(*b), 2);
    Ask(standbyUrl, QStringLiteral("SELECT pg_wal_replay_pause()"));
    save(*b, 65);
    EXPECT_EQ(history(*b), 4);
    EXPECT_EQ(history(*a), 2) << "a leitura não voltou ao standby depois da reprodução";
}
