// The server's own database layer on both engines: what goes in as a bound parameter comes
// back the same, statements are reused safely, and piped statements answer in order.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>
#include <cstring>
#include <functional>

#include "core/Database.h"
#include "core/Values.h"
#include "server/Db.h"
#include "server/Sql.h"
#include "support/TestDatabase.h"

namespace {

// Two connections to one database: fixture_ creates the table, and db_ is the layer under test.
class DbLayer : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip inside the base SetUp only returns from that function, so it has to be checked
        // again before using an engine that may not be there.
        if (IsSkipped()) return;
        fixture_ = std::make_unique<TestDatabase>(GetParam());
        fixture_->Exec(
            QStringLiteral("CREATE TABLE TDBLAYER (A VARCHAR(40) PRIMARY KEY, "
                           "B DOUBLE PRECISION, C DATE, D TIMESTAMP, E BIGINT)"));
        db_ = TDb::Open(fixture_->Url());
    }
    // The connection goes before the database it is open on. After a skipped SetUp both pointers
    // are null and the resets do nothing.
    void TearDown() override {
        db_.reset();
        fixture_.reset();
    }
    std::unique_ptr<TestDatabase> fixture_;
    std::unique_ptr<TDb> db_;
};

// Compares the bytes, since == would take 0.0 and -0.0 for the same value.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_P(DbLayer, EveryKindOfValueComesBackAsBound) {
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 7, 250));
    // The values are picked to break under a lossy conversion. 0.1 + 0.2 needs 17 significant
    // digits to come back the same, and -9007199254740993 is one past 2^53 in size, so a trip
    // through a double would change it. The second text holds a quote and a question mark, which
    // must stay plain data.
    const struct {
        QString text;
        double real;
        qint64 integer;
    } cases[] = {
        {QStringLiteral("Ação ÇÃO “aspas” 日本"), 0.1 + 0.2, 1},
        {QStringLiteral("it's ? not a parameter"), 1e300, -9007199254740993LL},
        {QStringLiteral("x"), -0.000123456789012345678, 0},
    };
    // The leading :: is needed inside a test, where a bare Run would find the member of that name
    // in testing::Test.
    for (const auto& c : cases)
        ::Run(*db_, QStringLiteral("INSERT INTO TDBLAYER (A, B, C, D, E) VALUES (?, ?, ?, ?, ?)"),
              {c.text, c.real, TBind::FromVariant(BindDate(QDate(2024, 2, 29), db_->postgres())),
               TimestampParam(when), c.integer});
    ::Run(*db_, QStringLiteral("INSERT INTO TDBLAYER (A, B, C, D, E) VALUES (?, ?, ?, ?, ?)"),
          {QStringLiteral("nulos"), TBind(), TBind(), TBind(), TBind()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // a '?' inside a literal is not a parameter
        TRows r = ::Run(*db_,
                        QStringLiteral("SELECT A, B, C, D, E, '?' FROM TDBLAYER WHERE A = ? AND "
                                       "A <> 'a?b'"),
                        {c.text});
        ASSERT_TRUE(r.Next());
        EXPECT_EQ(r.Text(0), c.text);
        EXPECT_TRUE(SameBits(r.Real(1), c.real)) << r.Real(1);
        EXPECT_EQ(DateCell(r, 2).toDouble(), DateToSerial(QDate(2024, 2, 29)));
        // The date must match exactly, but the timestamp is allowed a tiny difference for the
        // rounding of its time of day.
        EXPECT_NEAR(TimestampCell(r, 3).toDouble(), DateTimeToSerial(when), 1e-8);
        EXPECT_EQ(r.Int(4), c.integer);
        EXPECT_EQ(r.Text(5), QStringLiteral("?"));
        EXPECT_FALSE(r.Next());
    }
    TRows n = ::Run(*db_, QStringLiteral("SELECT B, C, D, E FROM TDBLAYER WHERE A = ?"),
                    {QStringLiteral("nulos")});
    ASSERT_TRUE(n.Next());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(n.IsNull(i)) << i;
    // The cell helpers must hand a NULL on as a null value and not as zero, which would read as a
    // real amount or date.
    EXPECT_TRUE(FloatCell(n, 0).isNull());
    EXPECT_TRUE(DateCell(n, 1).isNull());
}

