// A long list asked with "progress" on both engines: the server tells the count first and
// answers the same rows; a Cancel stops the statement under way (the session stays usable); a
// request without the key is answered as always. Figures are printed, never asserted on.
#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <memory>
#include <string_view>

#include "ServerTestUtil.h"
#include "core/DataPacket.h"
#include "core/Routines.h"
#include "server/ContaPagar.h"
#include "server/Db.h"

namespace {

class ListProgress : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) return;
        db = std::make_unique<TestDatabase>(GetParam());
        QProcess gen;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAG_PASSWORD"), kFixturePassword);
        gen.setProcessEnvironment(env);
        gen.start(TestProgram(QStringLiteral("pag-db")),
                  {QStringLiteral("generate"), QStringLiteral("--database"), db->Url(),
                   QStringLiteral("--installments"), QString::number(kInstallments)});
        ASSERT_TRUE(gen.waitForFinished(600000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
        server = std::make_unique<ServerProcess>(db->Url());
        ASSERT_TRUE(server->Started()) << server->Error().toStdString();
    }
    void TearDown() override {
        if (HasFailure() && server)
            std::cerr << "--- registro do servidor ---\n" << server->Log().toStdString();
        server.reset();
        db.reset();
    }

    // A GetContaPagar of company 01's open installments, with or without "progress" and
    // "parts".
    static QByteArray ListRequest(qint64 id, bool progress, bool parts = false) {
        QCborMap req = wire::MakeRequest(id, QStringLiteral("GetContaPagar"),
                                         QCborArray::fromVariantList(OpenCriteria()));
        if (progress) req.insert(QStringLiteral("progress"), true);
        if (parts) req.insert(QStringLiteral("parts"), true);
        return wire::EncodeFrame(req);
    }

    static constexpr int kInstallments = 150000;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ServerProcess> server;
};

}  // namespace

// The count comes first, then the answer with as many rows; without the key the answer is the
// only frame, the same rows.
TEST_P(ListProgress, TheCountComesFirstAndAnOldStyleCallIsAnsweredWhole) {
    RawClient c(*server);
    ASSERT_EQ(Status(c.Login(QStringLiteral("DEMO"))), 0);
    c.SendRaw(ListRequest(2, false));
    const QCborMap whole = c.Next(120000);
    ASSERT_EQ(Status(whole), 0) << Message(whole).toStdString();
    EXPECT_FALSE(whole.contains(QStringLiteral("progress")));
    const qsizetype rows = PacketRowCount(whole);
    ASSERT_GT(rows, 1000);

    QElapsedTimer t;
    t.start();
    c.SendRaw(ListRequest(3, true));
    const QCborMap told = c.Next(120000);
    const double countedMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    ASSERT_TRUE(told.contains(QStringLiteral("progress")))
        << told.toCborValue().toDiagnosticNotation().toStdString();
    EXPECT_EQ(told.value(QStringLiteral("id")).toInteger(), 3);
    EXPECT_EQ(told.value(QStringLiteral("progress")).toArray(), (QCborArray{0, rows}));
    const QCborMap answer = c.Next(120000);
    const double answerMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    EXPECT_EQ(answer.value(QStringLiteral("id")).toInteger(), 3);
    ASSERT_EQ(Status(answer), 0) << Message(answer).toStdString();
    EXPECT_EQ(PacketRowCount(answer), rows);
    EXPECT_EQ(answer.value(QStringLiteral("params")), whole.value(QStringLiteral("params")));
    std::printf("%lld rows: count told after %.1f ms, the answer after %.1f ms\n",
                static_cast<long long>(rows), countedMs, answerMs);
    // a Cancel of nothing under way stops nothing
    c.Send(4, QStringLiteral("Cancel"), QCborArray{3});
    const QCborMap none = c.Next();
    EXPECT_EQ(Status(none), 0);
    EXPECT_EQ(none.value(QStringLiteral("result")).toArray().at(2), QCborValue(false));
}

