// The server's memory across bursts of clients: what the sessions took comes back once the
// server is quiet, and one burst after another does not pile up. Prints the figures.
#include <QCborArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "ServerTestUtil.h"

namespace {

class Memory : public EngineTest {};

// A line of /proc/PID/status ("VmRSS", "RssAnon"...) in MiB (-1 when it cannot be read).
double StatusMiB(qint64 pid, const char* key = "VmRSS") {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').at(0).toDouble() / 1024;
    return -1;
}
double RssMiB(qint64 pid) {
    return StatusMiB(pid);
}

// The sanitizers bring allocators of their own, which neither keep arenas nor trim.
bool SanitizedServer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return !qEnvironmentVariableIsEmpty("PAG_TEST_BIN_DIR");  // the ThreadSanitizer run
}

constexpr int kClients = 32;
constexpr int kBursts = 4;
constexpr int kBurstMs = 3000;
// The server gives memory back after two quiet ticks of 5 s.
constexpr int kQuietMs = 12000;

}  // namespace

// 32 clients list the payables of a company of 20 000 generated installments for 3 s and
// close, four times; RSS before, after each burst and once the server has been quiet.
TEST_P(Memory, BurstsOfClientsGiveTheirMemoryBack) {
    TestDatabase db(GetParam());
    {
        QProcess gen;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAG_PASSWORD"), kFixturePassword);
        gen.setProcessEnvironment(env);
        gen.start(TestProgram(QStringLiteral("pag-db")),
                  {QStringLiteral("generate"), QStringLiteral("--database"), db.Url(),
                   QStringLiteral("--installments"), QStringLiteral("20000")});
        ASSERT_TRUE(gen.waitForFinished(300000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
    }
    ServerProcess server(db.Url(),
                         {QStringLiteral("--max-connections"), QStringLiteral("64"),
                          QStringLiteral("--set"), QStringLiteral("max_pending_logins=64"),
                          QStringLiteral("--set"), QStringLiteral("max_pending_per_address=64")});
    ASSERT_TRUE(server.Started()) << server.Error().toStdString();
    {
        // an operator who has worked from this address before: the first logins from an
        // address the operator never used are spaced out, as strangers' are
        RawClient first(server);
        ASSERT_EQ(Status(first.Login(QStringLiteral("DEMO"))), 0);
    }
    QThread::msleep(500);
    const double before = RssMiB(server.Pid());
    QList<double> bursts;
    qint64 calls = 0;
    const QCborArray criteria = QCborArray::fromVariantList(OpenCriteria(QStringLiteral("01")));
    for (int b = 0; b < kBursts; ++b) {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<RawClient>(server));
            clients.back()->Send(1, QStringLiteral("Login"),
                                 QCborArray{kServerName, QStringLiteral("DEMO"), kFixturePassword});
        }
        for (auto& c : clients) ASSERT_EQ(Status(c->Next(60000)), 0);
        QElapsedTimer t;
        t.start();
        for (qint64 id = 2; t.elapsed() < kBurstMs; ++id) {
            for (auto& c : clients) c->Send(id, QStringLiteral("GetContaPagar"), criteria);
            for (auto& c : clients) {
                const QCborMap a = c->Next(60000);
                ASSERT_EQ(Status(a), 0) << Message(a).toStdString();
                ++calls;
            }
        }
        clients.clear();
        QThread::msleep(300);
        bursts << RssMiB(server.Pid());
    }
    QThread::msleep(kQuietMs);
    const double quiet = RssMiB(server.Pid());
    const double quietAnon = StatusMiB(server.Pid(), "RssAnon");
    const double quietFile = StatusMiB(server.Pid(), "RssFile");
    QStringList shown;
    for (double r : bursts) shown << QString::number(r, 'f', 1);
    std::printf(
        "[ figures  ] %s: RSS antes %.1f MiB; após cada rajada de %d clientes (%lld "
        "chamadas ao todo) %s MiB; %d s depois %.1f MiB (%.2f× o de antes; anônima %.1f, "
        "de arquivos %.1f)\n",
        GetParam() == Engine::SQLite ? "SQLite" : "PostgreSQL", before, kClients,
        static_cast<long long>(calls), qPrintable(shown.join(QStringLiteral(" → "))),
        kQuietMs / 1000, quiet, quiet / before, quietAnon, quietFile);
    if (SanitizedServer()) return;
    EXPECT_LE(quiet, 2 * before) << "a memória das sessões não voltou ao sistema";
}

PAG_INSTANTIATE_ENGINES(Memory);
