// GetContaPagar with narrow criteria and beyond the row limit, on generated databases: each
// call through a real pag-appserver (call to open client data set) beside the same indexed
// query run alone in this process, and a list of 250 000 installments refused against the
// 50 ms it may take. Prints the ratios at the end.
//
// SQLite: <build>/bench-data/million.db, 1 000 000 installments, made once by pag-db generate
// when missing (about a minute). PostgreSQL, when PAG_BENCH_PG_URL names a cluster (as
// scripts/bench.sh does): a database of PAG_BENCH_PG_INSTALLMENTS installments (default
// 1 000 000) generated anew for the run and dropped at the end.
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

const char* kCompany = "01";
constexpr double kRefusalLimitSeconds = 0.050;

[[noreturn]] void Die(const QString& why) {
    std::fprintf(stderr, "bench_filter: %s\n", qPrintable(why));
    std::exit(1);
}

QString RandomPassword() {
    unsigned char raw[12];
    randombytes_buf(raw, sizeof raw);
    return QString::fromLatin1(QByteArray(reinterpret_cast<char*>(raw), sizeof raw).toHex());
}

// One engine's database, its server and the criteria picked from its data.
struct TEngine {
    std::string name;  // "SQLite", "PostgreSQL"
    QString url, connection;
    bool postgres = false;
    QSqlDatabase db;
    std::unique_ptr<QProcess> server;
    std::unique_ptr<TNetConnection> conn;
    QString password;
    TContaPagarCriteria supplierDocument, document, refused;
    QString dropUrl, dropName;  // PostgreSQL: the database made for the run
};
std::map<std::string, std::unique_ptr<TEngine>> g_engines;

void Generate(const QString& binDir, const QString& url, qint64 installments,
              const QString& password) {
    std::fprintf(stderr, "gerando %lld parcelas em %s...\n", static_cast<long long>(installments),
                 qPrintable(RedactDatabaseUrl(url)));
    QProcess gen;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAG_PASSWORD"), password);
    gen.setProcessEnvironment(env);
    gen.setProcessChannelMode(QProcess::ForwardedChannels);
    gen.start(binDir + QStringLiteral("/pag-db"),
              {QStringLiteral("generate"), QStringLiteral("--database"), url,
               QStringLiteral("--installments"), QString::number(installments)});
    if (!gen.waitForFinished(-1) || gen.exitCode() != 0) Die(QStringLiteral("pag-db falhou"));
}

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

