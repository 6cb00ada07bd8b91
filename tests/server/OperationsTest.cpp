// Running the server as a service: SIGTERM drains, the administrator's status, log lines,
// backups and copies while saves go on, and several servers on one PostgreSQL database.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>
#include <cmath>
#include <functional>

#include "ServerTestUtil.h"
#include "core/Database.h"
#include "core/Routines.h"
#include "schema/SqlBatch.h"
#include "server/Log.h"
#include "server/Stats.h"

namespace {

// An exit code of -1 stands for a run that timed out or crashed, so a check for exactly 1 tells an
// ordinary refusal by the tool from a crash.
struct TResult {
    int exitCode = -1;
    QString out, err;
};

// Returns as soon as the start is requested, so the tool runs beside the test. The caller owns the
// process and hands it to Finish, which deletes it. The password travels in the environment and
// not among the arguments; when it is empty the variable is left as the test inherited it.
QProcess* StartTool(const QString& program, const QStringList& args,
                    const QString& password = QString()) {
    auto* p = new QProcess;
    p->setProgram(TestProgram(program));
    p->setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!password.isEmpty()) env.insert(QStringLiteral("PAG_PASSWORD"), password);
    p->setProcessEnvironment(env);
    p->start();
    return p;
}

// Takes ownership of `p`, so the pointer must not be used after the call. Gives the exit code and
// both output streams, or -1 and a message of its own when the wait fails.
TResult Finish(QProcess* p, int timeoutMs = 120000) {
    std::unique_ptr<QProcess> owner(p);
    // waitForFinished also returns false for a process that has already ended. Without the state
    // check, a tool whose end was noticed earlier, as SaveWhile's callers do by polling, would be
    // reported as timed out.
    if (p->state() != QProcess::NotRunning && !p->waitForFinished(timeoutMs)) {
        // The second wait lets the killed process end before its QProcess is destroyed.
        p->kill();
        p->waitForFinished();
        return {-1, {}, QStringLiteral("tempo esgotado")};
    }
    return {p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1,
            QString::fromUtf8(p->readAllStandardOutput()),
            QString::fromUtf8(p->readAllStandardError())};
}

TResult RunTool(const QString& program, const QStringList& args,
                const QString& password = QString()) {
    return Finish(StartTool(program, args, password));
}

// Saves L1 through `client` back and forth until `until` says stop (at least three, at most
// a few thousand); every save must be accepted. Returns how many were made.
int SaveWhile(RawClient& client, const std::function<bool()>& until, double* k1) {
    int n = 0;
    // `until` is asked first on each pass, even during the three guaranteed saves, so the process
    // it polls keeps being looked at. At 5000 saves the loop gives up, and the caller's Finish
    // does the rest of the waiting.
    while ((!until() || n < 3) && n < 5000) {
        // The steps cancel out in pairs: from 60 the stored value goes 59, 60, 59, 60, so any
        // number of saves stays within 1 of the start.
        const double step = n % 2 == 0 ? -1 : 1;
        // Each delta starts from the value the last accepted save left. That is why `*k1` moves
        // only after status 0, and why the caller must keep the same variable from one call to the
        // next.
        client.Send(100 + n, QStringLiteral("SetRateioCli"), QCborArray{MoveDelta(*k1, step)});
        const QCborMap a = client.Next(30000);
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot be used
        // in a function that returns int. The break below does the leaving: after a refusal `*k1`
        // may no longer match the database.
        EXPECT_EQ(Status(a), 0) << Message(a).toStdString();
        if (Status(a) != 0) break;
        *k1 += step;
        ++n;
    }
    return n;
}