// Asked in parts, the rows come as packets of the list's fields, in order, after the count and
// before the answer, whose packet has the last rows: all together the rows answered whole. A
// Cancel after the first part stops the rest.
TEST_P(ListProgress, PartsComeInOrderAndMakeTheWholeList) {
    RawClient c(*server);
    ASSERT_EQ(Status(c.Login(QStringLiteral("DEMO"))), 0);
    c.SendRaw(ListRequest(2, false, true));  // "parts" alone asks for nothing
    const QCborMap whole = c.Next(120000);
    ASSERT_EQ(Status(whole), 0) << Message(whole).toStdString();
    const QCborMap wholePacket = whole.value(QStringLiteral("result")).toArray().at(2).toMap();
    const QCborArray wholeRows = wholePacket.value(QStringLiteral("rows")).toArray();
    ASSERT_GT(wholeRows.size(), 1000);

    QElapsedTimer t;
    t.start();
    c.SendRaw(ListRequest(3, true, true));
    const QCborMap told = c.Next(120000);
    ASSERT_TRUE(told.contains(QStringLiteral("progress")));
    QCborArray rows;
    int parts = 0;
    double firstMs = 0;
    QCborMap answer;
    while (true) {
        const QCborMap m = c.Next(120000);
        ASSERT_EQ(m.value(QStringLiteral("id")).toInteger(), 3);
        if (!m.contains(QStringLiteral("part"))) {
            answer = m;
            break;
        }
        if (parts++ == 0) firstMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        const QCborMap packet = m.value(QStringLiteral("part")).toMap();
        EXPECT_EQ(packet.value(QStringLiteral("fields")),
                  wholePacket.value(QStringLiteral("fields")));
        const QCborArray some = packet.value(QStringLiteral("rows")).toArray();
        EXPECT_FALSE(some.isEmpty());
        for (const QCborValue& row : some) rows.append(row);
    }
    const double answerMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    ASSERT_EQ(Status(answer), 0) << Message(answer).toStdString();
    EXPECT_EQ(answer.value(QStringLiteral("params")), whole.value(QStringLiteral("params")));
    const QCborMap last = answer.value(QStringLiteral("result")).toArray().at(2).toMap();
    EXPECT_EQ(last.value(QStringLiteral("fields")), wholePacket.value(QStringLiteral("fields")));
    for (const QCborValue& row : last.value(QStringLiteral("rows")).toArray()) rows.append(row);
    EXPECT_GE(parts, 1);
    EXPECT_EQ(rows.size(), wholeRows.size());
    EXPECT_TRUE(rows == wholeRows);
    std::printf(
        "%lld rows in %d parts and the answer: the first part after %.1f ms, the answer "
        "after %.1f ms\n",
        static_cast<long long>(rows.size()), parts, firstMs, answerMs);

    // stopped after its first part: the cancelled answer, no part after the Cancel's answer
    c.SendRaw(ListRequest(4, true, true));
    ASSERT_TRUE(c.Next(120000).contains(QStringLiteral("progress")));
    const QCborMap first = c.Next(120000);
    ASSERT_TRUE(first.contains(QStringLiteral("part")));
    c.Send(5, QStringLiteral("Cancel"), QCborArray{4});
    QCborMap end;
    bool cancelAnswered = false;
    // the list's answer and the Cancel's, in either order (the list may end first)
    while (!cancelAnswered || end.isEmpty()) {
        const QCborMap m = c.Next(120000);
        if (m.value(QStringLiteral("id")).toInteger() == 5) {
            cancelAnswered = true;
        } else if (m.contains(QStringLiteral("part"))) {
            EXPECT_FALSE(cancelAnswered) << "a part after the Cancel was answered";
        } else {
            end = m;
        }
    }
    EXPECT_EQ(end.value(QStringLiteral("id")).toInteger(), 4);
    if (Status(end) == 1) {
        EXPECT_EQ(Message(end), QStringLiteral("Consulta cancelada pelo operador."));
    }
}

