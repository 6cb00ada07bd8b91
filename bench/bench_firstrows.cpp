// The time from GetContaPagar to the list's first rows open in the client data set, for a list
// at the server's row limit, asked in parts and loaded as the filter dialog loads it
// (SetDataKeepingRows, then each part appended), through a real pag-appserver: against the goal
// of 500 ms and against the database's own client showing the first rows of the same statement
// (psql with FETCH_COUNT 2000: a cursor and FETCH FORWARD 2000; sqlite3 stepping 2 000 rows), in
// the same run; then the whole list's time against the same client reading every row.
//
// SQLite: the generated file of a million installments (BenchSupport's); PostgreSQL: a database
// of PAG_BENCH_PG_INSTALLMENTS installments (default 1 000 000) made for the run, when
// PAG_BENCH_PG_URL names a cluster. The list: company 01's installments due from the first due
// date up to the day before the one that would take it past the row limit.
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "NativeQuery.h"
#include "core/DataSet.h"
#include "server/Config.h"
#include "server/Db.h"

namespace {

struct TEngine {
    std::string name;
    bool postgres = false;
    QString url, password;
    std::unique_ptr<TPgScratch> scratch;
    std::unique_ptr<TBenchServer> server;
    std::unique_ptr<TNetConnection> conn;
    std::unique_ptr<TNativeQuery> native;
    TContaPagarCriteria criteria;
    std::vector<double> wholeMs;  // the call's whole list, per iteration
    qsizetype rows = 0;
};
std::map<std::string, std::unique_ptr<TEngine>> g_engines;

const int kMaxRows = TServerConfig().maxRows;
constexpr int kIterations = 5;

QString LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

QDate DayOf(const TRows& q) {
    return QDate::fromString(q.Text(0).left(10), Qt::ISODate);
}

// Company 01's installments due from its first due date to the day before the one whose
// installments would take the list past the row limit.
void PlanList(TEngine& e) {
    const std::unique_ptr<TDb> db = TDb::Open(e.url);
    TRows first =
        db->Run(std::string_view("SELECT MIN(DTATUAVENPAG) FROM VENCPAGAR WHERE CDEMPRESA = '01'"));
    if (!first.Next()) Die(QStringLiteral("a base não tem parcelas da empresa 01"));
    TRows past = db->Run(std::string_view("SELECT DTATUAVENPAG FROM VENCPAGAR WHERE CDEMPRESA = "
                                          "'01' ORDER BY DTATUAVENPAG LIMIT 1 OFFSET ?"),
                         {TBind(kMaxRows)});
    if (!past.Next())
        Die(QStringLiteral(
                "a empresa 01 tem até %1 parcelas: gere mais (PAG_BENCH_PG_INSTALLMENTS)")
                .arg(kMaxRows));
    e.criteria.company = QStringLiteral("01");
    e.criteria.dueIni = DayOf(first);
    e.criteria.dueFin = DayOf(past).addDays(-1);
}

void FirstRowsInGrid(benchmark::State& state, TEngine* e) {
    const QVariantList args = ContaPagarArgs(e->criteria);
    for (auto _ : state) {
        TClientDataSet cds;
        DeclarePayables(cds);
        QElapsedTimer t;
        t.start();
        qint64 firstNs = 0;
        QString error;
        const qsizetype rows = CallInParts(*e->conn, args, cds, t, &firstNs, &error);
        const double wholeNs = static_cast<double>(t.nsecsElapsed());
        if (rows < 0) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        e->rows = rows;
        e->wholeMs.push_back(wholeNs / 1e6);
        state.SetIterationTime(static_cast<double>(firstNs) / 1e9);
    }
    state.counters["rows"] = static_cast<double>(e->rows);
}

void ClientFirstRows(benchmark::State& state, TEngine* e) {
    const TSqlStatement st = BuildContaPagarSql(e->criteria, e->postgres, kMaxRows + 1);
    for (auto _ : state) {
        qint64 ns = 0;
        if (e->native->ReadFirstRows(st, kListFirstPartRows, &ns) != kListFirstPartRows) {
            state.SkipWithError("consulta falhou");
            return;
        }
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
    }
}

void ClientWhole(benchmark::State& state, TEngine* e) {
    const TSqlStatement st = BuildContaPagarSql(e->criteria, e->postgres, kMaxRows + 1);
    e->native->TimeEveryCell(state, st);
}

void Start(std::unique_ptr<TEngine> e, int readyMs) {
    PlanList(*e);
    e->native = std::make_unique<TNativeQuery>(e->url);
    e->server = std::make_unique<TBenchServer>(e->url, QStringList{}, readyMs);
    e->conn = ConnectDemo(*e->server, e->password);
    // warm: the pages, the server's connection, the statements
    TClientDataSet cds;
    DeclarePayables(cds);
    QElapsedTimer t;
    t.start();
    QString error;
    if (CallInParts(*e->conn, ContaPagarArgs(e->criteria), cds, t, nullptr, &error) < 0) Die(error);
    auto timed = [&](const std::string& what, auto fn, bool manual) {
        auto* b = benchmark::RegisterBenchmark((what + "/" + e->name).c_str(), fn, e.get())
                      ->Unit(benchmark::kMillisecond)
                      ->Iterations(kIterations);
        if (manual)
            b->UseManualTime();
        else
            b->UseRealTime();
    };
    timed("BM_FirstRowsInGrid", FirstRowsInGrid, true);
    timed("BM_ClientFirstRows", ClientFirstRows, true);
    timed("BM_ClientWhole", ClientWhole, false);
    g_engines[e->name] = std::move(e);
}

void SetUpSqlite() {
    auto e = std::make_unique<TEngine>();
    e->name = "SQLite";
    e->password = RandomHex(12);
    e->url = MillionInstallments(e->password);
    Start(std::move(e), 60000);
}

void SetUpPostgres(const QString& clusterUrl) {
    auto e = std::make_unique<TEngine>();
    e->name = "PostgreSQL";
    e->postgres = true;
    e->password = RandomHex(12);
    e->scratch = GeneratedPgScratch(clusterUrl, "firstrows", e->password);
    e->url = e->scratch->Url();
    Start(std::move(e), 120000);
}

}  // namespace