void StartServer(TEngine& e, const QString& binDir) {
    e.server = std::make_unique<QProcess>();
    e.server->setStandardErrorFile(QProcess::nullDevice());
    e.server->start(
        binDir + QStringLiteral("/pag-appserver"),
        {QStringLiteral("--database"), e.url, QStringLiteral("--port"), QStringLiteral("0"),
         QStringLiteral("--log-level"), QStringLiteral("warning")});
    if (!e.server->waitForStarted(10000) || !e.server->waitForReadyRead(120000))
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

QVariantList Args(const TContaPagarCriteria& c) {
    auto day = [](const QDate& d) { return d.isValid() ? DateToSerial(d) : 0.0; };
    auto list = [](const QStringList& keys) {
        QStringList out;
        for (const QString& k : keys) out << u'_' + k + u'_';
        return out.join(u',');
    };
    return {c.company,
            list(c.suppliers),
            c.docIni,
            c.docFin,
            0.0,
            0.0,
            0.0,
            0.0,
            "",
            "",
            0.0,
            0.0,
            "2",
            day(c.dueIni),
            day(c.dueFin),
            "3",
            "",
            0.0,
            0.0,
            0.0,
            0.0,
            "2",
            ""};
}

void DeclarePayables(TClientDataSet& cds) {
    for (const TPacketField& f : ContaPagarFields()) cds.AddField(f.name, f.type, f.size);
    cds.AddField(QStringLiteral("IDCONTA"), TFieldType::String, 75).FieldKind =
        TFieldKind::Calculated;
    cds.AddField(QStringLiteral("VRAJUSTE"), TFieldType::Float).FieldKind = TFieldKind::Calculated;
}

// The call as the filter dialog makes it, to the open data set; `refusal` expects status 1.
void CallToOpen(benchmark::State& state, TEngine* e, const TContaPagarCriteria* c, bool refusal) {
    const QVariantList args = Args(*c);
    qsizetype got = 0;
    for (auto _ : state) {
        TClientDataSet cds;
        DeclarePayables(cds);
        const QVariantList answer =
            e->conn->AppServer().Call(QStringLiteral("GetContaPagar"), args).toList();
        const int status = answer.value(0).toInt();
        if (status != (refusal ? 1 : 0)) {
            state.SkipWithError(
                (refusal ? std::string("não recusou") : answer.value(1).toString().toStdString())
                    .c_str());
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

// The same statement alone in this process, every column of every row read.
void QueryAlone(benchmark::State& state, TEngine* e, const TContaPagarCriteria* c) {
    const TSqlStatement st = BuildContaPagarSql(*c, e->postgres, 0);
    qsizetype got = 0;
    for (auto _ : state) {
        QSqlQuery q(e->db);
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

void Register(TEngine& e) {
    const std::string n = e.name;
    TEngine* p = &e;
    auto reg = [&](const std::string& name, auto fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
    };
    if (!e.postgres) {
        reg("SupplierDocument/Call/" + n,
            [p](benchmark::State& s) { CallToOpen(s, p, &p->supplierDocument, false); });
        reg("SupplierDocument/Query/" + n,
            [p](benchmark::State& s) { QueryAlone(s, p, &p->supplierDocument); });
    }
    reg("Document/Call/" + n, [p](benchmark::State& s) { CallToOpen(s, p, &p->document, false); });
    reg("Document/Query/" + n, [p](benchmark::State& s) { QueryAlone(s, p, &p->document); });
    if (!e.refused.company.isEmpty())
        reg("Refusal250k/Call/" + n,
            [p](benchmark::State& s) { CallToOpen(s, p, &p->refused, true); });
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
    const QString path = QDir(binDir).absoluteFilePath(QStringLiteral("../bench-data/million.db"));
    e->url = QStringLiteral("sqlite:") + path;
    e->password = RandomPassword();
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        Generate(binDir, e->url, 1000000, e->password);
    }
    e->connection = QStringLiteral("bench-sqlite");
    e->db = OpenDatabase(e->url, e->connection);
    // The file may be older than this run: the server migrates it, and this run's password
    // is set on DEMO.
    ExecSql(e->db,
            QStringLiteral("UPDATE OPERADOR SET DSSENHAHASH = ?, IDATIVO = 'S' WHERE CDOPERADOR = "
                           "'DEMO'"),
            {HashPassword(e->password)});
    StartServer(*e, binDir);
    PickCriteria(*e);
    g_engines[e->name] = std::move(e);
}

}  // namespace

namespace {

// PostgreSQL: a database made on the cluster for this run.
void SetUpPostgres(const QString& binDir, const QString& clusterUrl) {
    auto e = std::make_unique<TEngine>();
    e->name = "PostgreSQL";
    e->postgres = true;
    e->password = RandomPassword();
    const qint64 n = qEnvironmentVariableIsSet("PAG_BENCH_PG_INSTALLMENTS")
                         ? qEnvironmentVariable("PAG_BENCH_PG_INSTALLMENTS").toLongLong()
                         : 1000000;
    e->dropName = QStringLiteral("pag_bench_filter_%1").arg(QCoreApplication::applicationPid());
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
    Generate(binDir, e->url, n, e->password);
    e->connection = QStringLiteral("bench-pg");
    e->db = OpenDatabase(e->url, e->connection);
    StartServer(*e, binDir);
    PickCriteria(*e);
    g_engines[e->name] = std::move(e);
}

void TearDown() {
    for (auto& [name, e] : g_engines) {
        e->conn.reset();
        e->server->terminate();
        e->server->waitForFinished(30000);
        e->db.close();
        e->db = QSqlDatabase();
        QSqlDatabase::removeDatabase(e->connection);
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
        Register(*e);
        // warm the file's pages and the server's connection
        const QVariantList answer =
            e->conn->AppServer().Call(QStringLiteral("GetContaPagar"), Args(e->document)).toList();
        if (answer.value(0).toInt() != 0) Die(answer.value(1).toString());
    }

    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto secs = [&](const std::string& name) {
        const auto it = reporter.seconds.find(name);
        return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    for (auto& [name, e] : g_engines) {
        for (const char* what : {"SupplierDocument", "Document"}) {
            const double call = secs(std::string(what) + "/Call/" + name);
            const double query = secs(std::string(what) + "/Query/" + name);
            if (call > 0 && query > 0)
                std::printf("ratio %s call-to-open / indexed query alone, %s: %.2f (goal <= 3)\n",
                            what, name.c_str(), call / query);
        }
        const double refusal = secs("Refusal250k/Call/" + name);
        if (refusal > 0)
            std::printf("ratio refusal of 250 000 installments / 50 ms, %s: %.2f (goal <= 1)\n",
                        name.c_str(), refusal / kRefusalLimitSeconds);
    }
    TearDown();
    benchmark::Shutdown();
    return 0;
}