// Installments whose client lines, each rounded to cents, do not add up to their cost-centre
// lines; and the two totals.
struct TBalance {
    int unbalanced = 0;
    double costCentres = 0, clients = 0;
};
// Sums both tables per installment, then walks the client sums and looks up the cost-centre sum
// under the same key. An installment without cost-centre lines compares against 0; one without
// client lines adds to the cost-centre total but is not counted as unbalanced. The two tables are
// read by separate queries, so the figures belong together only when no save runs between them;
// the tests call this after their saves have ended.
TBalance Balance(const QSqlDatabase& db) {
    // Keyed by branch, entry, sequence and installment joined as text. Lines are rounded before
    // they are added: three lines of 33.333 count as 33.33 each and give 99.99, which does not
    // balance against 100.00.
    auto sums = [&](const char* table) {
        QMap<QString, double> out;
        QSqlQuery q = ExecSql(db, QStringLiteral("SELECT CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                                                 "NRPARCELAPAG, VRRATCCCTPAG FROM %1")
                                      .arg(QLatin1String(table)));
        while (q.next())
            out[q.value(0).toString() + q.value(1).toString() + q.value(2).toString() +
                q.value(3).toString()] += RoundDec(q.value(4).toDouble(), 2);
        return out;
    };
    const auto cc = sums("RATCTPAGAR");
    const auto cli = sums("RATCLIPAGAR");
    TBalance b;
    for (double v : cc) b.costCentres += v;
    for (auto it = cli.cbegin(); it != cli.cend(); ++it) {
        b.clients += *it;
        // Both sides are rounded again because adding doubles leaves binary residue: 0.1 + 0.2 is
        // not equal to 0.3 until it is brought back to two places.
        if (RoundDec(*it, 2) != RoundDec(cc.value(it.key()), 2)) ++b.unbalanced;
    }
    b.costCentres = RoundDec(b.costCentres, 2);
    b.clients = RoundDec(b.clients, 2);
    return b;
}

// The table name is put into the text because SQL cannot bind identifiers, so pass fixed names.
// The -1 for a missing result row fails the parity checks as well as comparisons with a real
// count.
qint64 Rows(const QSqlDatabase& db, const char* table) {
    QSqlQuery q = ExecSql(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
    return q.next() ? q.value(0).toLongLong() : -1;
}

// A few thousand audit rows, so that a copy takes long enough for saves to run beside it.
void Bulk(TestDatabase& db, int rows) {
    // All rows go into one transaction. The inner block destroys the batch before Commit, and as
    // nothing here flushes it explicitly, whatever it writes on destruction still falls inside the
    // transaction.
    TWriteTransaction tx(db.Db());
    {
        TBatchInsert ins(
            db.Db(), QStringLiteral("AUDRATEIOCLI"),
            {"DTHRAUDITORIA", "CDOPERADOR", "IDOPERACAO", "CDFILIAL", "NRLANCTONF", "NRSEQVENPAG",
             "NRPARCELAPAG", "CDFIRATCTPAG", "CDCLIENTE", "VRANTERIOR", "VRNOVO"},
            30);
        // PostgreSQL gets a typed date and time; SQLite gets the same instant as text with
        // milliseconds.
        const bool pg = db.engine() == Engine::PostgreSQL;
        // Pass an even `rows`: later checks take an odd number of audit rows as the sign of a
        // half-copied save, which works only if the filler leaves the parity alone.
        for (int i = 0; i < rows; ++i)
            ins.Add({pg ? QVariant(QDateTime(QDate(2024, 1, 1), QTime(8, 0)))
                        : QVariant(QStringLiteral("2024-01-01 08:00:00.000")),
                     QStringLiteral("OP1"), QStringLiteral("modify"), QStringLiteral("0001"),
                     QStringLiteral("L1"), QStringLiteral("01"), QStringLiteral("01"),
                     QStringLiteral("0001"), QStringLiteral("K1"), 1.0 * i, 1.0 * i + 1});
    }
    tx.Commit();
}

// Does not start a server by itself; each test calls Start, after choosing its options or
// replacing the database.
class Operations : public ServerTest {};

}  // namespace

// Percentiles come from 5 % buckets: within 5 % of the true value, and never below it.
TEST(ServerStats, PercentilesAndCounts) {
    TServerStats s;
    // Durations run from 0.1 to 100.0 ms in steps of 0.1, so the true values are known: the 500th
    // is 50.0 and the 990th is 99.0. Every hundredth call is an error, ten in all.
    for (int i = 1; i <= 1000; ++i) s.Record(QStringLiteral("GetCliente"), i * 0.1, i % 100 == 0);
    s.Record(QStringLiteral("SetRateioCli"), 2500, false);
    const QList<TMethodStats> m = s.Snapshot();
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ(m[0].method, QStringLiteral("GetCliente"));
    EXPECT_EQ(m[0].calls, 1000);
    EXPECT_EQ(m[0].errors, 10);
    // The lower bound is the true percentile, the upper one adds the width of a bucket: 50.0 to
    // 52.5 here, 99.0 to 103.95 for p99.
    EXPECT_GE(m[0].p50Ms, 50.0);
    EXPECT_LE(m[0].p50Ms, 50.0 * 1.05);
    EXPECT_GE(m[0].p99Ms, 99.0);
    EXPECT_LE(m[0].p99Ms, 99.0 * 1.05);
    // With a single call both percentiles fall on that call, so p50 and p99 share the range 2500
    // to 2625.
    EXPECT_GE(m[1].p50Ms, 2500.0);
    EXPECT_LE(m[1].p99Ms, 2500.0 * 1.05);
    EXPECT_EQ(TServerStats::BucketOf(1e12), TServerStats::kBuckets - 1);  // no overflow
    EXPECT_EQ(TServerStats::BucketOf(0), 0);
}

TEST(ServerLog, PairsAreQuotedWhereALogToolWouldSplitThem) {
    // A space, an equals sign, a quote, a backslash or an empty value brings quotes; inside them
    // quotes and backslashes are escaped. Accented letters alone do not, and a line break becomes
    // a space.
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"OP1", "k=OP1"},
        {"", "k=\"\""},
        {"dois nomes", "k=\"dois nomes\""},
        {"a=b", "k=\"a=b\""},
        {"diz \"oi\"", "k=\"diz \\\"oi\\\"\""},
        {"c:\\x", "k=\"c:\\\\x\""},
        {"linha\nnova", "k=\"linha nova\""},  // one event, one line
        {"Operação", "k=Operação"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogPair(QStringLiteral("k"), QString::fromUtf8(c.value)),
                  QString::fromUtf8(c.written))
            << c.value;
}

