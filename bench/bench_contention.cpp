// Saves under contention on SQLite: 32 and 64 clients, each on a connection of its own, saving
// at once against a real pag-appserver; every save's time from request to answer, with its p50,
// p99 and maximum. Beside it, in the same run and on the same file, the same transaction
// (the save's reads and writes) run by one writer straight through libsqlite3. The ratio
// printed compares a save's p99 with what N such transactions in a row take: the wait of the
// last of N clients if the server added nothing to the database's own work.
//
// Save cycles, as the screen makes them (load the payable, SetRateioCli, load it again), with 32
// clients at once, on SQLite and (with PAG_BENCH_PG_URL) PostgreSQL: cycles per second beside
// the engine's own figure measured in the same run, pgbench's TPC-B on the same cluster for
// PostgreSQL and the same cycle's reads and transaction by one writer straight through
// libsqlite3 for SQLite. As pgbench does, the cycles are counted over a fixed time on sessions
// opened and warmed beforehand; a session's first cycle is reported apart.
//
// The databases (demo data and one open installment per client) are made for the run: a file
// in a temporary folder, a database of its own on the cluster.
#include <sqlite3.h>

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "core/Database.h"
#include "core/Wire.h"
#include "schema/DemoData.h"

namespace {

constexpr int kMaxClients = 64;
constexpr int kSavesPerClient = 20;
constexpr int kCycleClients = 32;
constexpr int kWarmCycles = 2;     // untimed cycles of each session before the measure
constexpr int kCycleSeconds = 15;  // the cycles' measure, as long as pgbench's
const QString kPayable = QString::fromLatin1(Demo::kOpen100.NRLANCTONF);

// One database and the server on it.
struct TEngine {
    std::string name;
    std::unique_ptr<TPgScratch> scratch;  // PostgreSQL: the database made for the run
    QString url;
    std::unique_ptr<QTemporaryDir> dir;
    QString dbPath;  // SQLite
    QString password;
    QString branch;  // of the payable's cost-centre line
    std::unique_ptr<TBenchServer> server;
};
TEngine* g = nullptr;  // the engine under measure
std::map<std::string, std::unique_ptr<TEngine>> g_engines;

QString Parcela(int i) {
    return QString::number(10 + i);
}

// Demo data, and open installments 10.. of the 100.00 demo payable, one per client and the
// last one for the raw transactions; the server on it.
void MakeDatabase(TEngine& e) {
    e.password = RandomHex(12);
    QList<std::pair<QString, QString>> keys;
    for (int i = 0; i <= kMaxClients; ++i)
        keys.append({QString::fromLatin1(Demo::kOpen100.NRSEQVENPAG), Parcela(i)});
    e.branch = WriteDemoWithOpenInstallments(e.url, e.password, keys).branch;
    const QString most = QString::number(kMaxClients + 16);
    e.server = std::make_unique<TBenchServer>(
        e.url,
        QStringList{QStringLiteral("--max-connections"), most,
                    // every client logs in at once from this one address
                    QStringLiteral("--set"), QStringLiteral("max_pending_logins=") + most,
                    QStringLiteral("--set"), QStringLiteral("max_pending_per_address=") + most});
}

QCborArray Key(int i) {
    return QCborArray{QString::fromLatin1(Demo::kOpen100.CDFILIAL), kPayable,
                      QString::fromLatin1(Demo::kOpen100.NRSEQVENPAG), Parcela(i)};
}

// The client line of installment i, given to client A.
QCborArray Row(int i, double value) {
    QCborArray r = Key(i);
    r.append(g->branch);
    r.append(QString::fromLatin1(Demo::kClientA));
    r.append(value);
    return r;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// n clients logged in, each on a thread of its own, running `work(client, c, times)` at once.
template <typename Work>
double RunClients(int n, std::vector<double>& all, Work work) {
    std::vector<std::vector<double>> times(static_cast<size_t>(n));
    std::barrier ready(n + 1);
    std::vector<std::thread> threads;
    std::mutex loginTurn;  // the server admits only a few connections not logged in
    for (int c = 0; c < n; ++c) {
        threads.emplace_back([&, c] {
            std::unique_lock turn(loginTurn);
            TBlockingClient client(g->server->Port());
            client.LogIn(g->password);
            turn.unlock();
            ready.arrive_and_wait();
            work(client, c, times[static_cast<size_t>(c)]);
        });
    }
    ready.arrive_and_wait();
    QElapsedTimer wall;
    wall.start();
    for (auto& t : threads) t.join();
    for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
    return static_cast<double>(wall.nsecsElapsed()) / 1e9;
}

double Seconds(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

std::map<int, double> p99Of;  // clients -> p99 in seconds, for the ratio at the end

void BM_ConcurrentSaves(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> all;
    std::atomic<int> failed{0};
    for (auto _ : state) {
        state.SetIterationTime(RunClients(n, all, [&](TBlockingClient& client, int c, auto& times) {
            for (int s = 0; s < kSavesPerClient; ++s) {
                QElapsedTimer t;
                t.start();
                const QCborArray r =
                    client.Call(QStringLiteral("SetRateioCli"),
                                {OneLineDelta(Row(c, 100), s % 2 == 0), RandomHex(16)});
                times.push_back(Seconds(t));
                if (r.at(0).toInteger() != 0) ++failed;
            }
        }));
    }
    if (failed > 0) state.SkipWithError("saves failed");
    state.counters["p50_ms"] = Percentile(all, 0.50) * 1e3;
    state.counters["p99_ms"] = Percentile(all, 0.99) * 1e3;
    state.counters["max_ms"] = Percentile(all, 1.0) * 1e3;
    state.counters["saves"] = static_cast<double>(all.size());
    p99Of[n] = Percentile(all, 0.99);
}

struct TCycles {
    double perSecond = 0, p50 = 0, p99 = 0;
    double coldP50 = 0, coldMax = 0;  // a session's first cycle
    double group = 0;                 // SQLite: the writer's mean group over the measure
};

// SQLite: the writer thread's [group commits, writes in them] so far (GetStatusServ).
// With `print`, also the server's own time per method since it started.
std::pair<qint64, qint64> WriterCounts(TBlockingClient& client, bool print = false) {
    const QCborArray r = client.Call(QStringLiteral("GetStatusServ"), {});
    if (r.at(0).toInteger() != 0) Die(r.at(1).toString());
    if (print)
        for (const QCborValue& m : r.at(2).toArray().at(2).toArray())
            std::printf("server's time for %s: p50 %.2f ms, p99 %.2f ms\n",
                        qPrintable(m.toArray().at(0).toString()), m.toArray().at(3).toDouble(),
                        m.toArray().at(4).toDouble());
    const QCborArray w = r.at(2).toArray().at(3).toArray();
    return {w.at(0).toInteger(), w.at(1).toInteger()};
}
std::map<std::string, TCycles> cyclesOf;  // engine -> figures

// Load, save, load again: what the screen does for one confirmed change. Cycle s of client c
// gives the line (s even) or takes it back; its seconds, or -1 when a call failed.
double Cycle(TBlockingClient& client, int c, int s) {
    QElapsedTimer t;
    t.start();
    const QCborArray a = client.Call(QStringLiteral("GetRatCtPagar"), Key(c));
    const QCborArray b = client.Call(QStringLiteral("SetRateioCli"),
                                     {OneLineDelta(Row(c, 100), s % 2 == 0), RandomHex(16)});
    const QCborArray d = client.Call(QStringLiteral("GetRatCtPagar"), Key(c));
    if (a.at(0).toInteger() != 0 || b.at(0).toInteger() != 0 || d.at(0).toInteger() != 0) return -1;
    return Seconds(t);
}

// As pgbench measures its transactions: the sessions logged in and warmed first (the first
// cycle of each, all at once right after the logins, is timed apart as the cold cost; then a
// few untimed), then every client cycles for a fixed time, counted as cycles per second of it.
void BM_SaveCycles(benchmark::State& state, TEngine* e) {
    g = e;
    const int n = kCycleClients;
    std::vector<double> all, cold;
    std::atomic<int> failed{0};
    double wall = 0;
    // SQLite: a session of its own for the writer's counts, logged in before the measure
    std::unique_ptr<TBlockingClient> admin;
    if (e->name == "SQLite") {
        admin = std::make_unique<TBlockingClient>(g->server->Port());
        admin->LogIn(g->password);
    }
    for (auto _ : state) {
        std::vector<std::vector<double>> times(static_cast<size_t>(n));
        std::vector<double> first(static_cast<size_t>(n));
        std::barrier loggedIn(n), warm(n + 1);
        std::atomic<bool> stop{false};
        std::mutex loginTurn;  // the server admits only a few connections not logged in
        std::vector<std::thread> threads;
        for (int c = 0; c < n; ++c) {
            threads.emplace_back([&, c] {
                std::unique_lock turn(loginTurn);
                TBlockingClient client(g->server->Port());
                client.LogIn(g->password);
                turn.unlock();
                loggedIn.arrive_and_wait();
                int s = 0;
                auto cycle = [&] {
                    const double secs = Cycle(client, c, s++);
                    if (secs < 0) ++failed;
                    return secs;
                };
                first[static_cast<size_t>(c)] = cycle();
                for (int w = 0; w < kWarmCycles; ++w) cycle();
                warm.arrive_and_wait();
                auto& mine = times[static_cast<size_t>(c)];
                while (!stop.load(std::memory_order_relaxed)) mine.push_back(cycle());
            });
        }
        warm.arrive_and_wait();
        const auto before = admin ? WriterCounts(*admin) : std::pair<qint64, qint64>{};
        QElapsedTimer clock;
        clock.start();
        std::this_thread::sleep_for(std::chrono::seconds(kCycleSeconds));
        stop = true;
        for (auto& t : threads) t.join();
        if (admin) {
            const auto after = WriterCounts(*admin, true);
            if (after.first > before.first)
                cyclesOf[e->name].group = static_cast<double>(after.second - before.second) /
                                          static_cast<double>(after.first - before.first);
        }
        const double secs = Seconds(clock);
        for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
        cold.insert(cold.end(), first.begin(), first.end());
        state.SetIterationTime(secs);
        wall += secs;
    }
    if (failed > 0) state.SkipWithError("cycles failed");
    TCycles& out = cyclesOf[e->name];
    out.perSecond = static_cast<double>(all.size()) / wall;
    out.p50 = Percentile(all, 0.50);
    out.p99 = Percentile(all, 0.99);
    out.coldP50 = Percentile(cold, 0.50);
    out.coldMax = Percentile(cold, 1.0);
    state.counters["cycles_s"] = out.perSecond;
    state.counters["p50_ms"] = out.p50 * 1e3;
    state.counters["p99_ms"] = out.p99 * 1e3;
    state.counters["cold_ms"] = out.coldP50 * 1e3;
    if (out.group > 0) state.counters["group"] = out.group;
}

// The payable's two packets as the server reads them: the cost-centre lines, the client lines.
const char* const kLoadCostCentres =
    "SELECT r.CDFILIAL, r.NRLANCTONF, r.NRSEQVENPAG, r.NRPARCELAPAG, r.CDFIRATCTPAG, "
    "fi.NMFILIAL, r.CDCENTCUST, cc.NMCENTCUST, r.VRPERATEIO, r.VRRATCCCTPAG, r.CDEMPRESA, "
    "r.NRLANCTBDOC FROM RATCTPAGAR r LEFT JOIN FILIAL fi ON fi.CDFILIAL = r.CDFIRATCTPAG "
    "LEFT JOIN CENTCUST cc ON cc.CDCENTCUST = r.CDCENTCUST WHERE r.CDFILIAL = ?1 AND "
    "r.NRLANCTONF = ?2 AND r.NRSEQVENPAG = ?3 AND r.NRPARCELAPAG = ?4 ORDER BY "
    "r.CDFIRATCTPAG, r.CDCENTCUST";
const char* const kLoadClients =
    "SELECT cl.NRINSJURCLIE, cl.IDTPIJURCLIE, r.CDFILIAL, r.NRLANCTONF, r.NRSEQVENPAG, "
    "r.NRPARCELAPAG, r.CDCLIENTE, r.CDFIRATCTPAG, r.VRRATCCCTPAG, cl.NMRAZSOCCLIE FROM "
    "RATCLIPAGAR r LEFT JOIN CLIENTE cl ON cl.CDCLIENTE = r.CDCLIENTE WHERE r.CDFILIAL = ?1 "
    "AND r.NRLANCTONF = ?2 AND r.NRSEQVENPAG = ?3 AND r.NRPARCELAPAG = ?4 ORDER BY "
    "r.CDFIRATCTPAG, cl.NMRAZSOCCLIE, r.CDCLIENTE";
// A line given, and its audit row.
const char* const kGiveLine =
    "INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, "
    "CDCLIENTE, VRRATCCCTPAG) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 100)";
const char* const kGiveLineAudit =
    "INSERT INTO AUDRATEIOCLI (DTHRAUDITORIA, CDOPERADOR, IDOPERACAO, CDFILIAL, NRLANCTONF, "
    "NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRANTERIOR, VRNOVO) VALUES "
    "('2024-01-01 00:00:00.000', ?7, 'insert', ?1, ?2, ?3, ?4, ?5, ?6, NULL, 100)";

// What the raw transactions bind as ?1 to ?9: the last installment's key (branch, document,
// sequence, number), the line's branch and client, the operator, the company, the request key.
using TRawBinds = std::array<std::string, 9>;
constexpr size_t kRequestKey = 8;

TRawBinds RawBinds(const TEngine& e) {
    return {Demo::kOpen100.CDFILIAL,
            kPayable.toStdString(),
            Demo::kOpen100.NRSEQVENPAG,
            Parcela(kMaxClients).toStdString(),
            e.branch.toStdString(),
            Demo::kClientA,
            Demo::kOperator,
            Demo::kCompany,
            std::string()};
}

// One connection straight through libsqlite3; its statements are finalized with it.
class TRawSqlite {
  public:
    explicit TRawSqlite(const QString& path) {
        if (sqlite3_open(qPrintable(path), &db_) != SQLITE_OK) Die(QStringLiteral("sqlite3_open"));
    }
    ~TRawSqlite() {
        for (sqlite3_stmt* st : prepared_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }
    TRawSqlite(const TRawSqlite&) = delete;
    TRawSqlite& operator=(const TRawSqlite&) = delete;

    void Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK)
            Die(QString::fromUtf8(err ? err : "sqlite3_exec"));
    }
    template <class Statements>
    std::vector<sqlite3_stmt*> Prepare(const Statements& statements) {
        std::vector<sqlite3_stmt*> out;
        for (const char* sql : statements) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
                Die(QString::fromUtf8(sqlite3_errmsg(db_)));
            prepared_.push_back(st);
            out.push_back(st);
        }
        return out;
    }
    // Each statement to its end, ?N bound to binds[N - 1] and every column read.
    void Run(const std::vector<sqlite3_stmt*>& statements, const TRawBinds& binds) {
        for (sqlite3_stmt* st : statements) {
            for (int b = 1; b <= sqlite3_bind_parameter_count(st); ++b) {
                const char* name = sqlite3_bind_parameter_name(st, b);
                const int at = name ? std::atoi(name + 1) - 1 : b - 1;
                sqlite3_bind_text(st, b, binds[static_cast<size_t>(at)].c_str(), -1, SQLITE_STATIC);
            }
            const int cols = sqlite3_column_count(st);
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                for (int c = 0; c < cols; ++c) benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            }
            if (rc != SQLITE_DONE) Die(QString::fromUtf8(sqlite3_errmsg(db_)));
            sqlite3_reset(st);
        }
    }

