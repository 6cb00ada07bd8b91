// GetContaPagar with narrow criteria and beyond the row limit, on generated databases: each
// call through a real pag-appserver (call to open client data set) beside the server's indexed
// statement run by the database's own client in this process (libpq as psql uses it, the
// sqlite3 C API; NativeQuery.h), and a list of 250 000 installments refused against the 50 ms
// it may take. Prints the ratios at the end.
//
// SQLite: <build>/bench-data/million.db, 1 000 000 installments, made once by pag-db generate
// when missing (about a minute). PostgreSQL, when PAG_BENCH_PG_URL names a cluster (as
// scripts/bench.sh does): a database of PAG_BENCH_PG_INSTALLMENTS installments (default
// 1 000 000) generated anew for the run and dropped at the end.
#include <QCoreApplication>
#include <QSqlQuery>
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

const char* kCompany = "01";
constexpr double kRefusalLimitSeconds = 0.050;

// One engine's database, its server and the criteria picked from its data.
struct TEngine {
    std::string name;                     // "SQLite", "PostgreSQL"
    std::unique_ptr<TPgScratch> scratch;  // PostgreSQL: the database made for the run
    QString url, connection;
    bool postgres = false;
    QSqlDatabase db;
    std::unique_ptr<TNativeQuery> native;  // the limit: the engine's own client
    std::unique_ptr<TBenchServer> server;
    std::unique_ptr<TNetConnection> conn;
    QString password;
    TContaPagarCriteria supplierDocument, document, refused;
};
std::map<std::string, std::unique_ptr<TEngine>> g_engines;

QString One(TEngine& e, const QString& sql, const QVariantList& binds = {}) {
    QSqlQuery q = ExecSql(e.db, sql, binds);
    if (!q.next()) Die(QStringLiteral("sem resultado: %1").arg(sql));
    return q.value(0).toString();
}

// Criteria from the data: a supplier with a document range around one of its documents, a
// range of about a hundred document numbers, and a due range of 250 000 installments.
void PickCriteria(TEngine& e) {
    const QString company = QString::fromLatin1(kCompany);
    auto base = [&] {
        TContaPagarCriteria c;
        c.company = company;
        return c;
    };
    const QString doc = One(e,
                            QStringLiteral("SELECT MIN(NRNOTAFISCAJU) FROM CONTAPAGAR WHERE "
                                           "CDEMPRESA = ? AND NRNOTAFISCAJU >= '0200000'"),
                            QVariantList{company});
    const QString supplier =
        One(e,
            QStringLiteral("SELECT CDFORNECED FROM CONTAPAGAR WHERE CDEMPRESA = ? AND "
                           "NRNOTAFISCAJU = ?"),
            QVariantList{company, doc});
    e.supplierDocument = base();
    e.supplierDocument.suppliers = {supplier};
    e.supplierDocument.docIni = doc;
    e.supplierDocument.docFin = NotaAjustada(QString::number(doc.toLongLong() + 2000));
    e.document = base();
    e.document.docIni = doc;
    e.document.docFin = NotaAjustada(QString::number(doc.toLongLong() + 100));

    e.refused = base();
    const QString first =
        One(e, QStringLiteral("SELECT MIN(DTATUAVENPAG) FROM VENCPAGAR WHERE CDEMPRESA = ?"),
            {company});
    QSqlQuery q = ExecSql(e.db,
                          QStringLiteral("SELECT DTATUAVENPAG FROM VENCPAGAR WHERE CDEMPRESA = ? "
                                         "ORDER BY DTATUAVENPAG LIMIT 1 OFFSET 249999"),
                          {company});
    if (!q.next()) {
        std::fprintf(stderr, "%s: menos de 250 000 parcelas da empresa 01; sem a recusa\n",
                     e.name.c_str());
        e.refused.company.clear();
        return;
    }
    const QString last = q.value(0).toString();
    e.refused.dueIni = QDate::fromString(first.left(10), Qt::ISODate);
    e.refused.dueFin = QDate::fromString(last.left(10), Qt::ISODate);
}

// The call as the filter dialog makes it, to the open data set; `refusal` expects status 1. The
// data set is the screen's list, its fields declared once, loaded anew by every call.
void CallToOpen(benchmark::State& state, TEngine* e, const TContaPagarCriteria* c, bool refusal) {
    const QVariantList args = ContaPagarArgs(*c);
    qsizetype got = 0;
    TClientDataSet cds;
    DeclarePayables(cds);
    for (auto _ : state) {
        const QVariantList answer =
            e->conn->AppServer().Call(QStringLiteral("GetContaPagar"), args).toList();
        const int status = answer.value(0).toInt();
        // a refusal for the row limit, not any failure
        const bool refused = status == 1 && answer.value(1).toString().contains(
                                                QStringLiteral("Restrinja o filtro"));
        if (refusal ? !refused : status != 0) {
            state.SkipWithError(answer.value(1).toString().toStdString().c_str());
            return;
        }
        if (!refusal) {
            cds.SetData(answer.value(2));
            got = cds.RecordCount();
        }
        benchmark::DoNotOptimize(got);
    }
    state.counters["rows"] = static_cast<double>(got);
}