// SIGTERM while a save waits for the database: no new connection is taken, the save is
// answered and stored, and the process ends with status 0.
TEST_F(Operations, SigtermLetsTheSaveUnderWayFinish) {
    Start();
    RawClient saver(*server);
    ASSERT_EQ(Status(saver.Login(QStringLiteral("OP1"))), 0);
    // the test holds the write lock, so the server's save is under way and waiting
    QSqlDatabase lock = db->OpenConnection();
    // BEGIN IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would wait for its first
    // write and hold nobody up.
    ExecSql(lock, QStringLiteral("BEGIN IMMEDIATE"));
    // Sent without reading the answer: none can come while the lock is held, and waiting here
    // would block the test itself.
    saver.Send(7, QStringLiteral("SetRateioCli"), QCborArray{MoveDelta(60, 5)});
    // Gives the server time to take up the save before the signal. The second pause, after the
    // signal, lets it stop accepting before a new connection is tried.
    QThread::msleep(300);
    ASSERT_EQ(::kill(static_cast<pid_t>(server->Pid()), SIGTERM), 0);
    QThread::msleep(300);
    EXPECT_FALSE(RawClient(*server).Connected()) << "conexão nova aceita durante o encerramento";
    // The transaction wrote nothing, so the rollback just releases the lock and lets the waiting
    // save go on. It must come after the connection check, which needs the server still draining.
    ExecSql(lock, QStringLiteral("ROLLBACK"));
    const QCborMap answer = saver.Next(15000);
    EXPECT_EQ(Status(answer), 0) << Message(answer).toStdString();
    EXPECT_TRUE(saver.ClosedByPeer());
    EXPECT_EQ(server->Stop(15000), 0);
    // The 5 moved by the delta shows on both sides: K1 goes from 60 to 65 and K2 from 40 to 35.
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=65.00", "0001:K2=35.00"}));
    const QString log = server->Log();
    EXPECT_TRUE(log.contains(u"event=draining")) << log.toStdString();
    EXPECT_TRUE(log.contains(u"event=stopped")) << log.toStdString();
}

