// SIGTERM just as clients leave: the sessions ending then and the drain meet in the server's
// main thread, run after run, and every run must end with status 0 within the drain time.
#include <QCborArray>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "ServerTestUtil.h"

namespace {

class StopRace : public EngineServerTest {};

constexpr int kDrainSec = 10;

}  // namespace

// Four clients log in, make one call each and close; 0 to 3 ms later the server gets its
// SIGTERM. PAG_STOP_RACE_RUNS sets the number of runs (30 by default).
TEST_P(StopRace, SigtermAsClientsCloseAlwaysDrainsAndExitsZero) {
    const int runs = std::max(1, qEnvironmentVariableIntValue("PAG_STOP_RACE_RUNS") > 0
                                     ? qEnvironmentVariableIntValue("PAG_STOP_RACE_RUNS")
                                     : 30);
    QRandomGenerator rng(20210);
    int clean = 0;
    qint64 worstMs = 0, totalMs = 0;
    for (int run = 0; run < runs; ++run) {
        Start({QStringLiteral("--drain-timeout"), QString::number(kDrainSec)});
        {
            std::vector<std::unique_ptr<RawClient>> clients;
            for (int i = 0; i < 4; ++i) {
                clients.push_back(std::make_unique<RawClient>(*server));
                ASSERT_TRUE(clients.back()->Connected()) << "execução " << run;
                clients.back()->Send(
                    1, QStringLiteral("Login"),
                    QCborArray{kServerName, QStringLiteral("OP1"), kFixturePassword});
            }
            for (auto& c : clients) ASSERT_EQ(Status(c->Next()), 0) << "execução " << run;
            for (auto& c : clients)
                c->Send(2, QStringLiteral("GetCliente"), QCborArray{QStringLiteral("K1")});
            for (auto& c : clients) ASSERT_EQ(Status(c->Next()), 0) << "execução " << run;
        }  // the four close here
        QThread::usleep(rng.bounded(3001));
        QElapsedTimer stopping;
        stopping.start();
        const int code = server->Stop((kDrainSec + 20) * 1000);  // SIGTERM, then the wait
        const qint64 ms = stopping.elapsed();
        worstMs = std::max(worstMs, ms);
        totalMs += ms;
        if (code == 0 && ms < kDrainSec * 1000) {
            ++clean;
        } else {
            ADD_FAILURE() << "execução " << run << ": saída " << code << " em " << ms << " ms\n"
                          << server->Log().toStdString();
        }
        server.reset();  // reports a sanitizer's finding in the log
        if (HasFatalFailure()) return;
    }
    std::printf(
        "[ figures  ] %s: %d de %d paradas com saída 0; espera média %.1f ms, pior %lld "
        "ms (limite %d s)\n",
        db->engine() == Engine::SQLite ? "SQLite" : "PostgreSQL", clean, runs,
        static_cast<double>(totalMs) / runs, static_cast<long long>(worstMs), kDrainSec);
    EXPECT_EQ(clean, runs);
}

PAG_INSTANTIATE_ENGINES(StopRace);
