// Saves under contention on SQLite: 32 and 64 clients, each on a connection of its own, saving
// at once against a real pag-appserver; every save's time from request to answer, with its p50,
// p99 and maximum. Beside it, in the same run and on the same file, the same transaction
// (the save's reads and writes) run by one writer straight through libsqlite3. The ratio
// printed compares a save's p99 with what N such transactions in a row take: the wait of the
// last of N clients if the server added nothing to the database's own work.
//
// The database (demo data and one open installment per client) is made in a temporary folder
// for the run.
#include <sqlite3.h>

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <barrier>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "core/Wire.h"
#include "schema/DemoData.h"

namespace {

constexpr int kMaxClients = 64;
constexpr int kSavesPerClient = 20;
const QString kPayable = QString::fromLatin1(Demo::kOpen100.NRLANCTONF);

struct TWorld {
    std::unique_ptr<QTemporaryDir> dir;
    QString dbPath;
    QString password;
    QString branch;  // of the payable's cost-centre line
    std::unique_ptr<TBenchServer> server;
    double rawSeconds = 0;  // one raw transaction, median
};
TWorld* g = nullptr;

QString Parcela(int i) {
    return QString::number(10 + i);
}

// Demo data, and open installments 10.. of the 100.00 demo payable, one per client and the
// last one for the raw transactions.
void MakeDatabase() {
    g->password = RandomHex(12);
    QList<std::pair<QString, QString>> keys;
    for (int i = 0; i <= kMaxClients; ++i)
        keys.append({QString::fromLatin1(Demo::kOpen100.NRSEQVENPAG), Parcela(i)});
    g->branch =
        WriteDemoWithOpenInstallments(QStringLiteral("sqlite:") + g->dbPath, g->password, keys)
            .branch;
}

void StartServer() {
    const QString most = QString::number(kMaxClients + 16);
    g->server = std::make_unique<TBenchServer>(
        QStringLiteral("sqlite:") + g->dbPath,
        QStringList{QStringLiteral("--max-connections"), most,
                    // every client logs in at once from this one address
                    QStringLiteral("--set"), QStringLiteral("max_pending_logins=") + most,
                    QStringLiteral("--set"), QStringLiteral("max_pending_per_address=") + most});
}

// A blocking client for one thread: frames on a socket, no event loop.
class TClient {
  public:
    TClient() : reader_(wire::kClientMaxFrame) {
        sock_.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(g->server->Port()));
        if (!sock_.waitForConnected(10000)) Die(QStringLiteral("conexão recusada"));
    }
    QCborArray Call(const QString& method, const QCborArray& params) {
        sock_.write(wire::EncodeFrame(wire::MakeRequest(++id_, method, params)));
        while (true) {
            if (reader_.ReadFrom(sock_) == wire::TFrameReader::Status::Frame) {
                QCborValue v;
                QString err;
                if (!wire::DecodeItem(reader_.TakeFrame(), {}, &v, &err)) Die(err);
                return v.toMap().value(QStringLiteral("result")).toArray();
            }
            if (!sock_.waitForReadyRead(120000)) Die(QStringLiteral("sem resposta"));
        }
    }

  private:
    QTcpSocket sock_;
    wire::TFrameReader reader_;
    qint64 id_ = 0;
};