  private:
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> prepared_;
};

// The save's work straight through libsqlite3, one writer: the checks it reads, the line, its
// audit row and its request key, in one BEGIN IMMEDIATE transaction with the server's pragmas;
// with `reads`, also the two loads of a cycle (the installment, the operator's relation and
// both packets' rows, each in a read transaction). The median time of one.
double RawSeconds(const TEngine& e, bool reads) {
    TRawSqlite raw(e.dbPath);
    raw.Exec(
        "PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
        "PRAGMA foreign_keys = ON");
    TRawBinds binds = RawBinds(e);
    const char* saveStatements[] = {
        "SELECT CDEMPRESA, IDSTATPAG FROM VENCPAGAR WHERE CDFILIAL = ?1 AND NRLANCTONF = ?2 AND "
        "NRSEQVENPAG = ?3 AND NRPARCELAPAG = ?4",
        "SELECT 1 FROM OPEREMPRESA WHERE CDOPERADOR = ?7 AND CDEMPRESA = ?8",
        "INSERT INTO REQRATEIOCLI (CDCHAVEREQ, IDSITUACAO, CDOPERADOR, CDFILIAL, NRLANCTONF, "
        "NRSEQVENPAG, NRPARCELAPAG, DTHRGRAVACAO) VALUES (?9, 'G', ?7, ?1, ?2, ?3, ?4, "
        "'2024-01-01 00:00:00.000')",
        "SELECT DISTINCT CDFIRATCTPAG FROM RATCTPAGAR WHERE CDFILIAL = ?1 AND NRLANCTONF = ?2 AND "
        "NRSEQVENPAG = ?3 AND NRPARCELAPAG = ?4",
        "SELECT 1 FROM CLIENTE WHERE CDCLIENTE = ?6",
        "SELECT 1 FROM RATCLIPAGAR WHERE CDFILIAL = ?1 AND NRLANCTONF = ?2 AND NRSEQVENPAG = ?3 "
        "AND NRPARCELAPAG = ?4 AND CDFIRATCTPAG = ?5 AND CDCLIENTE = ?6",
        kGiveLine,
        kGiveLineAudit,
        "SELECT VRRATCCCTPAG FROM RATCLIPAGAR WHERE CDFILIAL = ?1 AND NRLANCTONF = ?2 AND "
        "NRSEQVENPAG = ?3 AND NRPARCELAPAG = ?4",
        "SELECT VRRATCCCTPAG FROM RATCTPAGAR WHERE CDFILIAL = ?1 AND NRLANCTONF = ?2 AND "
        "NRSEQVENPAG = ?3 AND NRPARCELAPAG = ?4",
        "DELETE FROM RATCLIPAGAR WHERE CDFILIAL = ?1 AND NRLANCTONF = ?2 AND NRSEQVENPAG = ?3 AND "
        "NRPARCELAPAG = ?4",  // leaves the installment as it was for the next round
    };
    const char* loadStatements[] = {
        "SELECT CDEMPRESA, IDSTATPAG FROM VENCPAGAR WHERE CDFILIAL = ?1 AND NRLANCTONF = ?2 AND "
        "NRSEQVENPAG = ?3 AND NRPARCELAPAG = ?4",
        "SELECT 1 FROM OPEREMPRESA WHERE CDOPERADOR = ?7 AND CDEMPRESA = ?8",
        kLoadCostCentres,
        kLoadClients,
    };
    const std::vector<sqlite3_stmt*> save = raw.Prepare(saveStatements),
                                     load = raw.Prepare(loadStatements);
    std::vector<double> times;
    for (int round = 0; round < 200; ++round) {
        binds[kRequestKey] = RandomHex(16).toStdString();
        auto run = [&](const std::vector<sqlite3_stmt*>& statements, const char* begin) {
            raw.Exec(begin);
            raw.Run(statements, binds);
            raw.Exec("COMMIT");
        };
        QElapsedTimer t;
        t.start();
        if (reads) run(load, "BEGIN");
        run(save, "BEGIN IMMEDIATE");
        if (reads) run(load, "BEGIN");
        times.push_back(Seconds(t));
    }
    return Percentile(times, 0.5);
}