TEST_P(DbLayer, AStatementIsReusedWhileItsRowsAreOpenAndAfter) {
    // E holds the character code of the letter, 97 to 99, so the bounds below select by letter: E
    // >= 'b' finds b and c.
    for (const char* a : {"a", "b", "c"})
        EXPECT_EQ(::Run(*db_, QStringLiteral("INSERT INTO TDBLAYER (A, E) VALUES (?, ?)"),
                        {a, static_cast<qint64>(a[0])})
                      .Affected(),
                  1);
    const QString sql = QStringLiteral("SELECT A FROM TDBLAYER WHERE E >= ? ORDER BY A");
    // the same text again inside its own loop, then several times over (prepared by then)
    TRows outer = ::Run(*db_, sql, {qint64{'a'}});
    QStringList seen;
    // The inner query has the same text as the outer one, whose rows are still being read. If both
    // shared one cursor, the outer loop would skip rows or end early. Each of its three passes
    // must count b and c, giving 2.
    while (outer.Next()) {
        const QString a = outer.Text(0);
        TRows inner = ::Run(*db_, sql, {qint64{'b'}});
        int n = 0;
        while (inner.Next()) ++n;
        seen << QStringLiteral("%1:%2").arg(a).arg(n);
    }
    EXPECT_EQ(seen, (QStringList{"a:2", "b:2", "c:2"}));
    for (int round = 0; round < 3; ++round) {
        TRows r = ::Run(*db_, sql, {qint64{'c'}});
        ASSERT_TRUE(r.Next());
        EXPECT_EQ(r.Text(0), QStringLiteral("c"));
        EXPECT_FALSE(r.Next());
    }
    // E < 99 leaves a and b, so two rows are changed.
    EXPECT_EQ(
        ::Run(*db_, QStringLiteral("UPDATE TDBLAYER SET B = ? WHERE E < ?"), {2.5, qint64{'c'}})
            .Affected(),
        2);
}

TEST_P(DbLayer, APipeAnswersInOrderAndAFailureSpeaksWhereItHappened) {
    const QString insert = QStringLiteral("INSERT INTO TDBLAYER (A, E) VALUES (?, ?)");
    {
        TTransaction tx(*db_, TTransaction::Kind::Write);
        TDb::TPipe pipe(*db_);
        const int one = pipe.Add(insert, {QStringLiteral("um"), qint64{1}});
        const int again = pipe.Add(insert, {QStringLiteral("um"), qint64{2}});  // refused
        pipe.Add(insert, {QStringLiteral("dois"), qint64{3}});
        // first seen here and skipped with the rest: it still runs when used again below
        pipe.Add(QStringLiteral("DELETE FROM TDBLAYER WHERE E > ?"), {qint64{5}});
        EXPECT_EQ(pipe.Take(one).Affected(), 1);
        EXPECT_THROW(pipe.Take(again), EDbFailure);
    }
    EXPECT_FALSE(::Run(*db_, QStringLiteral("SELECT 1 FROM TDBLAYER")).Next());
    TTransaction tx(*db_, TTransaction::Kind::Write);
    TDb::TPipe pipe(*db_);
    const int add = pipe.Add(insert, {QStringLiteral("um"), qint64{1}});
    const int read = pipe.Add(QStringLiteral("SELECT A, E FROM TDBLAYER ORDER BY A"));
    const int bump = pipe.Add(QStringLiteral("UPDATE TDBLAYER SET E = E + 1"));
    const int none = pipe.Add(QStringLiteral("DELETE FROM TDBLAYER WHERE E > ?"), {qint64{5}});
    EXPECT_EQ(pipe.Take(add).Affected(), 1);
    TRows r = pipe.Take(read);
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.Text(0), QStringLiteral("um"));
    EXPECT_EQ(r.Int(1), 1);  // before the update that follows it
    EXPECT_FALSE(r.Next());
    r = TRows(pipe.Take(bump));
    EXPECT_EQ(r.Affected(), 1);
    EXPECT_EQ(pipe.Take(none).Affected(), 0);
    tx.Commit();
    TRows e = ::Run(*db_, QStringLiteral("SELECT E FROM TDBLAYER WHERE A = ?"), {"um"});
    ASSERT_TRUE(e.Next());
    EXPECT_EQ(e.Int(0), 2);
}

