/*
 * Runs the surroundings of a benchmark: it starts a server process, makes and fills the databases,
 * calls the server and keeps the timings. RunBenchProgram sets the order of a run, from option
 * parsing through set-up and the measured runs to the report and teardown. Databases are filled
 * either by the pag-db child process or by SQL sent from here over short-lived named connections.
 * Calls go through a TNetConnection, which can hand over rows in parts, or through
 * TBlockingClient, which waits on its own socket. Failures in set-up mostly end the process
 * through Die, while CallInParts hands the server's message back to its caller.
 */
#include "BenchSupport.h"

#include <sodium.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "contract/ContaPagarArgs.h"
#include "core/Context.h"
#include "core/DataSet.h"
#include "core/Database.h"
#include "core/Values.h"
#include "schema/DemoData.h"
#include "schema/Migrations.h"
#include "schema/Passwords.h"

void Die(const QString& why) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(why));
    // std::exit does not unwind the stack, so destructors of objects local to the callers do not
    // run.
    std::exit(1);
}

QString RandomHex(int bytes) {
    // Initialised once, on the first call, even with several threads. sodium_init returns 1 when
    // the library was already set up, so the test accepts everything but a negative result.
    static const bool ready = sodium_init() >= 0;
    if (!ready) Die(QStringLiteral("libsodium"));
    // Left uninitialised because randombytes_buf fills every byte. The text is twice as long as
    // the request: 16 bytes give 32 characters.
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), static_cast<size_t>(raw.size()));
    return QString::fromLatin1(raw.toHex());
}

QString BinDir() {
    return QCoreApplication::applicationDirPath();
}

TBenchServer::TBenchServer(const QString& databaseUrl, const QStringList& extraArgs, int readyMs) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output stays a pipe of its own, because the port is read from it below; the log
    // goes to the null device and can neither mix with that line nor fill a pipe nobody reads.
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start(
        qEnvironmentVariable("PAG_BENCH_SERVER", BinDir() + QStringLiteral("/pag-appserver")),
        QStringList{QStringLiteral("--database"), databaseUrl, QStringLiteral("--port"),
                    QStringLiteral("0"), QStringLiteral("--log-level"), QStringLiteral("warning")} +
            extraArgs);
    // The two limits add up: ten seconds for the process to start, then `readyMs` for its first
    // output, which has to be the line announcing the port.
    if (!process_.waitForStarted(10000) || !process_.waitForReadyRead(readyMs))
        Die(QStringLiteral("pag-appserver não iniciou"));
    // The greedy `.*` runs to the last colon that has digits after it, so colons inside the host
    // part do no harm: a line ending in "[::1]:40123" gives 40123.
    static const QRegularExpression re(QStringLiteral("listening on .*:(\\d+)"));
    const auto m = re.match(QString::fromUtf8(process_.readLine()));
    if (!m.hasMatch()) Die(QStringLiteral("pag-appserver não anunciou a porta"));
    port_ = m.captured(1).toInt();
}

TBenchServer::~TBenchServer() {
    // Asks the server to end and gives it 30 seconds, so that it has normally let go of its
    // database before the caller drops it. QProcess's own destructor kills a process that is still
    // running after that.
    process_.terminate();
    process_.waitForFinished(30000);
}

std::unique_ptr<TNetConnection> ConnectDemo(const TBenchServer& server, const QString& password) {
    // These settings belong to the host context, not to the connection: they are in place before
    // SetConnected, outlast this call and are overwritten by the next ConnectDemo.
    HostContext().operator_ = QStringLiteral("DEMO");
    HostContext().password = password;
    HostContext().callTimeoutMs = 600000;
    auto conn = std::make_unique<TNetConnection>();
    conn->ServerName = QStringLiteral("PAG20000.rdmControlaCentCust");
    conn->Host = QStringLiteral("127.0.0.1");
    conn->Port = server.Port();
    conn->SetConnected(true);
    return conn;
}