// The honest limit of the SQLite cycles: the same cycles straight through libsqlite3 on the same
// file, with the server's pragmas, committed in groups of `group` saves as the server's writer
// thread commits them (each save in a savepoint of the group's BEGIN IMMEDIATE transaction, one
// flush for the group), by one thread: the loads of the group's cycles (each in a read
// transaction), the group, the loads again. The saves give the line and take it back in turn,
// each with what the server's save reads and writes (the installment with the operator's
// relation, the request key, for a line given its branch, client and repetition, the line,
// its audit row, the balance). Cycles per second over `seconds`.
double RawGroupedCyclesPerSecond(const TEngine& e, int group, double seconds) {
    TRawSqlite raw(e.dbPath);
    // as the server's connections have them (server/Db.cpp)
    const qint64 size = QFileInfo(e.dbPath).size(), mib = 1024 * 1024;
    const qint64 cacheKib = std::clamp(size / 16, 2 * mib, 32 * mib) / 1024;
    raw.Exec(qPrintable(QStringLiteral("PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL; "
                                       "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON; "
                                       "PRAGMA mmap_size = 0; PRAGMA cache_size = -%1")
                            .arg(cacheKib)));
    TRawBinds binds = RawBinds(e);
    const char* const installment =
        "SELECT v.CDEMPRESA, v.IDSTATPAG, CASE WHEN EXISTS (SELECT 1 FROM OPEREMPRESA o WHERE "
        "o.CDOPERADOR = ?7 AND o.CDEMPRESA = v.CDEMPRESA) THEN 1 ELSE 0 END, c.NRNOTAFISC, "
        "c.CDSERIEENTR FROM VENCPAGAR v LEFT JOIN CONTAPAGAR c ON c.CDFILIAL = v.CDFILIAL AND "
        "c.NRLANCTONF = v.NRLANCTONF WHERE v.CDFILIAL = ?1 AND v.NRLANCTONF = ?2 AND "
        "v.NRSEQVENPAG = ?3 AND v.NRPARCELAPAG = ?4";
    const char* const claim =
        "INSERT INTO REQRATEIOCLI (CDCHAVEREQ, IDSITUACAO, CDOPERADOR, CDFILIAL, NRLANCTONF, "
        "NRSEQVENPAG, NRPARCELAPAG, DTHRGRAVACAO) VALUES (?9, 'G', ?7, ?1, ?2, ?3, ?4, "
        "'2024-01-01 00:00:00.000') ON CONFLICT (CDCHAVEREQ) DO NOTHING";
    const char* const balance =
        "SELECT 0, r.VRRATCCCTPAG, r.CDFIRATCTPAG, r.CDCLIENTE FROM RATCLIPAGAR r WHERE "
        "r.CDFILIAL = ?1 AND r.NRLANCTONF = ?2 AND r.NRSEQVENPAG = ?3 AND r.NRPARCELAPAG = ?4 "
        "UNION ALL SELECT 1, r.VRRATCCCTPAG, r.CDFIRATCTPAG, r.CDCENTCUST FROM RATCTPAGAR r "
        "WHERE r.CDFILIAL = ?1 AND r.NRLANCTONF = ?2 AND r.NRSEQVENPAG = ?3 AND "
        "r.NRPARCELAPAG = ?4 ORDER BY 1, 3, 4";
    const char* give[] = {
        installment,
        claim,
        "SELECT DISTINCT r.CDFIRATCTPAG FROM RATCTPAGAR r WHERE r.CDFILIAL = ?1 AND "
        "r.NRLANCTONF = ?2 AND r.NRSEQVENPAG = ?3 AND r.NRPARCELAPAG = ?4",
        "SELECT r.CDFIRATCTPAG, r.CDCLIENTE FROM RATCLIPAGAR r WHERE r.CDFILIAL = ?1 AND "
        "r.NRLANCTONF = ?2 AND r.NRSEQVENPAG = ?3 AND r.NRPARCELAPAG = ?4",
        "SELECT CDCLIENTE FROM CLIENTE WHERE CDCLIENTE IN (?6)",
        kGiveLine,
        kGiveLineAudit,
        balance,
    };
    const char* takeBack[] = {
        installment,
        claim,
        "DELETE FROM RATCLIPAGAR WHERE CDFILIAL = ?1 AND NRLANCTONF = ?2 AND NRSEQVENPAG = ?3 AND "
        "NRPARCELAPAG = ?4 AND CDFIRATCTPAG = ?5 AND CDCLIENTE = ?6 AND VRRATCCCTPAG = 100",
        "INSERT INTO AUDRATEIOCLI (DTHRAUDITORIA, CDOPERADOR, IDOPERACAO, CDFILIAL, NRLANCTONF, "
        "NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRANTERIOR, VRNOVO) VALUES "
        "('2024-01-01 00:00:00.000', ?7, 'delete', ?1, ?2, ?3, ?4, ?5, ?6, 100, NULL)",
        balance,
    };
    const char* load[] = {
        installment,
        kLoadCostCentres,
        kLoadClients,
    };
    const std::vector<sqlite3_stmt*> saves[] = {raw.Prepare(give), raw.Prepare(takeBack)};
    const std::vector<sqlite3_stmt*> loads = raw.Prepare(load);
    auto run = [&](const std::vector<sqlite3_stmt*>& statements) { raw.Run(statements, binds); };
    auto loadAll = [&] {
        for (int i = 0; i < group; ++i) {
            raw.Exec("BEGIN");
            run(loads);
            raw.Exec("COMMIT");
        }
    };
    qint64 cycles = 0, parity = 0;
    QElapsedTimer t;
    t.start();
    while (Seconds(t) < seconds) {
        loadAll();
        raw.Exec("BEGIN IMMEDIATE");
        for (int i = 0; i < group; ++i) {
            binds[kRequestKey] = RandomHex(16).toStdString();
            raw.Exec("SAVEPOINT escrita");
            run(saves[parity++ % 2]);
            raw.Exec("RELEASE escrita");
        }
        raw.Exec("COMMIT");
        loadAll();
        cycles += group;
    }
    const double perSecond = static_cast<double>(cycles) / Seconds(t);
    if (parity % 2) {  // the line given last taken back, as the installment was
        raw.Exec("BEGIN IMMEDIATE");
        run(saves[1]);
        raw.Exec("COMMIT");
    }
    return perSecond;
}