// A Cancel after the count stops the statement reading the rows: the call answers that it was
// cancelled, the server's log has the engine's interruption, and the same session lists again;
// a request sent behind the Cancel is answered after it, in order.
TEST_P(ListProgress, CancelStopsTheStatementAndTheSessionGoesOn) {
    RawClient c(*server);
    ASSERT_EQ(Status(c.Login(QStringLiteral("DEMO"))), 0);
    QElapsedTimer t;
    t.start();
    c.SendRaw(ListRequest(2, true));
    const QCborMap told = c.Next(120000);
    ASSERT_TRUE(told.contains(QStringLiteral("progress")));
    const qint64 total = told.value(QStringLiteral("progress")).toArray().at(1).toInteger();
    c.Send(3, QStringLiteral("Cancel"), QCborArray{2});
    c.Send(4, QStringLiteral("GetGeralPag"), QCborArray{QStringLiteral("0001")});
    const QCborMap stopping = c.Next();
    EXPECT_EQ(stopping.value(QStringLiteral("id")).toInteger(), 3);
    EXPECT_EQ(stopping.value(QStringLiteral("result")).toArray().at(2), QCborValue(true));
    const QCborMap stopped = c.Next(120000);
    const double stoppedMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    EXPECT_EQ(stopped.value(QStringLiteral("id")).toInteger(), 2);
    EXPECT_EQ(Status(stopped), 1);
    EXPECT_EQ(Message(stopped), QStringLiteral("Consulta cancelada pelo operador."));
    const QCborMap after = c.Next();
    EXPECT_EQ(after.value(QStringLiteral("id")).toInteger(), 4);
    EXPECT_EQ(Status(after), 0) << Message(after).toStdString();

    const QString log = server->Log();
    EXPECT_TRUE(log.contains(u"event=cancelled")) << log.toStdString();
    // the statement itself was stopped, not only its answer dropped
    EXPECT_TRUE(log.contains(u"event=db-failure")) << log.toStdString();

    QElapsedTimer again;
    again.start();
    c.SendRaw(ListRequest(5, true));
    EXPECT_TRUE(c.Next(120000).contains(QStringLiteral("progress")));
    const QCborMap full = c.Next(120000);
    ASSERT_EQ(Status(full), 0) << Message(full).toStdString();
    EXPECT_EQ(PacketRowCount(full), total);
    std::printf("%lld rows: cancelled after %.1f ms; the whole list on the same session %.1f ms\n",
                static_cast<long long>(total), stoppedMs,
                static_cast<double>(again.nsecsElapsed()) / 1e6);
}

// On PostgreSQL a long list is read in due-date ranges, on the session's connection and on
// connections opened for the list: a Cancel stops the statements of all. Here they all wait for a
// lock that the test holds on a table of the list, so none would end by itself: the call answers
// that it was cancelled while the lock is still held, no statement of the list is left active, and
// the session lists again once the lock is gone. Whole and in parts.
TEST_P(ListProgress, CancelStopsTheStatementsOfEveryRange) {
    if (GetParam() != Engine::PostgreSQL) GTEST_SKIP() << "só o PostgreSQL lê em faixas";
    RawClient c(*server);
    ASSERT_EQ(Status(c.Login(QStringLiteral("DEMO"))), 0);
    const std::unique_ptr<TDb> watch = TDb::Open(db->Url());
    const std::unique_ptr<TDb> locker = TDb::Open(db->Url());
    TRows pid = locker->Run(std::string_view("SELECT pg_backend_pid()"));
    ASSERT_TRUE(pid.Next());
    const qint64 lockerPid = pid.Int(0);
    // the statements of this database that run (waiting for a lock, when `onLock`), but the
    // test's own
    auto running = [&](bool onLock) {
        TRows q = watch->Run(
            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                           "current_database() AND pid <> pg_backend_pid() AND pid <> ? AND "
                           "state = 'active'") +
                (onLock ? QStringLiteral(" AND wait_event_type = 'Lock'") : QString()),
            {TBind(lockerPid)});
        return q.Next() ? q.Int(0) : -1;
    };
    auto pollUntil = [](const auto& done) {
        for (int i = 0; i < 1200 && !done(); ++i) QThread::msleep(25);
        return done();
    };
    qint64 id = 10;
    for (const bool parts : {false, true}) {
        SCOPED_TRACE(parts ? "em partes" : "inteira");
        locker->Run(std::string_view("BEGIN"));
        locker->Run(std::string_view("LOCK TABLE FORNECEDOR IN ACCESS EXCLUSIVE MODE"));
        const qint64 list = ++id;
        c.SendRaw(ListRequest(list, true, parts));
        const QCborMap told = c.Next(120000);
        ASSERT_TRUE(told.contains(QStringLiteral("progress")));
        const qint64 total = told.value(QStringLiteral("progress")).toArray().at(1).toInteger();
        ASSERT_GE(total, kContaPagarSplitRows);
        // the session's statement and those of the ranges' own connections (two, or three in
        // parts), each waiting for the lock
        ASSERT_TRUE(pollUntil([&] { return running(true) >= 3; })) << running(true);
        c.Send(++id, QStringLiteral("Cancel"), QCborArray{list});
        const QCborMap stopping = c.Next();
        EXPECT_EQ(stopping.value(QStringLiteral("result")).toArray().at(2), QCborValue(true));
        const QCborMap stopped = c.Next(120000);
        EXPECT_EQ(stopped.value(QStringLiteral("id")).toInteger(), list);
        EXPECT_EQ(Message(stopped), QStringLiteral("Consulta cancelada pelo operador."));
        EXPECT_TRUE(pollUntil([&] { return running(false) == 0; })) << running(false);
        locker->Run(std::string_view("ROLLBACK"));

        const qint64 again = ++id;
        c.SendRaw(ListRequest(again, true, parts));
        EXPECT_TRUE(c.Next(120000).contains(QStringLiteral("progress")));
        qsizetype rows = 0;
        QCborMap m;
        for (m = c.Next(120000); m.contains(QStringLiteral("part")); m = c.Next(120000))
            rows += m.value(QStringLiteral("part"))
                        .toMap()
                        .value(QStringLiteral("rows"))
                        .toArray()
                        .size();
        ASSERT_EQ(Status(m), 0) << Message(m).toStdString();
        EXPECT_EQ(rows + PacketRowCount(m), total);
    }
}