// A request that outlives the drain time does not hold the process; its save, never
// committed, leaves nothing.
TEST_F(Operations, DrainTimeEndsAStuckRequest) {
    Start({QStringLiteral("--drain-timeout"), QStringLiteral("1")});
    RawClient saver(*server);
    ASSERT_EQ(Status(saver.Login(QStringLiteral("OP1"))), 0);
    QSqlDatabase lock = db->OpenConnection();
    ExecSql(lock, QStringLiteral("BEGIN IMMEDIATE"));
    saver.Send(7, QStringLiteral("SetRateioCli"), QCborArray{MoveDelta(60, 5)});
    QThread::msleep(200);
    ASSERT_EQ(::kill(static_cast<pid_t>(server->Pid()), SIGTERM), 0);
    // The lock is still held here, so the process can end only by abandoning the request. A status
    // other than 0 tells this exit from a completed drain.
    EXPECT_NE(server->Stop(10000), 0);
    // Released only after the process is gone; any earlier and the save could get through, leaving
    // nothing to test.
    ExecSql(lock, QStringLiteral("ROLLBACK"));
    EXPECT_TRUE(server->Log().contains(u"event=forced-exit"));
    EXPECT_EQ(StoredLines(*db, "0001", "L1"), (QStringList{"0001:K1=60.00", "0001:K2=40.00"}));
}

// pagctl status for an administrator (flag set with pag-db admin): uptime, sessions and per
// method the calls, errors and times; refused for anybody else. Every log line is
// "TIME LEVEL key=value ...".
TEST_F(Operations, StatusForAdministratorsAndLogLines) {
    Start();
    const QStringList target{QStringLiteral("--server"), server->Address()};
    auto pagctl = [&](const QString& op, const QStringList& rest) {
        return RunTool(QStringLiteral("pagctl"),
                       target + QStringList{QStringLiteral("--operator"), op} + rest,
                       kFixturePassword);
    };
    // This refused run counts in the table read later: it adds one login without error and one
    // failed GetStatusServ.
    const TResult refused = pagctl(QStringLiteral("OP1"), {QStringLiteral("status")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(u"não é administrador")) << refused.err.toStdString();

    // The tool writes the flag to the database while the server runs, and the next status request
    // must see it without a restart.
    TResult admin = RunTool(QStringLiteral("pag-db"),
                            {QStringLiteral("admin"), QStringLiteral("--database"), db->Url(),
                             QStringLiteral("--operator"), QStringLiteral("OP1")});
    ASSERT_EQ(admin.exitCode, 0) << admin.err.toStdString();
    EXPECT_EQ(RunTool(QStringLiteral("pag-db"),
                      {QStringLiteral("admin"), QStringLiteral("--database"), db->Url(),
                       QStringLiteral("--operator"), QStringLiteral("NINGUEM")})
                  .exitCode,
              1);

    auto c = Connect(*server, QStringLiteral("OP2"));  // one session stays open
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Call(*c, QStringLiteral("GetCliente"), {"K1"}).status, 0);
    // One argument where the method is called with four elsewhere, so the call fails and gives the
    // table a row with an error.
    EXPECT_EQ(Call(*c, QStringLiteral("GetRatCtPagar"), {"só um"}).status, 1);

    const TResult st = pagctl(QStringLiteral("OP1"), {QStringLiteral("status")});
    ASSERT_EQ(st.exitCode, 0) << st.err.toStdString();
    // The two sessions are OP2's, held open by `c`, and the one pagctl opened to ask. The refused
    // pagctl run has already ended.
    EXPECT_TRUE(st.out.contains(u"2 sessão(ões)")) << st.out.toStdString();
    // Finds the method's line in the printed table and gives "calls/errors"; the two time columns
    // must be numbers but are not compared. MultilineOption lets ^ and $ match at each line. A
    // method without a line gives an empty string, which fails the comparison.
    auto row = [&](const char* method) {
        const QRegularExpression re(
            QStringLiteral("^%1 +(\\d+) +(\\d+) +([\\d.]+) +([\\d.]+)$").arg(QLatin1String(method)),
            QRegularExpression::MultilineOption);
        const auto m = re.match(st.out);
        return m.hasMatch() ? m.captured(1) + u'/' + m.captured(2) : QString();
    };
    EXPECT_EQ(row("GetCliente"), QStringLiteral("3/0")) << st.out.toStdString();
    EXPECT_EQ(row("GetRatCtPagar"), QStringLiteral("1/1")) << st.out.toStdString();
    // Three logins: the refused pagctl, OP2 and this pagctl. That is why OP1's own connection is
    // opened only further down.
    EXPECT_EQ(row("Login"), QStringLiteral("3/0")) << st.out.toStdString();
    // Just the refused call shows: the status request being answered is not yet in the figures it
    // returns.
    EXPECT_EQ(row("GetStatusServ"), QStringLiteral("1/1")) << st.out.toStdString();

    // the SQLite writer's groups: [commits, writes in them], one more of each for a save alone
    auto op1 = Connect(*server, QStringLiteral("OP1"));
    auto writer = [&] {
        return Call(*op1, QStringLiteral("GetStatusServ"), {}).data.toList().value(3).toList();
    };
    // Compared as a difference, so the check does not depend on what the writer did earlier in the
    // test.
    const QVariantList before = writer();
    ASSERT_EQ(before.size(), 2);
    ASSERT_EQ(
        Call(*op1, QStringLiteral("SetRateioCli"), {QVariant::fromValue(MoveDelta(60, 1))}).status,
        0);
    const QVariantList after = writer();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].toLongLong(), before[0].toLongLong() + 1);
    EXPECT_EQ(after[1].toLongLong(), before[1].toLongLong() + 1);

    // A UTC time with milliseconds, a level, then one or more pairs. A value is either quoted,
    // with backslash escapes, or bare without spaces and quotes, so event=draining and k="a=b"
    // both fit.
    const QRegularExpression line(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z (ERROR|WARN|INFO|DEBUG)"
        "( [a-z_]+=(\"([^\"\\\\]|\\\\.)*\"|[^ \"]+))+$"));
    const QStringList lines = server->Log().split(u'\n', Qt::SkipEmptyParts);
    // Keeps the loop below from passing on an empty or nearly empty log.
    ASSERT_GE(lines.size(), 8);
    for (const QString& l : lines) EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
    EXPECT_TRUE(server->Log().contains(u"event=call conn=") &&
                server->Log().contains(u"method=GetRatCtPagar op=OP2"));
    EXPECT_FALSE(server->Log().contains(kFixturePassword));
}