double ProcessBytes(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // The key must have five letters, since mid(6) cuts it off together with its colon. "VmRSS:
    // 1234 kB" leaves "1234 kB", whose first word times 1024 gives 1263616 bytes.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

void ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // Where the file cannot be opened nothing is reset, and "VmHWM" still counts from the earlier
    // start.
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

TBlockingClient::TBlockingClient(int port) : reader_(wire::kClientMaxFrame) {
    sock_.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!sock_.waitForConnected(10000)) Die(QStringLiteral("conexão recusada"));
}

// The answer is taken by order and its id is not compared, so a client can have only one request
// under way.
QCborArray TBlockingClient::Call(const QString& method, const QCborArray& params) {
    sock_.write(wire::EncodeFrame(wire::MakeRequest(++id_, method, params)));
    while (true) {
        // Tries the bytes already received before waiting for more; a frame that arrives in pieces
        // goes round the loop several times.
        if (reader_.ReadFrom(sock_) == wire::TFrameReader::Status::Frame) {
            QCborValue v;
            QString err;
            if (!wire::DecodeItem(reader_.TakeFrame(), {}, &v, &err)) Die(err);
            return v.toMap().value(QStringLiteral("result")).toArray();
        }
        // The two minutes start again with each wait, so a long answer that keeps arriving is not
        // cut off.
        if (!sock_.waitForReadyRead(120000)) Die(QStringLiteral("sem resposta"));
    }
}

void TBlockingClient::LogIn(const QString& password) {
    const QCborArray r =
        Call(QStringLiteral("Login"), {QStringLiteral("PAG20000.rdmControlaCentCust"),
                                       QString::fromLatin1(Demo::kOperator), password});
    if (r.at(0).toInteger() != 0) Die(r.at(1).toString());
}

namespace {

// A statement on the cluster's own database, through a connection of its own.
void OnCluster(const QString& clusterUrl, const QString& sql) {
    {
        // The handle lives in a block of its own because removeDatabase needs every QSqlDatabase
        // copy of that name gone; otherwise Qt warns that the connection is still in use. The
        // other named connections here follow the same pattern.
        QSqlDatabase admin = OpenDatabase(clusterUrl, QStringLiteral("bench-pg-admin"));
        ExecSql(admin, sql);
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-pg-admin"));
}

}  // namespace

TPgScratch::TPgScratch(const QString& clusterUrl, const QString& name)
    : clusterUrl_(clusterUrl), name_(name) {
    // An identifier cannot be a bound parameter, so the name goes into the text unquoted. It has
    // to be a plain lower-case identifier: PostgreSQL folds unquoted names to lower case, while
    // the URL below keeps the spelling given.
    OnCluster(clusterUrl_, QStringLiteral("CREATE DATABASE %1").arg(name_));
    // Swaps only the database name and keeps the connection options: a URL ending in
    // "/postgres?x=1" with the name pag_bench_a_42 becomes one ending in "/pag_bench_a_42?x=1".
    const qsizetype slash = clusterUrl.lastIndexOf(u'/');
    const qsizetype query = clusterUrl.indexOf(u'?', slash);
    url_ = clusterUrl.left(slash + 1) + name_ + (query >= 0 ? clusterUrl.mid(query) : QString());
}

TPgScratch::~TPgScratch() {
    // An exception leaving a destructor would terminate the program, so a failed drop is only
    // reported.
    try {
        OnCluster(clusterUrl_, QStringLiteral("DROP DATABASE %1").arg(name_));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), e.what());
    }
}

namespace {

// Returns false instead of dying, so that MillionInstallments can remove its partial file first.
bool RunGenerate(const QString& url, qint64 installments, const QString& password) {
    std::fprintf(stderr, "gerando %lld parcelas em %s...\n", static_cast<long long>(installments),
                 qPrintable(RedactDatabaseUrl(url)));
    QProcess gen;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Passed in the environment, which keeps the password out of the child's argument list.
    env.insert(QStringLiteral("PAG_PASSWORD"), password);
    gen.setProcessEnvironment(env);
    gen.setProcessChannelMode(QProcess::ForwardedChannels);
    gen.start(BinDir() + QStringLiteral("/pag-db"),
              {QStringLiteral("generate"), QStringLiteral("--database"), url,
               QStringLiteral("--installments"), QString::number(installments)});
    // Waits without a limit. The exit status is tested before the code because the code means
    // nothing after a crash; a program that never started makes waitForFinished return false.
    return gen.waitForFinished(-1) && gen.exitStatus() == QProcess::NormalExit &&
           gen.exitCode() == 0;
}

}  // namespace

