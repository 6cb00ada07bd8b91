// SetRateioCliLote with 100 and with 5 000 payables through a real pag-appserver: each batch
// gives every payable one client line (or takes it back), in one transaction, against the 2 s a
// clerk's batch may take. Prints the ratio to that limit per engine and size at the end.
//
// SQLite: a demo database in a temporary folder. PostgreSQL, when PAG_BENCH_PG_URL names a
// cluster (as scripts/bench.sh does): a database made on it for the run and dropped at the end,
// once with the server next to it and once with a network between (a relay that delays every
// byte PAG_BENCH_PG_DELAY_US microseconds each way, 200 unless set; 0 leaves it out), where a
// round trip more per payable shows.
#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "schema/DemoData.h"
#include "support/Relay.h"

namespace {

constexpr int kSizes[] = {100, 5000};
constexpr int kPayables = 5100;  // installments made: each size on ranges of its own
constexpr double kLimitSeconds = 2.0;
const QString kLancto = QString::fromLatin1(Demo::kOpen100.NRLANCTONF);
const QString kFilial = QString::fromLatin1(Demo::kOpen100.CDFILIAL);

struct TEngine {
    std::string name;
    std::unique_ptr<TPgScratch> scratch;  // PostgreSQL: the database made for the run
    std::unique_ptr<QTemporaryDir> dir;   // SQLite: the file's folder
    std::unique_ptr<TRelay> proxy;        // PostgreSQL at a distance: between server and cluster
    QString url;
    QString password, branch;
    std::unique_ptr<TBenchServer> server;
    std::unique_ptr<TNetConnection> conn;
    std::map<int, bool> applied;  // by size: the lines of its last batch are stored
};
std::map<std::string, std::unique_ptr<TEngine>> g_engines;

// Payable i: installments of the demo's 100.00 payable, outside the demo's own numbers.
QString Seq(int i) {
    return QString::number(10 + i / 90);
}
QString Parcela(int i) {
    return QString::number(10 + i % 90);
}

// The first payable of a batch of `size`.
int First(int size) {
    return size == kSizes[0] ? 0 : kSizes[0];
}

void MakeData(TEngine& e) {
    e.password = RandomHex(12);
    QList<std::pair<QString, QString>> keys;
    for (int i = 0; i < kPayables; ++i) keys.append({Seq(i), Parcela(i)});
    e.branch = WriteDemoWithOpenInstallments(e.url, e.password, keys).branch;
    e.server = std::make_unique<TBenchServer>(e.proxy ? WithPort(e.url, e.proxy->Port()) : e.url);
    e.conn = ConnectDemo(*e.server, e.password);
}

// Every payable's one client line given (insert) or taken back (delete).
QVariantList Batch(const TEngine& e, int size, bool insert) {
    QCborArray items;
    for (int i = First(size); i < First(size) + size; ++i) {
        const QCborArray row{kFilial,    kLancto,  Seq(i),
                             Parcela(i), e.branch, QString::fromLatin1(Demo::kClientA),
                             100.0};
        items.append(QCborArray{kFilial, kLancto, Seq(i), Parcela(i), OneLineDelta(row, insert)});
    }
    return {QVariant::fromValue(items)};
}

void BM_Lote(benchmark::State& state, TEngine* e, int size) {
    const QVariantList give = Batch(*e, size, true), takeBack = Batch(*e, size, false);
    bool& applied = e->applied[size];
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QVariantList answer =
            e->conn->AppServer()
                .Call(QStringLiteral("SetRateioCliLote"), applied ? takeBack : give)
                .toList();
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        if (answer.value(0).toInt() != 0) {
            state.SkipWithError(answer.value(1).toString().toStdString().c_str());
            return;
        }
        applied = !applied;
    }
    state.counters["payables"] = size;
}

void SetUpSqlite() {
    auto e = std::make_unique<TEngine>();
    e->name = "SQLite";
    e->dir = std::make_unique<QTemporaryDir>();
    if (!e->dir->isValid()) Die(QStringLiteral("pasta temporária"));
    e->url = QStringLiteral("sqlite:") + e->dir->filePath(QStringLiteral("lote.db"));
    MakeData(*e);
    g_engines[e->name] = std::move(e);
}

// `delayUs` > 0: the server reaches the cluster through a relay that delays each way.
void SetUpPostgres(const QString& clusterUrl, int delayUs) {
    auto e = std::make_unique<TEngine>();
    e->name = delayUs > 0 ? "PostgreSQL+" + std::to_string(2 * delayUs) + "us" : "PostgreSQL";
    e->scratch =
        std::make_unique<TPgScratch>(clusterUrl, QStringLiteral("pag_bench_lote_%1_%2")
                                                     .arg(QCoreApplication::applicationPid())
                                                     .arg(delayUs));
    e->url = e->scratch->Url();
    if (delayUs > 0) {
        const QUrl u(e->url);
        e->proxy =
            std::make_unique<TRelay>(u.host(), u.port(5432), std::chrono::microseconds(delayUs));
        if (e->proxy->Port() == 0) Die(QStringLiteral("o repetidor com atraso não escuta"));
    }
    MakeData(*e);
    g_engines[e->name] = std::move(e);
}

}  // namespace

int main(int argc, char** argv) {
    TBenchProgram program;
    program.setUpSqlite = SetUpSqlite;
    program.setUpPostgres = [](const QString& pg) {
        SetUpPostgres(pg, 0);
        const int delayUs = qEnvironmentVariableIsSet("PAG_BENCH_PG_DELAY_US")
                                ? qEnvironmentVariableIntValue("PAG_BENCH_PG_DELAY_US")
                                : 200;
        if (delayUs > 0) SetUpPostgres(pg, delayUs);
    };
    program.registerRuns = [] {
        for (auto& [name, e] : g_engines) {
            TEngine* p = e.get();
            for (const int size : kSizes)
                benchmark::RegisterBenchmark(
                    ("Lote" + std::to_string(size) + "/" + name).c_str(),
                    [p, size](benchmark::State& s) { BM_Lote(s, p, size); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(6);
        }
    };
    program.report = [](const TRatioReporter& reporter) {
        for (const auto& [name, e] : g_engines)
            for (const int size : kSizes) {
                const std::string run = "Lote" + std::to_string(size) + "/" + name;
                const double secs = reporter.Seconds(run);
                if (secs > 0)
                    std::printf(
                        "%s: %.3f s por lote de %d parcelas; razão / %.0f s: %.2f (meta <= 1)\n",
                        run.c_str(), secs, size, kLimitSeconds, secs / kLimitSeconds);
            }
    };
    program.tearDown = [] { TearDownEngines(g_engines); };
    return RunBenchProgram(argc, argv, program);
}
