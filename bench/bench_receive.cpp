// The client receiving a long answer: a call through TNetConnection whose answer carries 128 MiB,
// against a plain loopback socket reading the same frame's bytes with recv() into a buffer made
// beforehand, both from a sender thread in this process writing with send(). The run ends with
// both rates (the best and the median of the calls) and their ratio. The payload is a packet of
// one cell, a byte string, so that the figure is the transfer and the frame reader, not the check
// of a packet's texts (bench_packet measures that).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCborValue>
#include <QCoreApplication>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "core/Context.h"
#include "core/DataPacket.h"
#include "core/Net.h"
#include "core/Wire.h"

namespace {

constexpr qsizetype kPayload = 128LL * 1024 * 1024;

// A loopback listener on a free port.
int Listen(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0)
        Die(QStringLiteral("loopback indisponível"));
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

bool SendAll(int fd, const char* p, qsizetype n) {
    while (n > 0) {
        const ssize_t k = ::send(fd, p, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= k;
    }
    return true;
}

bool RecvAll(int fd, char* p, qsizetype n) {
    while (n > 0) {
        const ssize_t k = ::recv(fd, p, static_cast<size_t>(n), 0);
        if (k <= 0) return false;
        p += k;
        n -= k;
    }
    return true;
}

// The answer's frame for request `id` (below 24, one byte in the frame's head): a data packet
// of one row whose one cell is the payload, which the client keeps as the frame's bytes as it
// keeps any packet.
QByteArray& BigFrame() {
    static QByteArray frame = [] {
        QCborMap packet;
        packet.insert(QStringLiteral("fields"),
                      QCborArray{QCborArray{QStringLiteral("B"), QStringLiteral("string"), 0}});
        packet.insert(QStringLiteral("rows"), QCborArray{QCborArray{QByteArray(kPayload, 'x')}});
        return wire::EncodeResultFrame(QCborValue(2), 0, QString(), QCborValue(packet).toCbor(),
                                       nullptr);
    }();
    return frame;
}
void SetFrameId(QByteArray& frame, qint64 id) {
    // 4 length bytes, the map's head, the key "id" (3 bytes), then the id's head
    frame[8] = static_cast<char>(id);
}

// A server of one connection: answers Login, then every other request with the big frame.
class TFakeServer {
  public:
    TFakeServer() {
        listener_ = Listen(&port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TFakeServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int Port() const { return port_; }

  private:
    void Serve() {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        while (true) {
            char head[4];
            if (!RecvAll(fd, head, 4)) break;
            QByteArray body(qFromBigEndian<quint32>(head), Qt::Uninitialized);
            if (!RecvAll(fd, body.data(), body.size())) break;
            QCborValue req;
            if (!wire::DecodeItem(body, {}, &req, nullptr)) break;
            const qint64 id = req.toMap().value(QStringLiteral("id")).toInteger();
            if (req.toMap().value(QStringLiteral("method")).toString() == u"Login") {
                const QByteArray ok = wire::EncodeFrame(
                    wire::MakeResult(QCborValue(id), 0, QString(), QCborValue(QCborValue::Null)));
                if (!SendAll(fd, ok.constData(), ok.size())) break;
                continue;
            }
            QByteArray& frame = BigFrame();
            SetFrameId(frame, id);
            if (!SendAll(fd, frame.constData(), frame.size())) break;
        }
        ::close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

double g_ours = 0, g_plain = 0;  // bytes per second, the best call
double g_oursMedian = 0, g_plainMedian = 0;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_ReceiveThroughConnection(benchmark::State& state) {
    TFakeServer server;
    HostContext().operator_ = QStringLiteral("DEMO");
    HostContext().password = QStringLiteral("x");
    TNetConnection conn;
    conn.ServerName = QStringLiteral("PAG20000.rdmControlaCentCust");
    conn.Host = QStringLiteral("127.0.0.1");
    conn.Port = server.Port();
    conn.TimeoutMs = 600000;
    conn.SetConnected(true);
    const double bytes = static_cast<double>(BigFrame().size());
    double best = 0;
    std::vector<double> rates;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const QVariant r = conn.AppServer().Call(QStringLiteral("Receber"), QVariantList{});
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const QVariant data = r.toList().value(2);
        if (!data.canConvert<TPacketBytes>() ||
            data.value<TPacketBytes>().Cbor().size() < kPayload) {
            state.SkipWithError("resposta incompleta");
            return;
        }
        best = std::max(best, bytes / s);
        rates.push_back(bytes / s);
    }
    g_ours = best;
    g_oursMedian = Median(rates);
    state.counters["GB/s"] = best / 1e9;
}
BENCHMARK(BM_ReceiveThroughConnection)->Iterations(12)->Unit(benchmark::kMillisecond);

// The limit: the same bytes over a plain loopback socket, recv() into one buffer.
void BM_ReceivePlainSocket(benchmark::State& state) {
    int port = 0;
    const int listener = Listen(&port);
    const QByteArray& frame = BigFrame();
    std::atomic<int> rounds{0};
    std::thread sender([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        char go;
        while (::recv(fd, &go, 1, 0) == 1)
            if (!SendAll(fd, frame.constData(), frame.size())) break;
        ::close(fd);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        Die(QStringLiteral("loopback indisponível"));
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    QByteArray into(frame.size(), Qt::Uninitialized);
    const double bytes = static_cast<double>(frame.size());
    double best = 0;
    std::vector<double> rates;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const char go = 1;
        if (::send(fd, &go, 1, MSG_NOSIGNAL) != 1 || !RecvAll(fd, into.data(), into.size())) {
            state.SkipWithError("loopback interrompido");
            break;
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::max(best, bytes / s);
        rates.push_back(bytes / s);
        ++rounds;
    }
    ::close(fd);
    sender.join();
    ::close(listener);
    g_plain = best;
    g_plainMedian = Median(rates);
    state.counters["GB/s"] = best / 1e9;
}
BENCHMARK(BM_ReceivePlainSocket)->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_ours > 0 && g_plain > 0)
        std::printf(
            "receiving an answer of %.0f MB, best of the runs: TNetConnection %.2f GB/s, plain "
            "loopback socket %.2f GB/s, ratio %.2f (goal: at least 2 GB/s); median: %.2f / %.2f "
            "GB/s\n",
            static_cast<double>(BigFrame().size()) / 1e6, g_ours / 1e9, g_plain / 1e9,
            g_ours / g_plain, g_oursMedian / 1e9, g_plainMedian / 1e9);
    benchmark::Shutdown();
    return 0;
}