int main(int argc, char** argv) {
    TBenchProgram program;
    program.setUpSqlite = SetUpSqlite;
    program.setUpPostgres = SetUpPostgres;
    program.report = [](const TRatioReporter& reporter) {
        std::printf("load average at the end: %s\n", qPrintable(LoadAverage()));
        for (const auto& [name, e] : g_engines) {
            const double first = reporter.Seconds("BM_FirstRowsInGrid/" + name) * 1e3;
            const double clientFirst = reporter.Seconds("BM_ClientFirstRows/" + name) * 1e3;
            const double clientWhole = reporter.Seconds("BM_ClientWhole/" + name) * 1e3;
            if (first <= 0 || e->wholeMs.empty()) continue;
            double whole = 0;
            for (double ms : e->wholeMs) whole += ms;
            whole /= static_cast<double>(e->wholeMs.size());
            const char* client = e->postgres ? "psql FETCH_COUNT (cursor, FETCH 2000)"
                                             : "sqlite3 stepping 2000 rows";
            std::printf(
                "%s, %lld rows (row limit %d): first rows in the grid %.1f ms = %.2f of the "
                "500 ms goal; %s %.1f ms: %.2fx\n",
                name.c_str(), static_cast<long long>(e->rows), kMaxRows, first, first / 500.0,
                client, clientFirst, clientFirst > 0 ? first / clientFirst : 0.0);
            std::printf(
                "%s, the whole list in the grid %.1f ms; %s reading every row %.1f ms: %.2fx\n",
                name.c_str(), whole, e->postgres ? "libpq PQexec" : "sqlite3 C API", clientWhole,
                clientWhole > 0 ? whole / clientWhole : 0.0);
        }
    };
    program.tearDown = [] {
        for (auto& entry : g_engines) entry.second->native.reset();  // before the drop
        TearDownEngines(g_engines);
    };
    std::printf("load average at the start: %s\n", qPrintable(LoadAverage()));
    return RunBenchProgram(argc, argv, program);
}
