// GetContaPagar over a generated database of a million installments: the time from the call
// to the client data set being open, beside the same query run alone in this process, and the
// ratio of the two.
//
// The database is made once (pag-db generate) under <build>/bench-data/ when it is missing;
// that takes a while and never runs under CTest. A real pag-appserver is started on a free
// loopback port for the run.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/Context.h"
#include "core/DataSet.h"
#include "core/Database.h"
#include "core/Net.h"
#include "core/Values.h"
#include "schema/Passwords.h"
#include "server/ContaPagar.h"

namespace {

struct TWorld {
    QString dbPath;
    QString password;
    std::unique_ptr<QProcess> server;
    int port = 0;
    std::unique_ptr<TNetConnection> conn;
    QSqlDatabase db;
    std::map<int, QDate> dueFin;  // rows wanted -> last due date giving about that many
    QDate dueIni;
};
TWorld* g = nullptr;

const char* kCompany = "01";

[[noreturn]] void Die(const QString& why) {
    std::fprintf(stderr, "bench_getcontapagar: %s\n", qPrintable(why));
    std::exit(1);
}

void EnsureDatabase(const QString& binDir) {
    if (QFileInfo::exists(g->dbPath)) return;
    QDir().mkpath(QFileInfo(g->dbPath).absolutePath());
    std::fprintf(stderr, "gerando %s (1 000 000 parcelas)...\n", qPrintable(g->dbPath));
    QProcess gen;
    gen.setProcessChannelMode(QProcess::ForwardedChannels);
    gen.start(binDir + QStringLiteral("/pag-db"),
              {QStringLiteral("generate"), QStringLiteral("--database"),
               QStringLiteral("sqlite:") + g->dbPath, QStringLiteral("--installments"),
               QStringLiteral("1000000")});
    if (!gen.waitForFinished(-1) || gen.exitCode() != 0) {
        QFile::remove(g->dbPath);
        Die(QStringLiteral("pag-db generate falhou"));
    }
}

// A password for this run only, stored as the operator's hash.
void SetPassword() {
    unsigned char raw[12];
    randombytes_buf(raw, sizeof raw);
    g->password = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(raw), sizeof raw).toHex());
    ExecSql(g->db,
            QStringLiteral("UPDATE OPERADOR SET DSSENHAHASH = ?, IDATIVO = 'S' WHERE CDOPERADOR = "
                           "'DEMO'"),
            {HashPassword(g->password)});
}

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

QVariantList Criteria(int rows) {
    QVariantList a{kCompany, "",  "",  "",  0.0, 0.0, 0.0, 0.0, "",  "",  0.0, 0.0,
                   "2",      0.0, 0.0, "3", "",  0.0, 0.0, 0.0, 0.0, "2", ""};
    a[13] = DateToSerial(g->dueIni);
    a[14] = DateToSerial(g->dueFin.at(rows));
    return a;
}

void StartServer(const QString& binDir) {
    g->server = std::make_unique<QProcess>();
    g->server->setProcessChannelMode(QProcess::SeparateChannels);
    g->server->setStandardErrorFile(QProcess::nullDevice());
    g->server->start(binDir + QStringLiteral("/pag-appserver"),
                     {QStringLiteral("--database"), QStringLiteral("sqlite:") + g->dbPath,
                      QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log-level"),
                      QStringLiteral("warning")});
    if (!g->server->waitForStarted(10000) || !g->server->waitForReadyRead(60000))
        Die(QStringLiteral("pag-appserver não iniciou"));
    static const QRegularExpression re(QStringLiteral("listening on .*:(\\d+)"));
    const auto m = re.match(QString::fromUtf8(g->server->readLine()));
    if (!m.hasMatch()) Die(QStringLiteral("pag-appserver não anunciou a porta"));
    g->port = m.captured(1).toInt();
    HostContext().operator_ = QStringLiteral("DEMO");
    HostContext().password = g->password;
    HostContext().callTimeoutMs = 600000;
    g->conn = std::make_unique<TNetConnection>();
    g->conn->ServerName = QStringLiteral("PAG20000.rdmControlaCentCust");
    g->conn->Host = QStringLiteral("127.0.0.1");
    g->conn->Port = g->port;
    g->conn->SetConnected(true);
}

// The payables list's data set: the 64 data fields as the server declares them, plus the two
// calculated ones.
void DeclarePayables(TClientDataSet& cds) {
    for (const TPacketField& f : ContaPagarFields()) cds.AddField(f.name, f.type, f.size);
    cds.AddField(QStringLiteral("IDCONTA"), TFieldType::String, 75).FieldKind =
        TFieldKind::Calculated;
    cds.AddField(QStringLiteral("VRAJUSTE"), TFieldType::Float).FieldKind = TFieldKind::Calculated;
}

void BM_CallToOpen(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const QVariantList args = Criteria(rows);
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
    const int rows = static_cast<int>(state.range(0));
    const QVariantList args = Criteria(rows);
    TContaPagarCriteria c;
    c.company = QString::fromLatin1(kCompany);
    c.dueIni = g->dueIni;
    c.dueFin = g->dueFin.at(rows);
    const TSqlStatement st = BuildContaPagarSql(c, false, 0);
    qsizetype got = 0;
    for (auto _ : state) {
        QSqlQuery q(g->db);
        q.setForwardOnly(true);
        q.prepare(st.text);
        for (const QVariant& b : st.binds) q.addBindValue(b);
        if (!q.exec()) {
            state.SkipWithError("consulta falhou");
            return;
        }
        const int cols = q.record().count();
        got = 0;
        while (q.next()) {
            for (int i = 0; i < cols; ++i) benchmark::DoNotOptimize(q.value(i));
            ++got;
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

// Keeps each run's time per iteration for the ratio printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.benchmark_name()] =
                    r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0) Die(QStringLiteral("libsodium"));
    benchmark::Initialize(&argc, argv);
    const QString binDir = QCoreApplication::applicationDirPath();
    TWorld world;
    g = &world;
    world.dbPath = QDir(binDir).absoluteFilePath(QStringLiteral("../bench-data/million.db"));
    EnsureDatabase(binDir);
    world.db = OpenDatabase(QStringLiteral("sqlite:") + world.dbPath, QStringLiteral("bench"));
    SetPassword();
    PlanRanges();
    StartServer(binDir);

    // Warm the caches (the file's pages, the server's connection) so that neither side is
    // measured cold.
    {
        const QVariantList answer = world.conn->AppServer()
                                        .Call(QStringLiteral("GetContaPagar"), Criteria(100000))
                                        .toList();
        if (answer.value(0).toInt() != 0) Die(answer.value(1).toString());
    }

    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto find = [&](const std::string& prefix) {
        for (const auto& [name, secs] : reporter.seconds)
            if (name.rfind(prefix, 0) == 0) return secs;
        return 0.0;
    };
    for (int rows : {10000, 100000}) {
        const std::string n = std::to_string(rows);
        const double call = find("BM_CallToOpen/" + n + "/");
        const double query = find("BM_QueryInProcess/" + n + "/");
        if (call > 0 && query > 0)
            std::printf("ratio call-to-open / query-in-process, %s rows: %.2f\n", n.c_str(),
                        call / query);
    }
    world.conn.reset();
    world.server->terminate();
    world.server->waitForFinished(30000);
    world.db.close();
    g = nullptr;
    benchmark::Shutdown();
    return 0;
}