// pgbench's TPC-B (its default script) on a database of its own on the same cluster, with as
// many clients as the cycles: transactions per second.
double PgbenchTps(const TEngine& e) {
    const QString bin =
        qEnvironmentVariable("PG_BIN", QStringLiteral("/usr/lib/postgresql/15/bin")) +
        QStringLiteral("/pgbench");
    const TPgScratch tpcb(
        e.scratch->ClusterUrl(),
        QStringLiteral("pag_bench_tpcb_%1").arg(QCoreApplication::applicationPid()));
    const QString url = tpcb.Url();
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(bin, args);
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            Die(QStringLiteral("pgbench falhou: %1").arg(QString::fromUtf8(p.readAll())));
        return QString::fromUtf8(p.readAll());
    };
    // the scale at least the clients, as pgbench's manual asks, so that they do not all queue
    // on one branch row
    run({QStringLiteral("-i"), QStringLiteral("-q"), QStringLiteral("-s"),
         QString::number(kCycleClients), url});
    const QString out =
        run({QStringLiteral("-c"), QString::number(kCycleClients), QStringLiteral("-j"),
             QStringLiteral("4"), QStringLiteral("-T"), QString::number(kCycleSeconds),
             QStringLiteral("-M"), QStringLiteral("prepared"), url});
    static const QRegularExpression re(QStringLiteral("tps = ([0-9.]+)"));
    const auto m = re.match(out);
    if (!m.hasMatch()) Die(QStringLiteral("pgbench sem tps: %1").arg(out));
    return m.captured(1).toDouble();
}

