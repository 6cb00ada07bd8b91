// SetRateioCliLote with 500 payables through a real pag-appserver: each batch gives every
// payable one client line (or takes it back), in one transaction, against the 2 s a clerk's
// batch may take. Prints the ratio to that limit per engine at the end.
//
// SQLite: a demo database in a temporary folder. PostgreSQL, when PAG_BENCH_PG_URL names a
// cluster (as scripts/bench.sh does): a database made on it for the run and dropped at the end.
#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "schema/DemoData.h"

namespace {

constexpr int kPayables = 500;
constexpr double kLimitSeconds = 2.0;
const QString kLancto = QString::fromLatin1(Demo::kOpen100.NRLANCTONF);
const QString kFilial = QString::fromLatin1(Demo::kOpen100.CDFILIAL);

struct TEngine {
    std::string name;
    std::unique_ptr<TPgScratch> scratch;  // PostgreSQL: the database made for the run
    std::unique_ptr<QTemporaryDir> dir;   // SQLite: the file's folder
    QString url;
    QString password, branch;
    std::unique_ptr<TBenchServer> server;
    std::unique_ptr<TNetConnection> conn;
    bool applied = false;  // the lines of the last batch are stored
};
std::map<std::string, std::unique_ptr<TEngine>> g_engines;

// Payable i: installments of the demo's 100.00 payable, outside the demo's own numbers.
QString Seq(int i) {
    return QString::number(10 + i / 50);
}
QString Parcela(int i) {
    return QString::number(10 + i % 50);
}

void MakeData(TEngine& e) {
    e.password = RandomHex(12);
    QList<std::pair<QString, QString>> keys;
    for (int i = 0; i < kPayables; ++i) keys.append({Seq(i), Parcela(i)});
    e.branch = WriteDemoWithOpenInstallments(e.url, e.password, keys).branch;
    e.server = std::make_unique<TBenchServer>(e.url);
    e.conn = ConnectDemo(*e.server, e.password);
}

// Every payable's one client line given (insert) or taken back (delete).
QVariantList Batch(const TEngine& e, bool insert) {
    QCborArray items;
    for (int i = 0; i < kPayables; ++i) {
        const QCborArray row{kFilial,    kLancto,  Seq(i),
                             Parcela(i), e.branch, QString::fromLatin1(Demo::kClientA),
                             100.0};
        items.append(QCborArray{kFilial, kLancto, Seq(i), Parcela(i), OneLineDelta(row, insert)});
    }
    return {QVariant::fromValue(items)};
}

void BM_Lote(benchmark::State& state, TEngine* e) {
    const QVariantList give = Batch(*e, true), takeBack = Batch(*e, false);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QVariantList answer =
            e->conn->AppServer()
                .Call(QStringLiteral("SetRateioCliLote"), e->applied ? takeBack : give)
                .toList();
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        if (answer.value(0).toInt() != 0) {
            state.SkipWithError(answer.value(1).toString().toStdString().c_str());
            return;
        }
        e->applied = !e->applied;
    }
    state.counters["payables"] = kPayables;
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

void SetUpPostgres(const QString& clusterUrl) {
    auto e = std::make_unique<TEngine>();
    e->name = "PostgreSQL";
    e->scratch = std::make_unique<TPgScratch>(
        clusterUrl, QStringLiteral("pag_bench_lote_%1").arg(QCoreApplication::applicationPid()));
    e->url = e->scratch->Url();
    MakeData(*e);
    g_engines[e->name] = std::move(e);
}

}  // namespace

int main(int argc, char** argv) {
    TBenchProgram program;
    program.setUpSqlite = SetUpSqlite;
    program.setUpPostgres = SetUpPostgres;
    program.registerRuns = [] {
        for (auto& [name, e] : g_engines) {
            TEngine* p = e.get();
            benchmark::RegisterBenchmark(("Lote500/" + name).c_str(),
                                         [p](benchmark::State& s) { BM_Lote(s, p); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(6);
        }
    };
    program.report = [](const TRatioReporter& reporter) {
        for (const auto& [name, e] : g_engines) {
            const std::string run = "Lote500/" + name;
            const double secs = reporter.Seconds(run);
            if (secs > 0)
                std::printf(
                    "%s: %.3f s por lote de %d parcelas; razão / %.0f s: %.2f (meta <= 1)\n",
                    run.c_str(), secs, kPayables, kLimitSeconds, secs / kLimitSeconds);
        }
    };
    program.tearDown = [] { TearDownEngines(g_engines); };
    return RunBenchProgram(argc, argv, program);
}
