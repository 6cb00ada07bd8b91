// GetResumoRateioCli ("Rateio por cliente") over a million generated installments, two in five
// of them split between two clients with leftover cents: the call, from the request to the
// packet read, beside the same statement run alone on the server's own database API in this
// process, for a month and for a year of due dates, and the ratio of the two (goal <= 1.5), on
// SQLite and, when PAG_BENCH_PG_URL names a cluster (as scripts/bench.sh does), PostgreSQL.
//
// SQLite: the client lines go into a copy of the million-installment file, made once under
// <build>/bench-data/ when missing; PostgreSQL: a database of PAG_BENCH_PG_INSTALLMENTS
// installments (default 1 000 000) made for the run. Never runs under CTest.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "contract/MethodArgs.h"
#include "core/DataPacket.h"
#include "core/Database.h"
#include "core/Values.h"
#include "server/Db.h"
#include "server/ResumoRateioCli.h"
#include "server/Sql.h"

namespace {

struct TEngine {
    std::string name;
    bool postgres = false;
    QString url, password;
    std::unique_ptr<TPgScratch> scratch;
    std::unique_ptr<TBenchServer> server;
    std::unique_ptr<TNetConnection> conn;
    std::unique_ptr<TDb> alone;  // the statement alone, on the server's own database API
    QDate middle;                // the middle of company 01's due dates
};
std::map<std::string, std::unique_ptr<TEngine>> g_engines;

const char* const kPeriods[] = {"month", "year"};

// Two lines on two in five installments: 60 % rounded to cents to one client, the rest to the
// next, so that the cents left over fall on either side.
void WriteClientLines(const QString& url) {
    QSqlDatabase db = OpenDatabase(url, QStringLiteral("bench-lines"));
    const char* share[] = {"CAST(ROUND(CAST(x.VRATUAPAG * 0.6 AS NUMERIC), 2) AS DOUBLE PRECISION)",
                           "CAST(ROUND(CAST(x.VRATUAPAG - ROUND(CAST(x.VRATUAPAG * 0.6 AS "
                           "NUMERIC), 2) AS NUMERIC), 2) AS DOUBLE PRECISION)"};
    ExecSql(db, QStringLiteral("CREATE TEMPORARY TABLE KC AS SELECT ROW_NUMBER() OVER (ORDER BY "
                               "CDCLIENTE) - 1 AS N, CDCLIENTE FROM CLIENTE"));
    QSqlQuery count = ExecSql(db, QStringLiteral("SELECT COUNT(*) FROM KC"));
    count.next();
    const qint64 clients = count.value(0).toLongLong();
    if (clients < 2) Die(QStringLiteral("a base tem menos de dois clientes"));
    ExecSql(db, QStringLiteral("BEGIN"));
    for (int line = 0; line < 2; ++line)
        ExecSql(db,
                QStringLiteral(
                    "INSERT INTO RATCLIPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, "
                    "CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG) SELECT x.CDFILIAL, x.NRLANCTONF, "
                    "x.NRSEQVENPAG, x.NRPARCELAPAG, x.CDFILIAL, k.CDCLIENTE, %1 FROM (SELECT "
                    "v.CDFILIAL, v.NRLANCTONF, v.NRSEQVENPAG, v.NRPARCELAPAG, v.VRATUAPAG, "
                    "ROW_NUMBER() OVER (ORDER BY v.CDFILIAL, v.NRLANCTONF, v.NRSEQVENPAG, "
                    "v.NRPARCELAPAG) AS I FROM VENCPAGAR v) x JOIN KC k ON k.N = (x.I + %2) % %3 "
                    "WHERE x.I % 5 < 2")
                    .arg(QString::fromLatin1(share[line]))
                    .arg(line * 7)
                    .arg(clients));
    ExecSql(db, QStringLiteral("COMMIT"));
    ExecSql(db, QStringLiteral("ANALYZE"));
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-lines"));
}

// The million-installment file with its client lines, made once beside it.
QString MillionWithClientLines(const QString& password) {
    const QString million = MillionInstallments(password).mid(7);  // "sqlite:"
    const QString path =
        QFileInfo(million).absoluteDir().absoluteFilePath(QStringLiteral("million-clientes.db"));
    const QString url = QStringLiteral("sqlite:") + path;
    if (!QFileInfo::exists(path)) {
        const QString part = path + QStringLiteral(".part");
        QFile::remove(part);
        if (!QFile::copy(million, part))
            Die(QStringLiteral("não foi possível copiar %1").arg(million));
        WriteClientLines(QStringLiteral("sqlite:") + part);
        QFile::remove(part + QStringLiteral("-wal"));
        QFile::remove(part + QStringLiteral("-shm"));
        if (!QFile::rename(part, path)) Die(QStringLiteral("não foi possível gravar %1").arg(path));
    }
    // DEMO's password of this run, as MillionInstallments gives it
    QSqlDatabase src =
        OpenDatabase(QStringLiteral("sqlite:") + million, QStringLiteral("bench-src"));
    QSqlQuery hash =
        ExecSql(src, QStringLiteral("SELECT DSSENHAHASH FROM OPERADOR WHERE CDOPERADOR = 'DEMO'"));
    hash.next();
    const QString h = hash.value(0).toString();
    hash = QSqlQuery();
    src.close();
    src = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-src"));
    QSqlDatabase dst = OpenDatabase(url, QStringLiteral("bench-dst"));
    ExecSql(dst,
            QStringLiteral(
                "UPDATE OPERADOR SET DSSENHAHASH = ?, IDATIVO = 'S' WHERE CDOPERADOR = 'DEMO'"),
            {h});
    dst.close();
    dst = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-dst"));
    return url;
}

// A month, or a year, of due dates around the middle of the generated ones.
TResumoRateioCriteria Criteria(const TEngine& e, const std::string& period) {
    TResumoRateioCriteria c;
    c.company = QStringLiteral("01");
    const QDate month(e.middle.year(), e.middle.month(), 1);
    c.ini = period == "month" ? month : month.addMonths(-6);
    c.fin = (period == "month" ? month.addMonths(1) : month.addMonths(6)).addDays(-1);
    return c;
}

QVariantList Args(const TResumoRateioCriteria& c) {
    return GetResumoRateioCliArg::Make(c.company, QStringLiteral("0"), DateToSerial(c.ini),
                                       DateToSerial(c.fin), QString(), QString());
}

void Call(benchmark::State& state, TEngine* e, std::string period) {
    const QVariantList args = Args(Criteria(*e, period));
    qsizetype rows = 0;
    for (auto _ : state) {
        const QVariantList answer =
            e->conn->AppServer().Call(QStringLiteral("GetResumoRateioCli"), args).toList();
        if (answer.value(0).toInt() != 0) {
            state.SkipWithError(answer.value(1).toString().toStdString().c_str());
            return;
        }
        const QCborMap packet = answer.value(2).value<QCborMap>();
        rows = PacketRows(packet, PacketFields(packet)).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["clients"] = static_cast<double>(rows);
}

void StatementAlone(benchmark::State& state, TEngine* e, std::string period) {
    const TResumoSql s = BuildResumoRateioSql(Criteria(*e, period), e->postgres);
    TBinds binds;
    for (const QVariant& v : s.binds) binds << TBind::FromVariant(v);
    qsizetype rows = 0;
    for (auto _ : state) {
        TTransaction tx(*e->alone, TTransaction::Kind::Read);
        TRows q = Run(*e->alone, s.text, binds);
        rows = 0;
        while (q.Next()) {
            for (int c = 0; c < 4; ++c) benchmark::DoNotOptimize(q.Text(c));
            benchmark::DoNotOptimize(q.Int(4) + q.Int(5));
            ++rows;
        }
        tx.Commit();
    }
    state.counters["clients"] = static_cast<double>(rows);
}

void Start(std::unique_ptr<TEngine> e, int readyMs) {
    e->alone = TDb::Open(e->url);
    {
        TRows q = Run(*e->alone, QStringLiteral("SELECT MIN(DTATUAVENPAG), MAX(DTATUAVENPAG) FROM "
                                                "VENCPAGAR WHERE CDEMPRESA = '01'"));
        q.Next();
        const QDate a = QDate::fromString(q.Text(0).left(10), Qt::ISODate);
        const QDate b = QDate::fromString(q.Text(1).left(10), Qt::ISODate);
        // the middle of the due dates, where the generated installments are densest
        e->middle = a.addDays(a.daysTo(b) / 2);
    }
    e->server = std::make_unique<TBenchServer>(e->url, QStringList{}, readyMs);
    e->conn = ConnectDemo(*e->server, e->password);
    for (const char* period : kPeriods) {
        const std::string p = period;
        RegisterWallClock("BM_Call/" + p + "/" + e->name, 2.0, Call, e.get(), p);
        RegisterWallClock("BM_StatementAlone/" + p + "/" + e->name, 2.0, StatementAlone, e.get(),
                          p);
    }
    g_engines[e->name] = std::move(e);
}

void SetUpSqlite() {
    auto e = std::make_unique<TEngine>();
    e->name = "SQLite";
    e->password = RandomHex(12);
    e->url = MillionWithClientLines(e->password);
    Start(std::move(e), 60000);
}

void SetUpPostgres(const QString& clusterUrl) {
    auto e = std::make_unique<TEngine>();
    e->name = "PostgreSQL";
    e->postgres = true;
    e->password = RandomHex(12);
    e->scratch = GeneratedPgScratch(clusterUrl, "resumorateio", e->password);
    e->url = e->scratch->Url();
    WriteClientLines(e->url);
    Start(std::move(e), 120000);
}

}  // namespace

int main(int argc, char** argv) {
    TBenchProgram program;
    program.setUpSqlite = SetUpSqlite;
    program.setUpPostgres = SetUpPostgres;
    program.report = [](const TRatioReporter& reporter) {
        for (const auto& [name, e] : g_engines)
            for (const char* period : kPeriods) {
                const std::string p = period;
                const double call = reporter.Seconds("BM_Call/" + p + "/" + name);
                const double alone = reporter.Seconds("BM_StatementAlone/" + p + "/" + name);
                if (call > 0 && alone > 0)
                    std::printf(
                        "ratio call / statement alone, %s of due dates, %s: %.2f (goal <= 1.5)\n",
                        period, name.c_str(), call / alone);
            }
    };
    program.tearDown = [] {
        // the statement's own connection goes before the database made for the run
        for (auto& [name, e] : g_engines) e->alone.reset();
        TearDownEngines(g_engines);
    };
    return RunBenchProgram(argc, argv, program);
}