// A full disk, a read-only database and a lost connection each raise the fault of their kind,
// alone or in a pipe, and each kind has a message of its own for the clerk.
TEST_P(DbLayer, EachFaultSaysWhichItIs) {
    const QString insert = QStringLiteral("INSERT INTO TDBLAYER (A) VALUES (?)");
    auto kindOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EDbFailure& e) {
            return e.Kind();
        }
        ADD_FAILURE() << "no fault";
        return TDbFault::Other;
    };
    const bool pg = db_->postgres();
    ::Run(*db_, insert, {QStringLiteral("x")});
    EXPECT_EQ(kindOf([&] { ::Run(*db_, insert, {QStringLiteral("x")}); }), TDbFault::Other);

    // disk full: SQLite held to the pages it has (SQLITE_FULL); PostgreSQL's code raised
    std::unique_ptr<TDb> full = TDb::Open(fixture_->Url());
    if (pg) {
        const QString raise = QStringLiteral(
            "DO $$ BEGIN RAISE EXCEPTION 'sem espaço' USING ERRCODE = 'disk_full'; END $$");
        EXPECT_EQ(kindOf([&] { ::Run(*full, raise); }), TDbFault::Full);
        EXPECT_EQ(kindOf([&] {
                      TDb::TPipe pipe(*full);
                      pipe.Take(pipe.Add(raise));
                  }),
                  TDbFault::Full);
    } else {
        TRows pages = ::Run(*full, QStringLiteral("PRAGMA page_count"));
        ASSERT_TRUE(pages.Next());
        const qint64 n = pages.Int(0);
        pages = TRows(::Run(*full, QStringLiteral("PRAGMA max_page_count = %1").arg(n)));
        while (pages.Next()) {
        }
        EXPECT_EQ(kindOf([&] { ::Run(*full, insert, {QString(200000, u'x')}); }), TDbFault::Full);
    }
    full.reset();

    // read-only
    std::unique_ptr<TDb> ro = TDb::Open(fixture_->Url());
    ::Run(*ro, pg ? QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")
                  : QStringLiteral("PRAGMA query_only = 1"));
    EXPECT_EQ(kindOf([&] { ::Run(*ro, insert, {QStringLiteral("y")}); }), TDbFault::ReadOnly);
    ro.reset();

    if (pg) {
        // down: the connection ended by the server, and a server that refuses connections
        std::unique_ptr<TDb> cut = TDb::Open(fixture_->Url());
        EXPECT_EQ(kindOf([&] {
                      ::Run(*cut, QStringLiteral("SELECT pg_terminate_backend("
                                                 "pg_backend_pid())"));
                  }),
                  TDbFault::Down);
        EXPECT_EQ(kindOf([&] { ::Run(*cut, QStringLiteral("SELECT 1")); }), TDbFault::Down);
        EXPECT_EQ(kindOf([&] { TDb::Open(QStringLiteral("postgresql://pag@127.0.0.1:1/pag")); }),
                  TDbFault::Down);
    }

    QSet<QString> messages;
    for (const TDbFault k :
         {TDbFault::Other, TDbFault::Full, TDbFault::ReadOnly, TDbFault::Down, TDbFault::Gone})
        messages.insert(DbFailureMessage(k));
    EXPECT_EQ(messages.size(), 5);
    EXPECT_TRUE(DbFailureMessage(TDbFault::Full).startsWith(u"Disco cheio"));
    EXPECT_TRUE(DbFailureMessage(TDbFault::ReadOnly).contains(u"somente para leitura"));
}

PAG_INSTANTIATE_ENGINES(DbLayer);

}  // namespace

// The server's connection reads its URL itself, with the host's reader: a URL the host refuses
// is refused here with the same words, before any engine is asked.
TEST(DbOpen, RefusesTheUrlsTheHostRefuses) {
    const QString urls[] = {
        QStringLiteral("mysql://u@h/db"),
        QStringLiteral("sqlite:"),
        QStringLiteral("postgresql://u@127.0.0.1:1/"),
        QStringLiteral("postgresql://u@127.0.0.1:1/db?sslmode=disable%20host%3Dx"),
        QStringLiteral("postgresql://u:segredo@127.0.0.1:1/db?password=x"),
    };
    for (const QString& url : urls) {
        std::string host, server;
        try {
            OpenDatabase(url, QStringLiteral("db_open_probe"));
        } catch (const EDatabaseError& e) {
            host = e.what();
        }
        try {
            TDb::Open(url);
        } catch (const EDbFailure& e) {
            server = e.what();
        }
        EXPECT_FALSE(host.empty()) << url.toStdString();
        EXPECT_EQ(server, host) << url.toStdString();
        EXPECT_EQ(server.find("segredo"), std::string::npos) << server;
    }
}
