// GetContaPagar over generated installments: the time from the call to the client data set
// being open, beside the database's own client running the server's statement in this process
// (libpq as psql uses it, the sqlite3 C API; NativeQuery.h), and the ratio of the two, the list
// asked whole and in parts (loaded as the filter dialog loads them), on SQLite and, when
// PAG_BENCH_PG_URL names a cluster (as scripts/bench.sh does), PostgreSQL.
//
// SQLite: the million installments made once (pag-db generate) under <build>/bench-data/ when
// missing; PostgreSQL: a database of PAG_BENCH_PG_INSTALLMENTS installments (default 1 000 000)
// made for the run. That takes a while and never runs under CTest. A real pag-appserver is
// started on a free loopback port for each engine.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "NativeQuery.h"
#include "core/DataSet.h"
#include "core/Database.h"
#include "server/Config.h"

namespace {

struct TEngine {
    std::string name;
    bool postgres = false;
    QString url, password, connection;
    std::unique_ptr<TPgScratch> scratch;  // PostgreSQL: the database made for the run
    std::unique_ptr<TBenchServer> server;
    std::unique_ptr<TNetConnection> conn;
    QSqlDatabase db;
    std::unique_ptr<TNativeQuery> native;  // the limit: the engine's own client
    std::map<int, QDate> dueFin;           // rows wanted -> last due date giving about that many
    QDate dueIni;
};
std::map<std::string, std::unique_ptr<TEngine>> g_engines;

const char* kCompany = "01";
const int kSizes[] = {10000, 100000};
const int kMaxRows = TServerConfig().maxRows;  // the server's limit, which its statement carries

QDate DateOf(const QVariant& v) {
    return v.typeId() == QMetaType::QDate ? v.toDate()
                                          : QDate::fromString(v.toString().left(10), Qt::ISODate);
}

// Due-date ranges of company 01 that hold about `rows` installments.
void PlanRanges(TEngine& e) {
    QSqlQuery q =
        ExecSql(e.db, QStringLiteral("SELECT MIN(DTATUAVENPAG) FROM VENCPAGAR WHERE CDEMPRESA = ?"),
                {kCompany});
    q.next();
    e.dueIni = DateOf(q.value(0));
    for (int rows : kSizes) {
        QSqlQuery r = ExecSql(e.db,
                              QStringLiteral("SELECT DTATUAVENPAG FROM VENCPAGAR WHERE CDEMPRESA "
                                             "= ? ORDER BY DTATUAVENPAG LIMIT 1 OFFSET ?"),
                              {kCompany, rows - 1});
        if (!r.next())
            Die(QStringLiteral("a base tem menos de %1 parcelas da empresa 01").arg(rows));
        // the due date of the rows-th installment; the installments of that day that follow
        // it come too, so the count is slightly above `rows`
        e.dueFin[rows] = DateOf(r.value(0));
    }
}

// As autovacuum leaves a database in use. The generator's own VACUUM right after the load
// may mark no page all-visible (another snapshot of that moment still open, an autovacuum
// analyze of the new database, say), and the list's count then reads the table's pages instead
// of the index alone: 7 ms instead of 0.5 for 10 000 rows. Tried again for a few seconds.
void AllVisible(TEngine& e) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        ExecSql(e.db, QStringLiteral("VACUUM CONTAPAGAR, VENCPAGAR, RATCTPAGAR"));
        QSqlQuery q = ExecSql(e.db, QStringLiteral("SELECT relallvisible >= relpages FROM pg_class "
                                                   "WHERE relname = 'vencpagar'"));
        if (q.next() && q.value(0).toBool()) return;
        QThread::sleep(1);
    }
    std::fprintf(stderr, "aviso: VENCPAGAR não ficou toda visível; a contagem lerá a tabela\n");
}

// Company 01's installments due in the range that holds about `rows` of them.
TContaPagarCriteria Criteria(const TEngine& e, int rows) {
    TContaPagarCriteria c;
    c.company = QString::fromLatin1(kCompany);
    c.dueIni = e.dueIni;
    c.dueFin = e.dueFin.at(rows);
    return c;
}

