// Pieces shared by the benchmarks that run against a real pag-appserver: the fatal error, a
// secret for the run, the server process and a logged-in connection, a database made on a
// PostgreSQL cluster for the run, the generated file of a million installments, the demo's
// open installments, the payables call and data set, and the reporter that keeps each
// run's time for the ratios printed at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/Net.h"
#include "core/Wire.h"
#include "server/ContaPagar.h"

class TClientDataSet;

// "<program>: why" on standard error, then exit status 1.
[[noreturn]] void Die(const QString& why);

// `bytes` random bytes as hexadecimal: a password or a request key of this run only.
QString RandomHex(int bytes);

// The folder of the programs (pag-appserver, pag-db): the benchmark's own.
QString BinDir();

// A pag-appserver on a free loopback port, its log discarded; stopped with the object.
// PAG_BENCH_SERVER names another build's program, to measure two servers side by side.
class TBenchServer {
  public:
    // Dies when the server does not start or announce its port within `readyMs`.
    TBenchServer(const QString& databaseUrl, const QStringList& extraArgs = {},
                 int readyMs = 60000);
    ~TBenchServer();
    TBenchServer(const TBenchServer&) = delete;
    TBenchServer& operator=(const TBenchServer&) = delete;
    int Port() const { return port_; }

  private:
    QProcess process_;
    int port_ = 0;
};

// A connection logged in as the demo operator with `password`; calls may take ten minutes.
std::unique_ptr<TNetConnection> ConnectDemo(const TBenchServer& server, const QString& password);

// A blocking client for one thread: frames on a socket, no event loop.
class TBlockingClient {
  public:
    // Dies when the server on this machine's `port` refuses the connection.
    explicit TBlockingClient(int port);
    // The answer's [status, message, data]; dies when none comes within two minutes.
    QCborArray Call(const QString& method, const QCborArray& params);
    // The demo operator's login; dies when it is refused.
    void LogIn(const QString& password);

  private:
    QTcpSocket sock_;
    wire::TFrameReader reader_;
    qint64 id_ = 0;
};

// A database made on the PostgreSQL cluster `clusterUrl` for the run, dropped with the object
// (after every connection to it has closed).
class TPgScratch {
  public:
    TPgScratch(const QString& clusterUrl, const QString& name);
    ~TPgScratch();
    TPgScratch(const TPgScratch&) = delete;
    TPgScratch& operator=(const TPgScratch&) = delete;
    QString Url() const { return url_; }
    QString ClusterUrl() const { return clusterUrl_; }

  private:
    QString clusterUrl_, name_, url_;
};

// Bytes of this process: resident now ("VmRSS") or at most since the last reset ("VmHWM");
// 0 where /proc does not tell.
double ProcessBytes(const char* key);
// Starts the peak ("VmHWM") again from the resident size now.
void ResetPeak();

// pag-db generate: `installments` installments of benchmark data, the operators with
// `password`.
void Generate(const QString& url, qint64 installments, const QString& password);

// A database `pag_bench_<program>_<pid>` made on the cluster for the run and generated with
// PAG_BENCH_PG_INSTALLMENTS installments (a million unless it says otherwise), the operators
// with `password`.
std::unique_ptr<TPgScratch> GeneratedPgScratch(const QString& clusterUrl, const char* program,
                                               const QString& password);

// The SQLite file of a million generated installments under <build>/bench-data/, made once
// when missing (about a minute). The file may be older than this run: DEMO gets `password`.
// Returns its URL.
QString MillionInstallments(const QString& password);

// Demo data (operators with `password`) and open installments of the demo's 100.00 payable
// with the given (NRSEQVENPAG, NRPARCELAPAG), each with one cost-centre line of 100.00 on the
// branch and cost centre of the payable's own line.
struct TOpenInstallments {
    QString branch, costCentre;  // CDFIRATCTPAG, CDCENTCUST of that line
};
TOpenInstallments WriteDemoWithOpenInstallments(const QString& url, const QString& password,
                                                const QList<std::pair<QString, QString>>& keys);

// A client-line delta of one change: `row` given (insert) or taken back (delete). The row is
// {CDFILIAL, NRLANCTONF, NRSEQVENPAG, NRPARCELAPAG, CDFIRATCTPAG, CDCLIENTE, VRRATCCCTPAG}.
QCborMap OneLineDelta(const QCborArray& row, bool insert);

// GetContaPagar's 23 arguments for the criteria, as the filter dialog sends them.
QVariantList ContaPagarArgs(const TContaPagarCriteria& c);

// The payables list's data set: the 64 data fields as the server declares them, plus the two
// calculated ones.
void DeclarePayables(TClientDataSet& cds);

// GetContaPagar asked in parts through `conn` and loaded into `cds` as the filter dialog loads
// it: the first part with SetDataKeepingRows, each next part and the answer's last rows
// appended. `firstNs`, when given, gets the time from `since` to the first rows open in the data
// set (the whole list's when it came in one piece). The rows loaded, or -1 with the answer's
// message in `error`.
qsizetype CallInParts(TNetConnection& conn, const QVariantList& args, TClientDataSet& cds,
                      const QElapsedTimer& since, qint64* firstNs, QString* error);

// Ends every engine of a program: its connection, then its server, then its in-process database
// connection (when the engine has one), then the database made for the run, so that nothing
// still holds a database when it is dropped.
template <class Engine>
void TearDownEngines(std::map<std::string, std::unique_ptr<Engine>>& engines) {
    for (auto& entry : engines) {
        Engine& e = *entry.second;
        e.conn.reset();
        e.server.reset();
        if constexpr (requires(Engine & x) { x.db; }) {
            e.db.close();
            e.db = QSqlDatabase();
            QSqlDatabase::removeDatabase(e.connection);
        }
        e.scratch.reset();
    }
    engines.clear();
}

// Registers `fn(state, args...)` as `name`, timed in milliseconds of wall-clock time, each
// run at least `minSeconds` long.
template <class Fn, class... Args>
benchmark::internal::Benchmark* RegisterWallClock(const std::string& name, double minSeconds,
                                                  Fn&& fn, Args&&... args) {
    return benchmark::RegisterBenchmark(name.c_str(), std::forward<Fn>(fn),
                                        std::forward<Args>(args)...)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(minSeconds);
}

class TRatioReporter;

// The parts of a benchmark program that differ; RunBenchProgram does the rest.
struct TBenchProgram {
    std::function<void()> setUpSqlite;
    // the PostgreSQL cluster's URL from PAG_BENCH_PG_URL; not called when it is unset
    std::function<void(const QString& clusterUrl)> setUpPostgres;
    std::function<void()> registerRuns;  // optional: runs registered after the set-up
    std::function<void(const TRatioReporter&)> report;
    std::function<void()> tearDown;
};

// A benchmark program's main: Qt's core application, the benchmark's options, the engines set
// up, the runs, the report of the ratios, the teardown.
int RunBenchProgram(int argc, char** argv, const TBenchProgram& program);

// Keeps each run's time per iteration for the ratios printed at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // The run named `name` or `name` followed by "/" and its options; 0 when there is none.
    double Seconds(const std::string& name) const;

  private:
    std::map<std::string, double> seconds_;
};
