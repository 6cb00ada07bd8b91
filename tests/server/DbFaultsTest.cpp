// The database going wrong under a running server, or wrong from the start: a save is never
// acknowledged into a file nobody will read, the server starts only on a database made by
// pag-db init, and each kind of fault tells the clerk which it is.
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include "ServerTestUtil.h"
#include "server/Sql.h"

namespace {

QString SqlitePath(const TestDatabase& db) {
    return db.Url().mid(QStringLiteral("sqlite:").size());
}

using DbFaults = ServerTest;

// Removed, or replaced by another file (a copy put in its place, before the first save too):
// the saves after it are refused with a message that says so and an error in the log, and no
// save is answered "gravado" after the change.
TEST_F(DbFaults, ASaveIntoAFileRemovedOrReplacedIsRefusedAndLogged) {
    enum Fault { Removed, Replaced, ReplacedBeforeAnySave };
    for (const Fault fault : {Removed, Replaced, ReplacedBeforeAnySave}) {
        SCOPED_TRACE(fault == Removed ? "removed" : fault == Replaced ? "replaced" : "early");
        MakeDatabase(Engine::SQLite);
        Start();
        RawClient c(*server);
        ASSERT_EQ(Status(c.Login(QStringLiteral("OP1"))), 0);
        double k1 = 60;
        if (fault != ReplacedBeforeAnySave) {
            c.Send(1, QStringLiteral("SetRateioCli"), QCborArray{MoveDelta(k1, 1)});
            ASSERT_EQ(Status(c.Next()), 0);
            k1 += 1;
        }

        const QString path = SqlitePath(*db);
        if (fault != Removed) {
            // the copy holds every save so far
            QSqlQuery q = db->Exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            ASSERT_TRUE(q.next());
            ASSERT_EQ(q.value(0).toInt(), 0) << "checkpoint busy";
        }
        db->Db().close();
        if (fault != Removed) {
            ASSERT_TRUE(QFile::copy(path, path + QStringLiteral(".copia")));
            ASSERT_EQ(::rename(qPrintable(path + QStringLiteral(".copia")), qPrintable(path)), 0);
        } else {
            for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
        }
        for (int i = 0; i < 3; ++i) {
            c.Send(2 + i, QStringLiteral("SetRateioCli"), QCborArray{MoveDelta(k1 + i, 1)});
            const QCborMap a = c.Next();
            EXPECT_EQ(Status(a), 1);
            EXPECT_EQ(Message(a), DbFailureMessage(TDbFault::Gone));
        }
        EXPECT_TRUE(server->Log().contains(u"ERROR event=db-file-gone"))
            << server->Log().toStdString();
        EXPECT_EQ(server->Stop(), 0);
        if (fault != Removed) {
            // the file in place holds what was saved before and nothing after
            db->Db().open();
            EXPECT_EQ(StoredLines(*db, QStringLiteral("0001"), QStringLiteral("L1")),
                      (QStringList{QStringLiteral("0001:K1=%1.00").arg(k1),
                                   QStringLiteral("0001:K2=%1.00").arg(100 - k1)}));
        }
    }
}

// A missing path or a file without the schema: a clear message and a non-zero exit, and no
// file made.
TEST_F(DbFaults, TheServerStartsOnlyOnADatabaseMadeByPagDbInit) {
    const QString path = SqlitePath(*db);
    const QString missing = path + QStringLiteral(".nao-existe");
    {
        ServerProcess s(QStringLiteral("sqlite:") + missing, {}, 15000);
        EXPECT_FALSE(s.Started());
        EXPECT_NE(s.Stop(), 0);
        EXPECT_TRUE(s.Log().contains(u"não existe")) << s.Log().toStdString();
        EXPECT_TRUE(s.Log().contains(u"pag-db init")) << s.Log().toStdString();
        EXPECT_FALSE(QFile::exists(missing));
    }
    const QString other = path + QStringLiteral(".outro");
    {
        QSqlDatabase o = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "outro");
        o.setDatabaseName(other);
        ASSERT_TRUE(o.open());
        ASSERT_TRUE(QSqlQuery(o).exec(QStringLiteral("CREATE TABLE X (A INTEGER)")));
        o.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("outro"));
    {
        ServerProcess s(QStringLiteral("sqlite:") + other, {}, 15000);
        EXPECT_FALSE(s.Started());
        EXPECT_NE(s.Stop(), 0);
        EXPECT_TRUE(s.Log().contains(u"não tem o esquema")) << s.Log().toStdString();
    }
}

using DbFaultsOnEngines = EngineServerTest;

// The server's connection cut under it (PostgreSQL ends it): the save that meets the cut says
// the database is not responding, not the generic fault, and is not stored. A server that sees
// the cut before the save reconnects and runs the save whole instead.
TEST_P(DbFaultsOnEngines, ASaveOverALostConnectionSaysTheDatabaseIsDown) {
    if (GetParam() != Engine::PostgreSQL) GTEST_SKIP() << "PostgreSQL only";
    Start();
    RawClient c(*server);
    ASSERT_EQ(Status(c.Login(QStringLiteral("OP1"))), 0);
    // Each ended before the save is sent (waiting up to 10 s for it; on a loaded machine the
    // wait may run out, so the ends are counted and then waited for). Only this test's
    // database: the CASE keeps the planner from calling the function before the conditions.
    const int cut =
        db->Scalar(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN datname = current_database() "
                                  "AND pid <> pg_backend_pid() THEN "
                                  "pg_terminate_backend(pid, 10000)::int ELSE 0 END), 0) "
                                  "FROM pg_stat_activity"))
            .toInt();
    ASSERT_GE(cut, 1);
    for (int i = 0; i < 200; ++i) {
        const int left = db->Scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity "
                                                   "WHERE datname = current_database() AND "
                                                   "pid <> pg_backend_pid()"))
                             .toInt();
        if (left == 0) break;
        QThread::msleep(50);
    }
    c.Send(1, QStringLiteral("SetRateioCli"), QCborArray{MoveDelta(60, 1)});
    const QCborMap a = c.Next();
    const QString log = server->Log();
    if (log.contains(u"event=db-reconnected")) {
        // the server saw the cut before the save and reconnected first: the save ran whole on
        // the new connection, once
        EXPECT_EQ(Status(a), 0) << Message(a).toStdString();
        EXPECT_NE(StoredLines(*db, QStringLiteral("0001"), QStringLiteral("L1")),
                  (QStringList{"0001:K1=60.00", "0001:K2=40.00"}));
        return;
    }
    EXPECT_EQ(Status(a), 1);
    EXPECT_EQ(Message(a), DbFailureMessage(TDbFault::Down));
    EXPECT_TRUE(log.contains(u"kind=down")) << log.toStdString();
    EXPECT_EQ(StoredLines(*db, QStringLiteral("0001"), QStringLiteral("L1")),
              (QStringList{"0001:K1=60.00", "0001:K2=40.00"}));
}

PAG_INSTANTIATE_ENGINES(DbFaultsOnEngines);

}  // namespace
