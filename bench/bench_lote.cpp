// SetRateioCliLote with 500 payables through a real pag-appserver: each batch gives every
// payable one client line (or takes it back), in one transaction, against the 2 s a clerk's
// batch may take. Prints the ratio to that limit per engine at the end.
//
// SQLite: a demo database in a temporary folder. PostgreSQL, when PAG_BENCH_PG_URL names a
// cluster (as scripts/bench.sh does): a database made on it for the run and dropped at the end.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/Context.h"
#include "core/Database.h"
#include "core/Net.h"
#include "schema/DemoData.h"
#include "schema/Migrations.h"

namespace {

constexpr int kPayables = 500;
constexpr double kLimitSeconds = 2.0;
const QString kLancto = QString::fromLatin1(Demo::kOpen100.NRLANCTONF);
const QString kFilial = QString::fromLatin1(Demo::kOpen100.CDFILIAL);

[[noreturn]] void Die(const QString& why) {
    std::fprintf(stderr, "bench_lote: %s\n", qPrintable(why));
    std::exit(1);
}

struct TEngine {
    std::string name;
    QString url, connection;
    std::unique_ptr<QTemporaryDir> dir;
    QString password, branch;
    std::unique_ptr<QProcess> server;
    std::unique_ptr<TNetConnection> conn;
    QString dropUrl, dropName;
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
    QSqlDatabase db = OpenDatabase(e.url, QStringLiteral("bench-make"));
    ApplyMigrations(db);
    unsigned char raw[12];
    randombytes_buf(raw, sizeof raw);
    e.password = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(raw), sizeof raw).toHex());
    WriteDemoData(db, e.password);
    QSqlQuery cc = ExecSql(db,
                           QStringLiteral("SELECT CDFIRATCTPAG, CDCENTCUST FROM RATCTPAGAR WHERE "
                                          "CDFILIAL = ? AND NRLANCTONF = ?"),
                           {kFilial, kLancto});
    if (!cc.next()) Die(QStringLiteral("a conta de demonstração não tem centro de custo"));
    e.branch = cc.value(0).toString();
    const QString costCentre = cc.value(1).toString();
    cc = QSqlQuery();
    db.transaction();
    for (int i = 0; i < kPayables; ++i) {
        const QVariantList k{kFilial, kLancto, Seq(i), Parcela(i)};
        ExecSql(db,
                QStringLiteral("INSERT INTO VENCPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                               "NRPARCELAPAG, CDEMPRESA, DTATUAVENPAG, VRORIGPAG, VRATUAPAG, "
                               "IDSTATPAG) VALUES (?, ?, ?, ?, ?, ?, 100, 100, 'A')"),
                k + QVariantList{QString::fromLatin1(Demo::kCompany), QDate::currentDate()});
        ExecSql(db,
                QStringLiteral("INSERT INTO RATCTPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                               "NRPARCELAPAG, CDFIRATCTPAG, CDCENTCUST, VRPERATEIO, VRRATCCCTPAG, "
                               "CDEMPRESA) VALUES (?, ?, ?, ?, ?, ?, 100, 100, ?)"),
                k + QVariantList{e.branch, costCentre, QString::fromLatin1(Demo::kCompany)});
    }
    db.commit();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
}

void StartServer(TEngine& e, const QString& binDir) {
    e.server = std::make_unique<QProcess>();
    e.server->setStandardErrorFile(QProcess::nullDevice());
    e.server->start(
        binDir + QStringLiteral("/pag-appserver"),
        {QStringLiteral("--database"), e.url, QStringLiteral("--port"), QStringLiteral("0"),
         QStringLiteral("--log-level"), QStringLiteral("warning")});
    if (!e.server->waitForStarted(10000) || !e.server->waitForReadyRead(60000))
        Die(QStringLiteral("pag-appserver não iniciou"));
    static const QRegularExpression re(QStringLiteral("listening on .*:(\\d+)"));
    const auto m = re.match(QString::fromUtf8(e.server->readLine()));
    if (!m.hasMatch()) Die(QStringLiteral("pag-appserver não anunciou a porta"));
    HostContext().operator_ = QStringLiteral("DEMO");
    HostContext().password = e.password;
    HostContext().callTimeoutMs = 600000;
    e.conn = std::make_unique<TNetConnection>();
    e.conn->ServerName = QStringLiteral("PAG20000.rdmControlaCentCust");
    e.conn->Host = QStringLiteral("127.0.0.1");
    e.conn->Port = m.captured(1).toInt();
    e.conn->SetConnected(true);
}