// The server's statement (with its row limit) through the engine's own client, every cell of
// every row read.
void DatabaseClient(benchmark::State& state, TEngine* e, const TContaPagarCriteria* c) {
    const TSqlStatement st = BuildContaPagarSql(*c, e->postgres, TServerConfig().maxRows + 1);
    e->native->TimeEveryCell(state, st);
}

void Register(TEngine& e) {
    const std::string n = e.name;
    TEngine* p = &e;
    auto reg = [&](const std::string& name, auto fn) { RegisterWallClock(name, 1.0, fn); };
    reg("SupplierDocument/Call/" + n,
        [p](benchmark::State& s) { CallToOpen(s, p, &p->supplierDocument, false); });
    reg("SupplierDocument/Client/" + n,
        [p](benchmark::State& s) { DatabaseClient(s, p, &p->supplierDocument); });
    reg("Document/Call/" + n, [p](benchmark::State& s) { CallToOpen(s, p, &p->document, false); });
    reg("Document/Client/" + n, [p](benchmark::State& s) { DatabaseClient(s, p, &p->document); });
    if (!e.refused.company.isEmpty())
        reg("Refusal250k/Call/" + n,
            [p](benchmark::State& s) { CallToOpen(s, p, &p->refused, true); });
}

void SetUpSqlite() {
    auto e = std::make_unique<TEngine>();
    e->name = "SQLite";
    e->password = RandomHex(12);
    e->url = MillionInstallments(e->password);
    e->connection = QStringLiteral("bench-sqlite");
    e->db = OpenDatabase(e->url, e->connection);
    e->native = std::make_unique<TNativeQuery>(e->url);
    e->server = std::make_unique<TBenchServer>(e->url, QStringList{}, 120000);
    e->conn = ConnectDemo(*e->server, e->password);
    PickCriteria(*e);
    g_engines[e->name] = std::move(e);
}

// PostgreSQL: a database made on the cluster for this run.
void SetUpPostgres(const QString& clusterUrl) {
    auto e = std::make_unique<TEngine>();
    e->name = "PostgreSQL";
    e->postgres = true;
    e->password = RandomHex(12);
    e->scratch = GeneratedPgScratch(clusterUrl, "filter", e->password);
    e->url = e->scratch->Url();
    e->connection = QStringLiteral("bench-pg");
    e->db = OpenDatabase(e->url, e->connection);
    e->native = std::make_unique<TNativeQuery>(e->url);
    e->server = std::make_unique<TBenchServer>(e->url, QStringList{}, 120000);
    e->conn = ConnectDemo(*e->server, e->password);
    PickCriteria(*e);
    g_engines[e->name] = std::move(e);
}

}  // namespace

int main(int argc, char** argv) {
    TBenchProgram program;
    program.setUpSqlite = SetUpSqlite;
    program.setUpPostgres = SetUpPostgres;
    program.registerRuns = [] {
        for (auto& [name, e] : g_engines) {
            Register(*e);
            // warm the file's pages and the server's connection
            const QVariantList answer =
                e->conn->AppServer()
                    .Call(QStringLiteral("GetContaPagar"), ContaPagarArgs(e->document))
                    .toList();
            if (answer.value(0).toInt() != 0) Die(answer.value(1).toString());
        }
    };
    program.report = [](const TRatioReporter& reporter) {
        auto secs = [&](const std::string& name) { return reporter.Seconds(name); };
        for (auto& [name, e] : g_engines) {
            for (const char* what : {"SupplierDocument", "Document"}) {
                const double call = secs(std::string(what) + "/Call/" + name);
                const double limit = secs(std::string(what) + "/Client/" + name);
                if (call > 0 && limit > 0)
                    std::printf("ratio %s call-to-open / %s, %s: %.2f (goal <= 3)\n", what,
                                e->postgres ? "libpq PQexec" : "sqlite3 C API", name.c_str(),
                                call / limit);
            }
            const double refusal = secs("Refusal250k/Call/" + name);
            if (refusal > 0)
                std::printf("ratio refusal of 250 000 installments / 50 ms, %s: %.2f (goal <= 1)\n",
                            name.c_str(), refusal / kRefusalLimitSeconds);
        }
    };
    program.tearDown = [] {
        for (auto& entry : g_engines) entry.second->native.reset();  // before the drop
        TearDownEngines(g_engines);
    };
    return RunBenchProgram(argc, argv, program);
}