void Generate(const QString& url, qint64 installments, const QString& password) {
    if (!RunGenerate(url, installments, password)) Die(QStringLiteral("pag-db generate falhou"));
}

std::unique_ptr<TPgScratch> GeneratedPgScratch(const QString& clusterUrl, const char* program,
                                               const QString& password) {
    const qint64 n = qEnvironmentVariableIsSet("PAG_BENCH_PG_INSTALLMENTS")
                         ? qEnvironmentVariable("PAG_BENCH_PG_INSTALLMENTS").toLongLong()
                         : 1000000;
    // The process id keeps runs going on at the same time on one machine apart: program "list" in
    // process 4242 gets pag_bench_list_4242.
    auto scratch =
        std::make_unique<TPgScratch>(clusterUrl, QStringLiteral("pag_bench_%1_%2")
                                                     .arg(QString::fromLatin1(program))
                                                     .arg(QCoreApplication::applicationPid()));
    Generate(scratch->Url(), n, password);
    return scratch;
}

QString MillionInstallments(const QString& password) {
    const QString path =
        QDir(BinDir()).absoluteFilePath(QStringLiteral("../bench-data/million.db"));
    const QString url = QStringLiteral("sqlite:") + path;
    // Only the file's presence is checked, so after a change to what pag-db generates it must be
    // deleted by hand to be made anew.
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!RunGenerate(url, 1000000, password)) {
            QFile::remove(path);  // a half-made file would pass for a whole one next time
            Die(QStringLiteral("pag-db generate falhou"));
        }
    }
    {
        QSqlDatabase db = OpenDatabase(url, QStringLiteral("bench-million"));
        ExecSql(db,
                QStringLiteral("UPDATE OPERADOR SET DSSENHAHASH = ?, IDATIVO = 'S' WHERE "
                               "CDOPERADOR = 'DEMO'"),
                {HashPassword(password)});
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-million"));
    return url;
}