void CallToOpen(benchmark::State& state, TEngine* e, int rows) {
    const QVariantList args = ContaPagarArgs(Criteria(*e, rows));
    qsizetype got = 0;
    for (auto _ : state) {
        TClientDataSet cds;
        DeclarePayables(cds);
        const QVariantList answer =
            e->conn->AppServer().Call(QStringLiteral("GetContaPagar"), args).toList();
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

// The same list asked in parts and loaded as the filter dialog loads it.
void CallInPartsToOpen(benchmark::State& state, TEngine* e, int rows) {
    const QVariantList args = ContaPagarArgs(Criteria(*e, rows));
    qsizetype got = 0;
    for (auto _ : state) {
        TClientDataSet cds;
        DeclarePayables(cds);
        QElapsedTimer t;
        t.start();
        QString error;
        got = CallInParts(*e->conn, args, cds, t, nullptr, &error);
        if (got < 0) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    state.counters["rows"] = static_cast<double>(got);
}

// The server's own statement (with its row limit) through the engine's own client.
void DatabaseClient(benchmark::State& state, TEngine* e, int rows) {
    const TSqlStatement st = BuildContaPagarSql(Criteria(*e, rows), e->postgres, kMaxRows + 1);
    e->native->TimeEveryCell(state, st);
}

void Start(std::unique_ptr<TEngine> e, int readyMs) {
    e->db = OpenDatabase(e->url, e->connection);
    e->native = std::make_unique<TNativeQuery>(e->url);
    if (e->postgres) AllVisible(*e);
    PlanRanges(*e);
    e->server = std::make_unique<TBenchServer>(e->url, QStringList{}, readyMs);
    e->conn = ConnectDemo(*e->server, e->password);
    // Warm the caches (the pages, the server's connection) so that neither side is measured
    // cold.
    const QVariantList answer =
        e->conn->AppServer()
            .Call(QStringLiteral("GetContaPagar"), ContaPagarArgs(Criteria(*e, 100000)))
            .toList();
    if (answer.value(0).toInt() != 0) Die(answer.value(1).toString());
    for (int rows : kSizes) {
        const std::string n = std::to_string(rows);
        RegisterWallClock("BM_CallToOpen/" + n + "/" + e->name, 2.0, CallToOpen, e.get(), rows);
        RegisterWallClock("BM_DatabaseClient/" + n + "/" + e->name, 2.0, DatabaseClient, e.get(),
                          rows);
        RegisterWallClock("BM_CallInPartsToOpen/" + n + "/" + e->name, 2.0, CallInPartsToOpen,
                          e.get(), rows);
    }
    g_engines[e->name] = std::move(e);
}

void SetUpSqlite() {
    auto e = std::make_unique<TEngine>();
    e->name = "SQLite";
    e->password = RandomHex(12);
    e->url = MillionInstallments(e->password);
    e->connection = QStringLiteral("bench");
    Start(std::move(e), 60000);
}

void SetUpPostgres(const QString& clusterUrl) {
    auto e = std::make_unique<TEngine>();
    e->name = "PostgreSQL";
    e->postgres = true;
    e->password = RandomHex(12);
    e->scratch = GeneratedPgScratch(clusterUrl, "getcontapagar", e->password);
    e->url = e->scratch->Url();
    e->connection = QStringLiteral("bench-pg");
    Start(std::move(e), 120000);
}

}  // namespace

int main(int argc, char** argv) {
    TBenchProgram program;
    program.setUpSqlite = SetUpSqlite;
    program.setUpPostgres = SetUpPostgres;
    program.report = [](const TRatioReporter& reporter) {
        for (const auto& [name, e] : g_engines) {
            for (int rows : kSizes) {
                const std::string n = std::to_string(rows);
                const double call = reporter.Seconds("BM_CallToOpen/" + n + "/" + name);
                const double limit = reporter.Seconds("BM_DatabaseClient/" + n + "/" + name);
                if (call > 0 && limit > 0)
                    std::printf("ratio call-to-open / %s, %s rows, %s: %.2f (goal <= 1.2)\n",
                                e->postgres ? "libpq PQexec" : "sqlite3 C API", n.c_str(),
                                name.c_str(), call / limit);
                const double inParts = reporter.Seconds("BM_CallInPartsToOpen/" + n + "/" + name);
                if (inParts > 0 && limit > 0)
                    std::printf(
                        "ratio call-in-parts-to-open / %s, %s rows, %s: %.2f (goal <= 1.2)\n",
                        e->postgres ? "libpq PQexec" : "sqlite3 C API", n.c_str(), name.c_str(),
                        inParts / limit);
            }
        }
    };
    program.tearDown = [] {
        for (auto& entry : g_engines) entry.second->native.reset();  // before the drop
        TearDownEngines(g_engines);
    };
    return RunBenchProgram(argc, argv, program);
}