// pag-db backup copies a live SQLite database while a client keeps saving: the copy is whole,
// balanced and self-contained; an existing file is never overwritten.
TEST_F(Operations, BackupWhileSaving) {
    Start();
    Bulk(*db, 20000);
    RawClient saver(*server);
    ASSERT_EQ(Status(saver.Login(QStringLiteral("OP1"))), 0);
    const qint64 auditBefore =
        db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI")).toLongLong();
    // Drops the seven characters of "sqlite:" to get the file path; the prefix is put back when
    // the copy is opened.
    const QString file = db->Url().mid(7) + QStringLiteral(".copia");
    double k1 = 60;
    // `k1` is carried across the rounds, because each round's first save must start from what the
    // last one stored.
    for (int round = 0; round < 3; ++round) {
        // The tool refuses an existing target, so the copy of the previous round has to go first.
        QFile::remove(file);
        QProcess* backup = StartTool(QStringLiteral("pag-db"),
                                     {QStringLiteral("backup"), QStringLiteral("--database"),
                                      db->Url(), QStringLiteral("--to"), file});
        SaveWhile(
            saver,
            [&] {
                // No event loop runs here, so QProcess learns that the tool has ended only when
                // asked. A wait of 0 ms does that without holding up the saves.
                backup->waitForFinished(0);
                return backup->state() == QProcess::NotRunning;
            },
            &k1);
        const TResult r = Finish(backup);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    const qint64 auditAfter =
        db->Scalar(QStringLiteral("SELECT COUNT(*) FROM AUDRATEIOCLI")).toLongLong();
    {
        // The connection and its queries live in this block so that they are gone before
        // removeDatabase, which Qt requires.
        QSqlDatabase copy = OpenDatabase(QStringLiteral("sqlite:") + file, QStringLiteral("copia"));
        QSqlQuery ok = ExecSql(copy, QStringLiteral("PRAGMA integrity_check"));
        ASSERT_TRUE(ok.next());
        EXPECT_EQ(ok.value(0).toString(), QStringLiteral("ok"));
        const TBalance b = Balance(copy);
        EXPECT_EQ(b.unbalanced, 0);
        EXPECT_EQ(b.costCentres, Balance(db->Db()).costCentres);
        const qint64 audit = Rows(copy, "AUDRATEIOCLI");
        // The copy shows one moment between the two counts, so its audit rows lie between them.
        // Three saves during the copy would add six rows, and the copy may hold 0, 2, 4 or 6 of
        // them.
        EXPECT_GE(audit, auditBefore);
        EXPECT_LE(audit, auditAfter);
        EXPECT_EQ(audit % 2, 0) << "cópia com metade de uma gravação";  // two lines per save
        copy.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("copia"));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));

    // The last round's file is still there, so the same command must now fail.
    const TResult again =
        RunTool(QStringLiteral("pag-db"), {QStringLiteral("backup"), QStringLiteral("--database"),
                                           db->Url(), QStringLiteral("--to"), file});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(u"já existe")) << again.err.toStdString();
    const TResult pg =
        RunTool(QStringLiteral("pag-db"), {QStringLiteral("backup"), QStringLiteral("--database"),
                                           QStringLiteral("postgresql://x@localhost/y"),
                                           QStringLiteral("--to"), file + QStringLiteral("2")});
    EXPECT_EQ(pg.exitCode, 1);
    // The refusal must come before the target is created, leaving no empty file behind.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("2")));
}

