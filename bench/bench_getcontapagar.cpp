// GetContaPagar over a generated database of a million installments: the time from the call
// to the client data set being open, beside the same query run alone in this process, and the
// ratio of the two.
//
// The database is made once (pag-db generate) under <build>/bench-data/ when it is missing;
// that takes a while and never runs under CTest. A real pag-appserver is started on a free
// loopback port for the run.
#include <QCoreApplication>
#include <QSqlQuery>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "core/DataSet.h"
#include "core/Database.h"

namespace {

struct TWorld {
    QString url;
    QString password;
    std::unique_ptr<TBenchServer> server;
    std::unique_ptr<TNetConnection> conn;
    QSqlDatabase db;
    std::map<int, QDate> dueFin;  // rows wanted -> last due date giving about that many
    QDate dueIni;
};
TWorld* g = nullptr;

const char* kCompany = "01";

// Due-date ranges of company 01 that hold about `rows` installments.
void PlanRanges() {
    QSqlQuery q = ExecSql(
        g->db, QStringLiteral("SELECT MIN(DTATUAVENPAG) FROM VENCPAGAR WHERE CDEMPRESA = ?"),
        {kCompany});
    q.next();
    g->dueIni = QDate::fromString(q.value(0).toString().left(10), Qt::ISODate);
    for (int rows : {10000, 100000}) {
        QSqlQuery r = ExecSql(g->db,
                              QStringLiteral("SELECT DTATUAVENPAG FROM VENCPAGAR WHERE CDEMPRESA "
                                             "= ? ORDER BY DTATUAVENPAG LIMIT 1 OFFSET ?"),
                              {kCompany, rows - 1});
        if (!r.next())
            Die(QStringLiteral("a base tem menos de %1 parcelas da empresa 01").arg(rows));
        // the due date of the rows-th installment; the installments of that day that follow
        // it come too, so the count is slightly above `rows`
        g->dueFin[rows] = QDate::fromString(r.value(0).toString().left(10), Qt::ISODate);
    }
}

// Company 01's installments due in the range that holds about `rows` of them.
TContaPagarCriteria Criteria(int rows) {
    TContaPagarCriteria c;
    c.company = QString::fromLatin1(kCompany);
    c.dueIni = g->dueIni;
    c.dueFin = g->dueFin.at(rows);
    return c;
}

void BM_CallToOpen(benchmark::State& state) {
    const QVariantList args = ContaPagarArgs(Criteria(static_cast<int>(state.range(0))));
    qsizetype got = 0;
    for (auto _ : state) {
        TClientDataSet cds;
        DeclarePayables(cds);
        const QVariantList answer =
            g->conn->AppServer().Call(QStringLiteral("GetContaPagar"), args).toList();
        if (answer.value(0).toInt() != 0) {
            state.SkipWithError(answer.value(1).toString().toStdString().c_str());
            return;
        }
        cds.SetData(answer.value(2));
        got = cds.RecordCount();
        benchmark::DoNotOptimize(got);
    }
    state.counters["rows"] = static_cast<double>(got);
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(got), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_QueryInProcess(benchmark::State& state) {
    const TSqlStatement st =
        BuildContaPagarSql(Criteria(static_cast<int>(state.range(0))), false, 0);
    qsizetype got = 0;
    for (auto _ : state) {
        got = ReadEveryColumn(g->db, st);
        if (got < 0) {
            state.SkipWithError("consulta falhou");
            return;
        }
    }
    state.counters["rows"] = static_cast<double>(got);
}

BENCHMARK(BM_CallToOpen)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_QueryInProcess)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TWorld world;
    g = &world;
    world.password = RandomHex(12);
    world.url = MillionInstallments(world.password);
    world.db = OpenDatabase(world.url, QStringLiteral("bench"));
    PlanRanges();
    world.server = std::make_unique<TBenchServer>(world.url);
    world.conn = ConnectDemo(*world.server, world.password);

    // Warm the caches (the file's pages, the server's connection) so that neither side is
    // measured cold.
    {
        const QVariantList answer =
            world.conn->AppServer()
                .Call(QStringLiteral("GetContaPagar"), ContaPagarArgs(Criteria(100000)))
                .toList();
        if (answer.value(0).toInt() != 0) Die(answer.value(1).toString());
    }

    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int rows : {10000, 100000}) {
        const std::string n = std::to_string(rows);
        const double call = reporter.Seconds("BM_CallToOpen/" + n);
        const double query = reporter.Seconds("BM_QueryInProcess/" + n);
        if (call > 0 && query > 0)
            std::printf("ratio call-to-open / query-in-process, %s rows: %.2f\n", n.c_str(),
                        call / query);
    }
    world.conn.reset();
    world.server.reset();
    world.db.close();
    g = nullptr;
    benchmark::Shutdown();
    return 0;
}