TOpenInstallments WriteDemoWithOpenInstallments(const QString& url, const QString& password,
                                                const QList<std::pair<QString, QString>>& keys) {
    const QString filial = QString::fromLatin1(Demo::kOpen100.CDFILIAL);
    const QString lancto = QString::fromLatin1(Demo::kOpen100.NRLANCTONF);
    const QString company = QString::fromLatin1(Demo::kCompany);
    TOpenInstallments out;
    {
        QSqlDatabase db = OpenDatabase(url, QStringLiteral("bench-make"));
        ApplyMigrations(db);
        WriteDemoData(db, password);
        {
            // The block ends the query, and with it its open statement, before the transaction
            // starts and the connection closes.
            QSqlQuery cc = ExecSql(
                db,
                QStringLiteral("SELECT CDFIRATCTPAG, CDCENTCUST FROM RATCTPAGAR WHERE CDFILIAL = ? "
                               "AND NRLANCTONF = ? AND NRSEQVENPAG = ? AND NRPARCELAPAG = ?"),
                {filial, lancto, QString::fromLatin1(Demo::kOpen100.NRSEQVENPAG),
                 QString::fromLatin1(Demo::kOpen100.NRPARCELAPAG)});
            if (!cc.next())
                Die(QStringLiteral("a conta de demonstração não tem rateio por centro de custo"));
            out.branch = cc.value(0).toString();
            out.costCentre = cc.value(1).toString();
        }
        // One transaction for all the keys, so that SQLite does not flush to disk for each insert.
        db.transaction();
        // Each key gets two rows, the installment and its cost-centre line, both of 100, so the
        // line carries the whole installment.
        for (const auto& [seq, parcela] : keys) {
            const QVariantList k{filial, lancto, seq, parcela};
            ExecSql(db,
                    QStringLiteral("INSERT INTO VENCPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                                   "NRPARCELAPAG, CDEMPRESA, DTATUAVENPAG, VRORIGPAG, VRATUAPAG, "
                                   "IDSTATPAG) VALUES (?, ?, ?, ?, ?, ?, 100, 100, 'A')"),
                    k + QVariantList{company, QDate::currentDate()});
            ExecSql(
                db,
                QStringLiteral("INSERT INTO RATCTPAGAR (CDFILIAL, NRLANCTONF, NRSEQVENPAG, "
                               "NRPARCELAPAG, CDFIRATCTPAG, CDCENTCUST, VRPERATEIO, "
                               "VRRATCCCTPAG, CDEMPRESA) VALUES (?, ?, ?, ?, ?, ?, 100, 100, ?)"),
                k + QVariantList{out.branch, out.costCentre, company});
        }
        db.commit();
        // Gives the planner statistics on the new rows at once, instead of whenever autovacuum
        // reaches the tables.
        if (DialectOf(db) == TDbDialect::PostgreSQL) ExecSql(db, QStringLiteral("ANALYZE"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-make"));
    return out;
}

QCborMap OneLineDelta(const QCborArray& row, bool insert) {
    // The fields stand in the order of the row's values, six strings and then the amount; a change
    // to one needs the same change in the other.
    QCborArray fields;
    for (const char* f :
         {"CDFILIAL", "NRLANCTONF", "NRSEQVENPAG", "NRPARCELAPAG", "CDFIRATCTPAG", "CDCLIENTE"})
        fields.append(QCborArray{QString::fromLatin1(f), QStringLiteral("string"), 20});
    fields.append(QCborArray{QStringLiteral("VRRATCCCTPAG"), QStringLiteral("float"), 0});
    const QCborValue null(QCborValue::Null);
    QCborMap m;
    m.insert(QStringLiteral("fields"), fields);
    // A change is its kind, the row before and the row after: an insert has no row before, a
    // delete none after.
    m.insert(QStringLiteral("changes"),
             QCborArray{insert ? QCborArray{QStringLiteral("insert"), null, row}
                               : QCborArray{QStringLiteral("delete"), row, null}});
    return m;
}

QVariantList ContaPagarArgs(const TContaPagarCriteria& c) {
    // A date that is not set travels as 0.0.
    auto day = [](const QDate& d) { return d.isValid() ? DateToSerial(d) : 0.0; };
    // Each key is marked at both ends: 01 and 02 become "_01_,_02_". An empty list gives an empty
    // string.
    auto list = [](const QStringList& keys) {
        QStringList out;
        for (const QString& k : keys) out << u'_' + k + u'_';
        return out.join(u',');
    };
    using namespace ContaPagarArg;
    // Made at full size and filled by index, so the order of the assignments does not matter, but
    // an argument left out here would go as an invalid QVariant.
    QVariantList a(Count);
    a[Company] = c.company;
    a[Suppliers] = list(c.suppliers);
    a[DocIni] = c.docIni;
    a[DocFin] = c.docFin;
    a[EmissionIni] = day(c.emissionIni);
    a[EmissionFin] = day(c.emissionFin);
    a[EntryIni] = day(c.entryIni);
    a[EntryFin] = day(c.entryFin);
    a[OriginBranches] = list(c.originBranches);
    a[PostingBranches] = list(c.postingBranches);
    a[DocValueIni] = c.docValueIni;
    a[DocValueFin] = c.docValueFin;
    a[Kind] = c.kind;
    a[DueIni] = day(c.dueIni);
    a[DueFin] = day(c.dueFin);
    a[PayStatus] = c.payStatus;
    a[AccountTypes] = list(c.accountTypes);
    a[OrigValueIni] = c.origValueIni;
    a[OrigValueFin] = c.origValueFin;
    a[NetValueIni] = c.netValueIni;
    a[NetValueFin] = c.netValueFin;
    a[Release] = c.release;
    a[Operators] = list(c.operators);
    return a;
}

void DeclarePayables(TClientDataSet& cds) {
    // Taken from the server's own field list, so a column added there appears here too.
    for (const TPacketField& f : ContaPagarFields()) cds.AddField(f.name, f.type, f.size);
    cds.AddField(QStringLiteral("IDCONTA"), TFieldType::String, 75).FieldKind =
        TFieldKind::Calculated;
    cds.AddField(QStringLiteral("VRAJUSTE"), TFieldType::Float).FieldKind = TFieldKind::Calculated;
}

namespace {
// Loads the parts as they come, the first keeping the rows there before.
struct TPartLoader : TCallWatch {
    // Both pointers are borrowed and must be set before the call and stay valid until it returns.
    TClientDataSet* cds = nullptr;
    const QElapsedTimer* since = nullptr;
    // Stays -1 until a part arrives; CallInParts reads it afterwards to tell whether the rows came
    // in parts.
    qint64 firstNs = -1;
    void Progress(qint64, qint64) override {}
    bool WantsParts() const override { return true; }
    void Part(QVariant packet) override {
        if (firstNs < 0) {
            cds->SetDataKeepingRows(std::move(packet));
            // Read after the rows are loaded, so the time includes opening them in the data set.
            firstNs = since->nsecsElapsed();
        } else {
            cds->AppendData(packet);
        }
    }
};
}  // namespace

qsizetype CallInParts(TNetConnection& conn, const QVariantList& args, TClientDataSet& cds,
                      const QElapsedTimer& since, qint64* firstNs, QString* error) {
    TPartLoader loader;
    loader.cds = &cds;
    loader.since = &since;
    QVariantList params = args;
    QVariantList answer =
        conn.AppServer().CallWatched(QStringLiteral("GetContaPagar"), params, loader).toList();
    // The earlier rows were set aside only if a first part came; without one the data set was not
    // touched and there is nothing to restore.
    if (answer.value(0).toInt() != 0) {
        if (loader.firstNs >= 0) cds.RestoreKept();
        *error = answer.value(1).toString();
        return -1;
    }
    QVariant packet = answer.value(2);
    // QVariant shares its data, so the list would otherwise hold a second reference to the packet
    // while it is loaded.
    answer.clear();
    // After parts, the answer carries just the last rows. The kept rows are dropped only now,
    // since a failed call would have needed them back.
    if (loader.firstNs >= 0) {
        cds.AppendData(packet);
        cds.DropKept();
    } else {
        cds.SetData(std::move(packet));
        loader.firstNs = since.nsecsElapsed();
    }
    if (firstNs) *firstNs = loader.firstNs;
    return cds.RecordCount();
}

void TRatioReporter::ReportRuns(const std::vector<Run>& runs) {
    // Aggregates such as mean and median are skipped. The accumulated time is in seconds: 2.0 over
    // 50 iterations is kept as 0.04. With repetitions under one name the last one stays.
    for (const Run& r : runs)
        if (r.run_type == Run::RT_Iteration && r.iterations > 0)
            seconds_[r.benchmark_name()] =
                r.real_accumulated_time / static_cast<double>(r.iterations);
    // The base class still prints the usual console table.
    ConsoleReporter::ReportRuns(runs);
}

double TRatioReporter::Seconds(const std::string& name) const {
    // The slash keeps "Load" from matching "LoadAll" while "Load/real_time" still matches. Of
    // several matches the first in name order wins. The result can be 0, so test it before
    // dividing by it.
    for (const auto& [run, secs] : seconds_)
        if (run == name || run.rfind(name + '/', 0) == 0) return secs;
    return 0.0;
}

int RunBenchProgram(int argc, char** argv, const TBenchProgram& program) {
    // Comes first because Die and BinDir ask it for the program's name and folder.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Called without a test, like `report` and `tearDown`, so these must be set: an empty
    // std::function throws. `setUpPostgres` is needed only when the URL is given.
    program.setUpSqlite();
    const QString pg = qEnvironmentVariable("PAG_BENCH_PG_URL");
    if (!pg.isEmpty()) program.setUpPostgres(pg);
    // Runs registered here can depend on which engines the set-up made.
    if (program.registerRuns) program.registerRuns();
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    program.report(reporter);
    program.tearDown();
    benchmark::Shutdown();
    return 0;
}
