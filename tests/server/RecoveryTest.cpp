// The server over time: a read survives a lost database connection, request keys are deleted
// after their time, and the server's own connections never wait on SQLite's busy handler.
#include <QCborArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include "ServerTestUtil.h"

namespace {

class Recovery : public EngineServerTest {};
class SqliteBusy : public ServerTest {};

// Ends the server's connections to the test's database, as a restart of PostgreSQL does.
void DropServerConnections(TestDatabase& db) {
    db.Scalar(
        QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                       "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
}

}  // namespace

// After the connection is lost, the session's next read is answered (on a new connection);
// a save is not run again behind the client's back: it fails, nothing of it is stored, and
// the next one goes through.
TEST_P(Recovery, AReadSurvivesALostConnectionASaveIsNotRepeated) {
    if (GetParam() != Engine::PostgreSQL) GTEST_SKIP() << "só o PostgreSQL perde a conexão";
    Start();
    RawClient c(*server);
    ASSERT_EQ(Status(c.Login(QStringLiteral("OP1"))), 0);
    const QCborArray key{QStringLiteral("0001"), QStringLiteral("L1"), QStringLiteral("01"),
                         QStringLiteral("01")};
    for (int round = 0; round < 3; ++round) {
        c.Send(10 + round, QStringLiteral("GetRatCtPagar"), key);
        ASSERT_EQ(Status(c.Next()), 0);
        DropServerConnections(*db);
        c.Send(20 + round, QStringLiteral("GetRatCtPagar"), key);
        const QCborMap read = c.Next();
        EXPECT_EQ(Status(read), 0) << "rodada " << round << ": " << Message(read).toStdString();
    }
    DropServerConnections(*db);
    c.Send(30, QStringLiteral("SetRateioCli"),
           QCborArray{MoveDelta(60, 5), QStringLiteral("0123456789abcdef0123456789abcdef")});
    EXPECT_EQ(Status(c.Next()), 1);
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=60.00", "0001:K2=40.00"}));
    c.Send(31, QStringLiteral("SetRateioCli"),
           QCborArray{MoveDelta(60, 5), QStringLiteral("fedcba9876543210fedcba9876543210")});
    EXPECT_EQ(Status(c.Next()), 0);
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=65.00", "0001:K2=35.00"}));
    EXPECT_TRUE(server->Log().contains(u"event=db-reconnected")) << server->Log().toStdString();
}

// Keys older than request_key_days go at start (and every hour); the newer stay.
TEST_P(Recovery, RequestKeysAreDeletedAfterTheirTime) {
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char* key;
        int daysAgo;
        bool kept;
    } keys[] = {{"00000000000000000000000000000001", 0, true},
                {"00000000000000000000000000000002", 4, true},
                {"00000000000000000000000000000003", 6, false},
                {"00000000000000000000000000000004", 400, false}};
    for (const auto& k : keys)
        db->Exec(QStringLiteral("INSERT INTO REQRATEIOCLI (CDCHAVEREQ, IDSITUACAO, CDOPERADOR, "
                                "DTHRGRAVACAO) VALUES (?, 'G', 'OP1', ?)"),
                 {QString::fromLatin1(k.key),
                  now.addDays(-k.daysAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))});
    Start({QStringLiteral("--set"), QStringLiteral("request_key_days=5")});
    QElapsedTimer t;
    t.start();
    while (!server->Log().contains(u"event=request-keys-purged") && t.elapsed() < 15000)
        QThread::msleep(50);
    EXPECT_TRUE(server->Log().contains(u"event=request-keys-purged keys=2"))
        << server->Log().toStdString();
    for (const auto& k : keys)
        EXPECT_EQ(db->Scalar(QStringLiteral("SELECT COUNT(*) FROM REQRATEIOCLI WHERE "
                                            "CDCHAVEREQ = ?"),
                             {QString::fromLatin1(k.key)})
                      .toInt(),
                  k.kept ? 1 : 0)
            << k.key;
}

PAG_INSTANTIATE_ENGINES(Recovery);

// Saves, refused logins (whose failures the server writes) and connections that come and go,
// all at once on one SQLite file that no other process opens: the server's own writers take
// turns, so SQLite's busy handler is never met.
TEST_F(SqliteBusy, SavesLoginFailuresAndNewConnectionsNeverMeetTheBusyHandler) {
    Start({QStringLiteral("--set"), QStringLiteral("login_delay_ms=0"), QStringLiteral("--set"),
           QStringLiteral("login_lock_failures=10000"), QStringLiteral("--set"),
           QStringLiteral("max_pending_per_address=64"), QStringLiteral("--set"),
           QStringLiteral("max_pending_logins=64")});
    RawClient saver(*server);
    ASSERT_EQ(Status(saver.Login(QStringLiteral("OP1"))), 0);
    double k1 = 60;
    QElapsedTimer t;
    t.start();
    int saves = 0, refused = 0, visits = 0;
    for (qint64 id = 100; t.elapsed() < 4000; ++id) {
        const double step = id % 2 == 0 ? -1 : 1;
        saver.Send(id, QStringLiteral("SetRateioCli"), QCborArray{MoveDelta(k1, step)});
        // meanwhile wrong passwords for an operator that exists, and visitors that read
        std::vector<std::unique_ptr<RawClient>> others;
        for (int i = 0; i < 4; ++i) {
            others.push_back(std::make_unique<RawClient>(*server));
            others.back()->Send(
                1, QStringLiteral("Login"),
                QCborArray{kServerName, i % 2 ? QStringLiteral("OP2") : QStringLiteral("OP1"),
                           i % 2 ? QStringLiteral("errada") : kFixturePassword});
        }
        for (int i = 0; i < 4; ++i) {
            const QCborMap a = others[i]->Next();
            if (i % 2) {
                refused += Status(a) == 1;
            } else if (Status(a) == 0) {
                others[i]->Send(2, QStringLiteral("GetCliente"), QCborArray{QStringLiteral("K1")});
                visits += Status(others[i]->Next()) == 0;
            }
        }
        const QCborMap a = saver.Next(30000);
        ASSERT_EQ(Status(a), 0) << Message(a).toStdString();
        k1 += step;
        ++saves;
    }
    std::printf("[ figures  ] %d gravações, %d logins recusados, %d visitas em 4 s\n", saves,
                refused, visits);
    EXPECT_GT(refused, 0);
    EXPECT_GT(visits, 0);
    EXPECT_FALSE(server->Log().contains(u"sqlite-busy")) << server->Log().toStdString();
}