// Every payable's one client line given (insert) or taken back (delete).
QVariantList Batch(const TEngine& e, bool insert) {
    QCborArray fields;
    for (const char* f :
         {"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG", "CDFIRATCTPAG", "CDCLIENTE"})
        fields.append(QCborArray{QString::fromLatin1(f), QStringLiteral("string"), 20});
    fields.append(QCborArray{QStringLiteral("VRRATCCCTPAG"), QStringLiteral("float"), 0});
    const QCborValue null(QCborValue::Null);
    QCborArray items;
    for (int i = 0; i < kPayables; ++i) {
        const QCborArray row{kFilial,    kLancto,  Seq(i),
                             Parcela(i), e.branch, QString::fromLatin1(Demo::kClientA),
                             100.0};
        QCborMap delta;
        delta.insert(QStringLiteral("fields"), fields);
        delta.insert(QStringLiteral("changes"),
                     QCborArray{insert ? QCborArray{QStringLiteral("insert"), null, row}
                                       : QCborArray{QStringLiteral("delete"), row, null}});
        items.append(QCborArray{kFilial, kLancto, Seq(i), Parcela(i), delta});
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

class TRatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.run_name.function_name] =
                    r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

void SetUpSqlite(const QString& binDir) {
    auto e = std::make_unique<TEngine>();
    e->name = "SQLite";
    e->dir = std::make_unique<QTemporaryDir>();
    if (!e->dir->isValid()) Die(QStringLiteral("pasta temporária"));
    e->url = QStringLiteral("sqlite:") + e->dir->filePath(QStringLiteral("lote.db"));
    MakeData(*e);
    StartServer(*e, binDir);
    g_engines[e->name] = std::move(e);
}

void SetUpPostgres(const QString& binDir, const QString& clusterUrl) {
    auto e = std::make_unique<TEngine>();
    e->name = "PostgreSQL";
    e->dropName = QStringLiteral("pag_bench_lote_%1").arg(QCoreApplication::applicationPid());
    {
        QSqlDatabase admin = OpenDatabase(clusterUrl, QStringLiteral("bench-pg-admin"));
        ExecSql(admin, QStringLiteral("CREATE DATABASE %1").arg(e->dropName));
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-pg-admin"));
    const qsizetype slash = clusterUrl.lastIndexOf(u'/');
    const qsizetype query = clusterUrl.indexOf(u'?', slash);
    e->url =
        clusterUrl.left(slash + 1) + e->dropName + (query >= 0 ? clusterUrl.mid(query) : QString());
    e->dropUrl = clusterUrl;
    MakeData(*e);
    StartServer(*e, binDir);
    g_engines[e->name] = std::move(e);
}

void TearDown() {
    for (auto& [name, e] : g_engines) {
        e->conn.reset();
        e->server->terminate();
        e->server->waitForFinished(30000);
        if (!e->dropName.isEmpty()) {
            QSqlDatabase admin = OpenDatabase(e->dropUrl, QStringLiteral("bench-pg-admin"));
            ExecSql(admin, QStringLiteral("DROP DATABASE %1").arg(e->dropName));
            admin.close();
            admin = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("bench-pg-admin"));
        }
    }
    g_engines.clear();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0) Die(QStringLiteral("libsodium"));
    benchmark::Initialize(&argc, argv);
    const QString binDir = QCoreApplication::applicationDirPath();
    SetUpSqlite(binDir);
    const QString pg = qEnvironmentVariable("PAG_BENCH_PG_URL");
    if (!pg.isEmpty()) SetUpPostgres(binDir, pg);
    for (auto& [name, e] : g_engines) {
        TEngine* p = e.get();
        benchmark::RegisterBenchmark(("Lote500/" + name).c_str(),
                                     [p](benchmark::State& s) { BM_Lote(s, p); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(6);
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, secs] : reporter.seconds)
        std::printf("%s: %.3f s por lote de %d parcelas; razão / %.0f s: %.2f (meta <= 1)\n",
                    name.c_str(), secs, kPayables, kLimitSeconds, secs / kLimitSeconds);
    TearDown();
    benchmark::Shutdown();
    return 0;
}