TEngine* SetUpSqlite() {
    auto e = std::make_unique<TEngine>();
    e->name = "SQLite";
    e->dir = std::make_unique<QTemporaryDir>();
    if (!e->dir->isValid()) Die(QStringLiteral("pasta temporária"));
    e->dbPath = e->dir->filePath(QStringLiteral("contention.db"));
    e->url = QStringLiteral("sqlite:") + e->dbPath;
    MakeDatabase(*e);
    return (g_engines[e->name] = std::move(e)).get();
}

TEngine* SetUpPostgres(const QString& clusterUrl) {
    auto e = std::make_unique<TEngine>();
    e->name = "PostgreSQL";
    e->scratch = std::make_unique<TPgScratch>(
        clusterUrl, QStringLiteral("pag_bench_cycles_%1").arg(QCoreApplication::applicationPid()));
    e->url = e->scratch->Url();
    MakeDatabase(*e);
    return (g_engines[e->name] = std::move(e)).get();
}

// The servers stop before their databases are dropped (TEngine's members end in that order).
void TearDown() {
    g_engines.clear();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TEngine* lite = SetUpSqlite();
    double rawSave = RawSeconds(*lite, false), rawCycle = RawSeconds(*lite, true);
    TEngine* pg = nullptr;
    const QString pgUrl = qEnvironmentVariable("PAG_BENCH_PG_URL");
    if (!pgUrl.isEmpty()) pg = SetUpPostgres(pgUrl);
    g = lite;
    benchmark::RegisterBenchmark("ConcurrentSaves/SQLite", BM_ConcurrentSaves)
        ->Arg(32)
        ->Arg(64)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (auto& [name, e] : g_engines) {
        TEngine* p = e.get();
        benchmark::RegisterBenchmark(("SaveCycles/" + name).c_str(),
                                     [p](benchmark::State& s) { BM_SaveCycles(s, p); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    // pgbench after the cycles, so that its load does not overlap theirs
    const double tps = pg ? PgbenchTps(*pg) : 0;
    // The raw figures again after the load: the better of the two is the limit (the disk is
    // shared, and one measurement can meet another's fsyncs).
    rawSave = std::min(rawSave, RawSeconds(*lite, false));
    rawCycle = std::min(rawCycle, RawSeconds(*lite, true));

    std::printf("raw single-writer transaction (median): %.3f ms\n", rawSave * 1e3);
    for (const auto& [n, p99] : p99Of)
        std::printf(
            "%d clients: save p99 %.1f ms; ratio p99 / (%d raw transactions in a row): "
            "%.2f\n",
            n, p99 * 1e3, n, p99 / (n * rawSave));
    if (cyclesOf.count("SQLite")) {
        const TCycles& c = cyclesOf["SQLite"];
        // the limit: the same cycles committed in groups of the size the writer formed, the
        // better of two measures after the load
        const int group = std::max(1, static_cast<int>(std::lround(c.group)));
        const double grouped = std::max(RawGroupedCyclesPerSecond(*lite, group, 3.0),
                                        RawGroupedCyclesPerSecond(*lite, group, 3.0));
        std::printf(
            "SQLite save cycles, %d clients: %.0f/s, p99 %.1f ms; writer's groups %.1f saves; "
            "raw cycles in groups of %d: %.0f/s; ratio %.2f (goal >= 0.6), p99 goal <= 20 ms\n",
            kCycleClients, c.perSecond, c.p99 * 1e3, c.group, group, grouped,
            c.perSecond / grouped);
        std::printf("SQLite raw single-writer cycle %.3f ms (%.0f/s); ratio %.2f\n", rawCycle * 1e3,
                    1 / rawCycle, c.perSecond * rawCycle);
    }
    for (const auto& [name, c] : cyclesOf)
        std::printf(
            "%s save cycles: p50 %.1f ms, p99 %.1f ms over %d s; a session's first cycle "
            "(cold, %d at once after the logins): p50 %.1f ms, max %.1f ms\n",
            name.c_str(), c.p50 * 1e3, c.p99 * 1e3, kCycleSeconds, kCycleClients, c.coldP50 * 1e3,
            c.coldMax * 1e3);
    if (pg && cyclesOf.count("PostgreSQL")) {
        const TCycles& c = cyclesOf["PostgreSQL"];
        std::printf(
            "PostgreSQL save cycles, %d clients: %.0f/s, p99 %.1f ms; pgbench TPC-B %d clients: "
            "%.0f tps; ratio %.2f (goal >= 0.5)\n",
            kCycleClients, c.perSecond, c.p99 * 1e3, kCycleClients, tps, c.perSecond / tps);
    }
    TearDown();
    g = nullptr;
    benchmark::Shutdown();
    return 0;
}