// pag-db copy moves a live SQLite database to PostgreSQL while saves run, and back again;
// counts and apportionment sums hold, and a target with data is refused.
TEST_F(Operations, CopyToPostgresqlAndBackWhileSaving) {
    if (!TestDatabase::Available(Engine::PostgreSQL))
        GTEST_SKIP() << "PAG_TEST_PG_URL não definida";
    Start();
    Bulk(*db, 20000);
    RawClient saver(*server);
    ASSERT_EQ(Status(saver.Login(QStringLiteral("OP1"))), 0);
    // Left without a schema, so the tables queried below can only have come from the copy.
    TestDatabase pg(Engine::PostgreSQL, {.migrate = false});
    double k1 = 60;
    QProcess* copy =
        StartTool(QStringLiteral("pag-db"), {QStringLiteral("copy"), QStringLiteral("--from"),
                                             db->Url(), QStringLiteral("--to"), pg.Url()});
    const int saves = SaveWhile(
        saver,
        [&] {
            copy->waitForFinished(0);
            return copy->state() == QProcess::NotRunning;
        },
        &k1);
    const TResult r = Finish(copy);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(u"contagens conferidas")) << r.out.toStdString();
    // SaveWhile makes at least three saves unless one is refused, so a smaller number means it
    // stopped early.
    EXPECT_GE(saves, 3);

    const TBalance inPg = Balance(pg.Db());
    EXPECT_EQ(inPg.unbalanced, 0);
    EXPECT_EQ(inPg.costCentres, Balance(db->Db()).costCentres);
    EXPECT_EQ(Rows(pg.Db(), "AUDRATEIOCLI") % 2, 0);
    EXPECT_EQ(Rows(pg.Db(), "VENCPAGAR"), Rows(db->Db(), "VENCPAGAR"));

    // the copy serves: a server on it saves, and its audit numbers go on after the copied ones
    {
        ServerProcess onPg(pg.Url());
        ASSERT_TRUE(onPg.Started()) << onPg.Error().toStdString();
        RawClient c(onPg);
        ASSERT_EQ(Status(c.Login(QStringLiteral("OP1"))), 0);
        // Read from the copy and not taken from `k1`: the copy may have caught K1 at 59 while the
        // live database went on to 60, and a delta must start from the stored value.
        const double stored =
            pg.Scalar(QStringLiteral("SELECT VRRATCCCTPAG FROM RATCLIPAGAR WHERE NRLANCTONF = "
                                     "'L1' AND CDCLIENTE = 'K1'"))
                .toDouble();
        c.Send(1, QStringLiteral("SetRateioCli"), QCborArray{MoveDelta(stored, 1)});
        EXPECT_EQ(Status(c.Next()), 0);
    }

    TestDatabase back(Engine::SQLite, {.migrate = false});
    const TResult r2 =
        RunTool(QStringLiteral("pag-db"), {QStringLiteral("copy"), QStringLiteral("--from"),
                                           pg.Url(), QStringLiteral("--to"), back.Url()});
    ASSERT_EQ(r2.exitCode, 0) << r2.err.toStdString();
    // Nothing saves during the way back, so the counts must be equal and not merely within bounds.
    for (const char* t : {"AUDRATEIOCLI", "RATCLIPAGAR", "RATCTPAGAR", "VENCPAGAR", "OPERADOR"})
        EXPECT_EQ(Rows(back.Db(), t), Rows(pg.Db(), t)) << t;
    const TBalance inBack = Balance(back.Db());
    EXPECT_EQ(inBack.unbalanced, 0);
    EXPECT_EQ(inBack.clients, Balance(pg.Db()).clients);
    // The date has passed through PostgreSQL and must come back as the same ISO text.
    EXPECT_EQ(back.Scalar(QStringLiteral("SELECT DTATUAVENPAG FROM VENCPAGAR WHERE NRLANCTONF = "
                                         "'L1'"))
                  .toString(),
              QStringLiteral("2024-03-10"));

    // `pg` still holds the first copy, so this repeated copy must be refused.
    const TResult full =
        RunTool(QStringLiteral("pag-db"), {QStringLiteral("copy"), QStringLiteral("--from"),
                                           db->Url(), QStringLiteral("--to"), pg.Url()});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_TRUE(full.err.contains(u"já tem dados")) << full.err.toStdString();
}

