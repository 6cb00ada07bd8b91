// PostgreSQL with standbys (scripts/ha-cluster.sh -n 3, whose PAG_TEST_HA_URL it reads): the
// payables list's throughput with 0, 1 and 2 standbys serving the lists (read_replicas), and
// the save throughput with synchronous replication against without (synchronous_commit =
// local for the run's database), each side by side in one run. Lists: 8 clients, each calling
// GetContaPagar for the whole company over PAG_BENCH_HA_INSTALLMENTS (20 000) generated
// installments; saves: 16 clients, each giving and taking back a client line on an
// installment of its own. PAG_BENCH_HA_SECONDS (5) per figure.
#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "core/Database.h"
#include "core/Wire.h"
#include "schema/DemoData.h"

namespace {

// Throughput and the closing report both read the length here, so the printed seconds are the ones
// each figure ran for; a value that is not a number gives 0.
double Seconds() {
    return qEnvironmentVariableIsSet("PAG_BENCH_HA_SECONDS")
               ? qEnvironmentVariable("PAG_BENCH_HA_SECONDS").toDouble()
               : 5.0;
}

// `n` clients logged in, each on a thread, running `call(client, c, i)` (true when it worked)
// for the run's seconds: the calls per second of them all.
template <typename Call>
double Throughput(int port, const QString& password, int n, Call call) {
    // One place per client and one for this thread: nobody passes until every client is logged in
    // and warm, so neither is in the measured time.
    std::barrier ready(n + 1);
    std::atomic<bool> stop{false};
    std::atomic<qint64> done{0}, failed{0};
    std::mutex loginTurn;  // the server admits only a few connections not logged in
    std::vector<std::thread> threads;
    // The threads hold `call`, the counters and the barrier by reference, which holds because they
    // are joined before this function returns. `call` runs on all of them at once, so whatever it
    // writes must belong to its client `c`.
    for (int c = 0; c < n; ++c)
        threads.emplace_back([&, c] {
            std::unique_lock turn(loginTurn);
            TBlockingClient client(port);
            client.LogIn(password);
            // Must come before the barrier: a client waiting there with the turn still held would
            // keep the next one from logging in, and the barrier would never fill.
            turn.unlock();
            call(client, c, -1);  // warm: the session's statements, its standby connection
            ready.arrive_and_wait();
            for (int i = 0; !stop; ++i) (call(client, c, i) ? done : failed)++;
        });
    ready.arrive_and_wait();
    QElapsedTimer t;
    t.start();
    QThread::msleep(static_cast<unsigned long>(Seconds() * 1000));
    stop = true;
    // Taken before the joins, so the wait for the last answers is not in the time; the calls under
    // way at that moment, at most one per client, still finish and are counted.
    const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
    for (auto& th : threads) th.join();
    if (failed > 0) Die(QStringLiteral("%1 chamadas falharam").arg(failed.load()));
    return static_cast<double>(done) / s;
}

// The first column of the first row as text, or an empty string when there is no row. Each call
// opens a connection under a new name and closes it; the counter has no lock, so this is for the
// main thread.
QString Ask(const QString& url, const QString& sql) {
    static int n = 0;
    const QString name = QStringLiteral("bench_ha_%1").arg(++n);
    QString v;
    {
        QSqlDatabase db = OpenDatabase(url, name);
        QSqlQuery q = ExecSql(db, sql);
        if (q.next()) v = q.value(0).toString();
    }
    // The block above has ended by now: Qt wants no QSqlDatabase or QSqlQuery left on a connection
    // when it is removed.
    QSqlDatabase::removeDatabase(name);
    return v;
}

// The URL of the nodes `ports` (in that order) for the database of `url`.
QString OnNodes(const QString& url, const QStringList& ports, const QString& attrs) {
    QStringList hosts;
    for (const QString& p : ports) hosts << QStringLiteral("127.0.0.1:") + p;
    const qsizetype at = url.indexOf(u'@') + 1;
    const qsizetype path = url.indexOf(u'/', at);
    const qsizetype query = url.indexOf(u'?', path);
    return url.left(at) + hosts.join(u',') + url.mid(path, query < 0 ? -1 : query - path) +
           QStringLiteral("?target_session_attrs=") + attrs;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString ha = qEnvironmentVariable("PAG_TEST_HA_URL");
    if (ha.isEmpty()) Die(QStringLiteral("rode sob scripts/ha-cluster.sh -n 3"));
    // the primary first, then the standbys
    const QString primary = Ask(ha, QStringLiteral("SELECT inet_server_port()"));
    // The nodes come as words parted by spaces, the port before the '='. With "7001=a 7002=b
    // 7003=c" and the primary on 7002, the standbys are 7001 and 7003.
    QStringList standbys;
    for (const QString& pair :
         qEnvironmentVariable("PAG_TEST_HA_NODES").split(u' ', Qt::SkipEmptyParts))
        if (pair.section(u'=', 0, 0) != primary) standbys << pair.section(u'=', 0, 0);
    if (standbys.size() < 2) Die(QStringLiteral("são precisos dois standbys (-n 3)"));
    // libpq tries the hosts in order and keeps the one that takes writes, so naming the primary
    // first spares it the standbys.
    const QString cluster =
        OnNodes(ha, QStringList{primary} + standbys, QStringLiteral("read-write"));
    const QString password = RandomHex(12);
    const qint64 installments = qEnvironmentVariableIsSet("PAG_BENCH_HA_INSTALLMENTS")
                                    ? qEnvironmentVariable("PAG_BENCH_HA_INSTALLMENTS").toLongLong()
                                    : 20000;
    const qint64 pid = QCoreApplication::applicationPid();

    // --- lists ---
    std::map<int, double> lists;
    std::map<int, QString> spread;  // transactions on the primary / each standby
    qint64 rows = 0;
    {
        TPgScratch list(cluster, QStringLiteral("pag_bench_ha_list_%1").arg(pid));
        Generate(list.Url(), installments, password);
        TContaPagarCriteria c;
        c.company = Ask(list.Url(), QStringLiteral("SELECT MIN(CDEMPRESA) FROM EMPRESA"));
        const QCborArray args = QCborArray::fromVariantList(ContaPagarArgs(c));
        // Only one company is listed, so this, and not the number generated, is the size of each
        // list in the report.
        rows =
            Ask(list.Url(), QStringLiteral("SELECT COUNT(*) FROM VENCPAGAR WHERE CDEMPRESA = '%1'")
                                .arg(c.company))
                .toLongLong();
        // the standbys have the data before the lists are asked of them
        const QString lsn = Ask(list.Url(), QStringLiteral("SELECT pg_current_wal_lsn()::text"));
        // The comparison is made as pg_lsn because text would order it wrongly: '0/9000000' comes
        // before '0/10000000' as a position but after it as text. Any answer but true, an empty
        // one included, means ask again, with no limit on the wait.
        for (const QString& s : standbys)
            while (
                Ask(OnNodes(list.Url(), {s}, QStringLiteral("any")),
                    QStringLiteral("SELECT pg_last_wal_replay_lsn() >= '%1'::pg_lsn").arg(lsn)) !=
                QLatin1String("true"))
                QThread::msleep(100);
        // The run with 0 cannot be left out: the report divides the others by it.
        for (int replicas : {0, 1, 2}) {
            QStringList extra{QStringLiteral("--set"), QStringLiteral("max_rows=100000000")};
            if (replicas > 0)
                extra << QStringLiteral("--set")
                      << QStringLiteral("read_replicas=") +
                             OnNodes(list.Url(), standbys.mid(0, replicas), QStringLiteral("any"));
            // each node's transactions on the database, to show where the lists ran
            auto xacts = [&] {
                QStringList counts;
                for (const QString& port : QStringList{primary} + standbys)
                    counts << Ask(OnNodes(list.Url(), {port}, QStringLiteral("any")),
                                  QStringLiteral("SELECT xact_commit + xact_rollback FROM "
                                                 "pg_stat_database WHERE datname = "
                                                 "current_database()"));
                return counts;
            };
            // Taken before the server starts, so the difference also holds its start, the logins
            // and the warm calls, not the timed lists alone.
            const QStringList before = xacts();
            {
                TBenchServer server(list.Url(), extra);
                lists[replicas] =
                    Throughput(server.Port(), password, 8, [&](TBlockingClient& cl, int, int) {
                        return cl.Call(QStringLiteral("GetContaPagar"), args).at(0).toInteger() ==
                               0;
                    });
            }
            QThread::msleep(1500);  // the statistics are written about once a second
            const QStringList after = xacts();
            QStringList where;
            // Both snapshots go primary first, then the standbys, so index i is the same node in
            // each: 100, 40, 40 and then 110, 400, 420 give "10 / 360 / 380".
            for (qsizetype i = 0; i < after.size(); ++i)
                where << QString::number(after[i].toLongLong() - before[i].toLongLong());
            spread[replicas] = where.join(QStringLiteral(" / "));
        }
    }

    // --- saves ---
    std::map<bool, double> saves;
    {
        TPgScratch save(cluster, QStringLiteral("pag_bench_ha_save_%1").arg(pid));
        constexpr int kClients = 16;
        QList<std::pair<QString, QString>> keys;
        // One installment per client, numbered 10 to 25, so that the saves do not meet on the same
        // one. row() below must use the same 10 + c.
        for (int i = 0; i < kClients; ++i)
            keys.append({QString::fromLatin1(Demo::kOpen100.NRSEQVENPAG), QString::number(10 + i)});
        const QString branch = WriteDemoWithOpenInstallments(save.Url(), password, keys).branch;
        auto row = [&](int c) {
            return QCborArray{QString::fromLatin1(Demo::kOpen100.CDFILIAL),
                              QString::fromLatin1(Demo::kOpen100.NRLANCTONF),
                              QString::fromLatin1(Demo::kOpen100.NRSEQVENPAG),
                              QString::number(10 + c),
                              branch,
                              QString::fromLatin1(Demo::kClientA),
                              100.0};
        };
        const QString name = save.Url().section(u'/', -1).section(u'?', 0, 0);
        for (bool sync : {true, false}) {
            // A database's setting reaches only sessions opened after it, so the server is started
            // afterwards, anew for each mode. With local a commit waits for the primary's own disk
            // and not for a standby.
            Ask(save.ClusterUrl(),
                QStringLiteral("ALTER DATABASE %1 SET synchronous_commit = %2")
                    .arg(name, sync ? QStringLiteral("on") : QStringLiteral("local")));
            TBenchServer server(save.Url());
            // Each thread touches only its own element, so no lock is needed.
            std::vector<int> step(kClients, 0);
            saves[sync] =
                Throughput(server.Port(), password, kClients, [&](TBlockingClient& cl, int c, int) {
                    // The warm call takes step 0 and gives the line, so the first timed call, step
                    // 1, takes it back, and so on in turn.
                    const bool insert = step[static_cast<size_t>(c)]++ % 2 == 0;
                    return cl.Call(QStringLiteral("SetRateioCli"),
                                   {OneLineDelta(row(c), insert), RandomHex(16)})
                               .at(0)
                               .toInteger() == 0;
                });
        }
    }

    std::printf(
        "\nPostgreSQL com failover (pg_auto_failover, 1 primário e 2 standbys nesta "
        "máquina), %.0f s por medida\n",
        Seconds());
    std::printf("listas (GetContaPagar, %lld parcelas, 8 clientes):\n",
                static_cast<long long>(rows));
    // The map goes in the order 0, 1, 2, and lists[0] is already in it, so the lookup adds nothing
    // during the loop. 50 lists/s without standbys and 90 with one print 1.80x.
    for (const auto& [replicas, perSecond] : lists)
        std::printf(
            "  %d standby(s) em read_replicas: %.1f listas/s (%.2fx de 0); transações "
            "no primário / standbys: %s\n",
            replicas, perSecond, perSecond / lists[0], qPrintable(spread[replicas]));
    std::printf("gravações (SetRateioCli, 16 clientes):\n");
    std::printf("  replicação síncrona: %.0f gravações/s\n", saves[true]);
    // Below 1 is the price of waiting for the standby: 300 saves/s against 400 print 0.75x.
    std::printf(
        "  sem esperar o standby (synchronous_commit = local): %.0f gravações/s "
        "(síncrona = %.2fx)\n",
        saves[false], saves[true] / saves[false]);
    return 0;
}