// The client line of installment i, given to client A.
QCborArray Row(int i, double value) {
    return QCborArray{QString::fromLatin1(Demo::kOpen100.CDFILIAL),
                      kPayable,
                      QString::fromLatin1(Demo::kOpen100.NRSEQVENPAG),
                      Parcela(i),
                      g->branch,
                      QString::fromLatin1(Demo::kClientA),
                      value};
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

std::map<int, double> p99Of;  // clients -> p99 in seconds, for the ratio at the end

void BM_ConcurrentSaves(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> all;
    for (auto _ : state) {
        std::vector<std::vector<double>> times(static_cast<size_t>(n));
        std::vector<int> failures(static_cast<size_t>(n), 0);
        std::barrier ready(n + 1);
        std::vector<std::thread> threads;
        std::mutex loginTurn;  // the server admits only a few connections not logged in
        for (int c = 0; c < n; ++c) {
            threads.emplace_back([&, c] {
                std::unique_lock turn(loginTurn);
                TClient client;
                const QCborArray login = client.Call(
                    QStringLiteral("Login"), {QStringLiteral("PAG20000.rdmControlaCentCust"),
                                              QString::fromLatin1(Demo::kOperator), g->password});
                if (login.at(0).toInteger() != 0) Die(login.at(1).toString());
                turn.unlock();
                ready.arrive_and_wait();
                for (int s = 0; s < kSavesPerClient; ++s) {
                    QElapsedTimer t;
                    t.start();
                    const QCborArray r =
                        client.Call(QStringLiteral("SetRateioCli"),
                                    {OneLineDelta(Row(c, 100), s % 2 == 0), RandomHex(16)});
                    times[static_cast<size_t>(c)].push_back(static_cast<double>(t.nsecsElapsed()) /
                                                            1e9);
                    if (r.at(0).toInteger() != 0) ++failures[static_cast<size_t>(c)];
                }
            });
        }
        ready.arrive_and_wait();
        QElapsedTimer wall;
        wall.start();
        for (auto& t : threads) t.join();
        state.SetIterationTime(static_cast<double>(wall.nsecsElapsed()) / 1e9);
        int failed = 0;
        for (int f : failures) failed += f;
        if (failed > 0) state.SkipWithError("saves failed");
        for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
    }
    state.counters["p50_ms"] = Percentile(all, 0.50) * 1e3;
    state.counters["p99_ms"] = Percentile(all, 0.99) * 1e3;
    state.counters["max_ms"] = Percentile(all, 1.0) * 1e3;
    state.counters["saves"] = static_cast<double>(all.size());
    p99Of[n] = Percentile(all, 0.99);
}

BENCHMARK(BM_ConcurrentSaves)
    ->Arg(32)
    ->Arg(64)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The save's work straight through libsqlite3, one writer: the checks it reads, the line, its
// audit row and its request key, in one BEGIN IMMEDIATE transaction with the server's pragmas.
double RawTransactionSeconds() {
    sqlite3* db = nullptr;
    if (sqlite3_open(qPrintable(g->dbPath), &db) != SQLITE_OK) Die(QStringLiteral("sqlite3_open"));
    auto exec = [&](const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK)
            Die(QString::fromUtf8(err ? err : "sqlite3_exec"));
    };
    exec(
        "PRAGMA busy_timeout = 5000; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
        "PRAGMA foreign_keys = ON");
    const std::string filial = Demo::kOpen100.CDFILIAL, lancto = kPayable.toStdString(),
                      seq = Demo::kOpen100.NRSEQVENPAG,
                      parcela = Parcela(kMaxClients).toStdString(),
                      branch = g->branch.toStdString(), client = Demo::kClientA,
                      op = Demo::kOperator, company = Demo::kCompany;
    const char* statements[] = {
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
        "INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, "
        "CDCLIENTE, VRRATCCCTPAG) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 100)",
        "INSERT INTO AUDRATEIOCLI (DTHRAUDITORIA, CDOPERADOR, IDOPERACAO, CDFILIAL, NRLANCTONF, "
        "NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRANTERIOR, VRNOVO) VALUES "
        "('2024-01-01 00:00:00.000', ?7, 'insert', ?1, ?2, ?3, ?4, ?5, ?6, NULL, 100)",
        "SELECT VRRATCCCTPAG FROM RATCLIPAGAR WHERE CDFILIAL = ?1 AND NRLANCTONF = ?2 AND "
        "NRSEQVENPAG = ?3 AND NRPARCELAPAG = ?4",
        "SELECT VRRATCCCTPAG FROM RATCTPAGAR WHERE CDFILIAL = ?1 AND NRLANCTONF = ?2 AND "
        "NRSEQVENPAG = ?3 AND NRPARCELAPAG = ?4",
        "DELETE FROM RATCLIPAGAR WHERE CDFILIAL = ?1 AND NRLANCTONF = ?2 AND NRSEQVENPAG = ?3 AND "
        "NRPARCELAPAG = ?4",  // leaves the installment as it was for the next round
    };
    std::vector<sqlite3_stmt*> prepared;
    for (const char* sql : statements) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            Die(QString::fromUtf8(sqlite3_errmsg(db)));
        prepared.push_back(st);
    }
    std::vector<double> times;
    for (int round = 0; round < 200; ++round) {
        const std::string key = RandomHex(16).toStdString();
        const std::string* binds[] = {&filial, &lancto, &seq,     &parcela, &branch,
                                      &client, &op,     &company, &key};
        QElapsedTimer t;
        t.start();
        exec("BEGIN IMMEDIATE");
        for (sqlite3_stmt* st : prepared) {
            for (int b = 1; b <= sqlite3_bind_parameter_count(st); ++b) {
                const char* name = sqlite3_bind_parameter_name(st, b);
                const int at = name ? std::atoi(name + 1) - 1 : b - 1;
                sqlite3_bind_text(st, b, binds[at]->c_str(), -1, SQLITE_STATIC);
            }
            while (sqlite3_step(st) == SQLITE_ROW) {
            }
            sqlite3_reset(st);
        }
        exec("COMMIT");
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    for (sqlite3_stmt* st : prepared) sqlite3_finalize(st);
    sqlite3_close(db);
    return Percentile(times, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TWorld world;
    g = &world;
    world.dir = std::make_unique<QTemporaryDir>();
    if (!world.dir->isValid()) Die(QStringLiteral("pasta temporária"));
    world.dbPath = world.dir->filePath(QStringLiteral("contention.db"));
    MakeDatabase();
    world.rawSeconds = RawTransactionSeconds();
    StartServer();

    benchmark::RunSpecifiedBenchmarks();
    std::printf("raw single-writer transaction (median): %.3f ms\n", world.rawSeconds * 1e3);
    for (const auto& [n, p99] : p99Of)
        std::printf(
            "%d clients: save p99 %.1f ms; ratio p99 / (%d raw transactions in a row): "
            "%.2f\n",
            n, p99 * 1e3, n, p99 / (n * world.rawSeconds));
    world.server.reset();
    g = nullptr;
    benchmark::Shutdown();
    return 0;
}