// Two servers on one PostgreSQL database: conflicting saves sent through both at once, round
// after round; exactly one of each pair wins, and each server reads what the other wrote.
TEST_F(Operations, TwoServersKeepTheSaveRules) {
    if (!TestDatabase::Available(Engine::PostgreSQL))
        GTEST_SKIP() << "PAG_TEST_PG_URL não definida";
    // Must come before Start, so that the server opens the PostgreSQL database and not the
    // fixture's default one.
    MakeDatabase(Engine::PostgreSQL);
    Start();
    ServerProcess second(db->Url());
    ASSERT_TRUE(second.Started()) << second.Error().toStdString();
    RawClient a(*server), b(second);
    ASSERT_EQ(Status(a.Login(QStringLiteral("OP1"))), 0);
    ASSERT_EQ(Status(b.Login(QStringLiteral("OP2"))), 0);
    double k1 = 60;
    for (int round = 0; round < 8; ++round) {
        // Both saves are sent before either answer is read, and both start from the same `k1`. In
        // the first round one asks for 61 and the other for 58, so whichever is stored second
        // starts from a value that is gone.
        a.Send(round, QStringLiteral("SetRateioCli"), QCborArray{MoveDelta(k1, 1)});
        b.Send(round, QStringLiteral("SetRateioCli"), QCborArray{MoveDelta(k1, -2)});
        const QCborMap ra = a.Next(30000), rb = b.Next(30000);
        // Status 0 means accepted and 1 refused, so a sum of 1 rules out both winning and both
        // losing.
        ASSERT_EQ(Status(ra) + Status(rb), 1)
            << Message(ra).toStdString() << " / " << Message(rb).toStdString();
        const QCborMap& lost = Status(ra) ? ra : rb;
        EXPECT_TRUE(Message(lost).contains(u"outro usuário")) << Message(lost).toStdString();
        // Follows the winner, since the next pair must start from the stored value: 60 becomes 61
        // or 58, with K2 at 39 or 42.
        k1 += Status(ra) == 0 ? 1 : -2;
        EXPECT_EQ(StoredLines(*db, "0001", "L1"),
                  (QStringList{QStringLiteral("0001:K1=%1").arg(k1, 0, 'f', 2),
                               QStringLiteral("0001:K2=%1").arg(100 - k1, 0, 'f', 2)}));
    }
    // what one server wrote, the other reads
    b.Send(99, QStringLiteral("GetRatCtPagar"), QCborArray{"0001", "L1", "01", "01"});
    const QCborMap read = b.Next();
    ASSERT_EQ(Status(read), 0);
    // The result holds status, message and data; the second packet of the data carries the client
    // lines.
    const QCborArray rows = read.value(QStringLiteral("result"))
                                .toArray()
                                .at(2)
                                .toArray()
                                .at(1)
                                .toMap()
                                .value(QStringLiteral("rows"))
                                .toArray();
    double total = 0;
    for (const QCborValue& r : rows)
        for (const QCborValue& v : r.toArray())
            if (v.isDouble()) total += v.toDouble();
    EXPECT_DOUBLE_EQ(total, 100.0);
    EXPECT_EQ(Balance(db->Db()).unbalanced, 0);
}