namespace {
// Records what a watched call tells; with `cancelAtCount`, stops the call once counted.
struct TRecorder : TCallWatch {
    TNetConnection* conn = nullptr;
    bool cancelAtCount = false;
    QList<std::pair<qint64, qint64>> told;
    int ended = 0;
    void Progress(qint64 received, qint64 total) override {
        told.append({received, total});
        if (cancelAtCount && total > 0) conn->CancelCall();
    }
    void Ended() override { ++ended; }
};
}  // namespace

// Through TNetConnection: the rows received grow to the total; a call stopped once counted
// throws EAbort and the connection goes on with the next call.
TEST_P(ListProgress, AWatchedCallTellsTheRowsAndStopsOnCancel) {
    auto c = Connect(*server, QStringLiteral("DEMO"));
    TRecorder whole;
    whole.conn = c.get();
    QVariantList args = OpenCriteria();
    const QVariantList answer =
        c->AppServer().CallWatched(QStringLiteral("GetContaPagar"), args, whole).toList();
    ASSERT_EQ(answer.value(0).toInt(), 0) << answer.value(1).toString().toStdString();
    TClientDataSet ds;
    ds.SetData(answer.value(2));
    ASSERT_FALSE(whole.told.isEmpty());
    EXPECT_EQ(whole.told.first(), std::make_pair(qint64(0), qint64(ds.RecordCount())));
    for (qsizetype i = 1; i < whole.told.size(); ++i) {
        EXPECT_GE(whole.told[i].first, whole.told[i - 1].first);
        EXPECT_LE(whole.told[i].first, whole.told[i].second);
    }
    EXPECT_EQ(whole.ended, 1);

    TRecorder stop;
    stop.conn = c.get();
    stop.cancelAtCount = true;
    args = OpenCriteria();
    EXPECT_THROW(c->AppServer().CallWatched(QStringLiteral("GetContaPagar"), args, stop), EAbort);
    EXPECT_EQ(stop.ended, 1);
    EXPECT_TRUE(c->Connected());
    const TAnswer next = Call(*c, QStringLiteral("GetGeralPag"), {QStringLiteral("0001")});
    EXPECT_EQ(next.status, 0) << next.message.toStdString();
    EXPECT_TRUE(server->Log().contains(u"event=cancelled"));
    std::printf("watched call: %lld progress notices for %d rows\n",
                static_cast<long long>(whole.told.size()), ds.RecordCount());
}

PAG_INSTANTIATE_ENGINES(ListProgress);
