// Writing benchmark data into a fresh SQLite file: installments per second of the generator
// (documents, installments and cost-centre lines, indexes rebuilt at the end).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include "core/Database.h"
#include "schema/Generator.h"
#include "schema/Migrations.h"

namespace {

// Only GenerateBenchmarkData is timed: the clock stands still while each iteration makes its
// folder, database and schema, and again while it closes them.
void BM_GenerateSqlite(benchmark::State& state) {
    const qint64 installments = state.range(0);
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString name = QStringLiteral("bench_generate_%1").arg(run++);
        {
            QSqlDatabase db = OpenDatabase(
                QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("b.db")), name);
            ApplyMigrations(db);
            state.ResumeTiming();
            GenerateBenchmarkData(db, installments);
            state.PauseTiming();
            db.close();
        }
        // The inner block has already destroyed db, as Qt requires that no QSqlDatabase still
        // refers to a connection being removed.
        QSqlDatabase::removeDatabase(name);
        // The clock must be running again here, because the next iteration starts by pausing it.
        state.ResumeTiming();
    }
    // Three iterations of 20000 count as 60000 items, which the library divides by the timed
    // seconds.
    state.SetItemsProcessed(state.iterations() * installments);
}
BENCHMARK(BM_GenerateSqlite)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object in place before SQL drivers are loaded.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
