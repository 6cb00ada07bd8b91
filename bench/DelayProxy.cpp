/*
 * Accepts connections on a loopback port, opens one to the upstream server for each, and runs a
 * pump in each direction between the two sockets. A pump's reader thread queues chunks with their
 * due times and its writer thread waits for those times, so a waiting chunk does not hold up
 * reading. The acceptor adds sockets and pumps under mutex_; the destructor stops the acceptor,
 * then the pumps, and closes the sockets last.
 */
#include "DelayProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QUrl>
#include <condition_variable>
#include <deque>
#include <string>

#include "BenchSupport.h"

namespace {

using TClock = std::chrono::steady_clock;

// Nagle's algorithm can hold a small write back until earlier data is acknowledged, which would
// add to the set delay.
void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// One direction of a connection: a reader that stamps each chunk with the time it is due, a
// writer that sends it then.
struct TDelayProxy::TPump {
    int from, to;
    std::chrono::microseconds delay;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::pair<TClock::time_point, std::string>> chunks;
    bool eof = false;
    std::thread reader, writer;

    TPump(int f, int t, std::chrono::microseconds d) : from(f), to(t), delay(d) {
        reader = std::thread([this] { Read(); });
        writer = std::thread([this] { Write(); });
    }
    ~TPump() {
        reader.join();
        writer.join();
    }
    void Read() {
        std::string buf(64 * 1024, '\0');
        while (true) {
            const ssize_t n = ::read(from, buf.data(), buf.size());
            const std::lock_guard lock(mutex);
            if (n <= 0) {
                eof = true;
                ready.notify_one();
                return;
            }
            // With a delay of 500 us, chunks read at 0 and 100 us are due at 500 and 600, so the
            // second follows the first by 100 us, not 500.
            chunks.emplace_back(TClock::now() + delay, buf.substr(0, static_cast<size_t>(n)));
            ready.notify_one();
        }
    }
    void Write() {
        while (true) {
            std::pair<TClock::time_point, std::string> chunk;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [this] { return eof || !chunks.empty(); });
                // Empty here means eof: chunks queued before the end are still sent, each at its
                // time.
                if (chunks.empty()) break;
                chunk = std::move(chunks.front());
                chunks.pop_front();
            }
            std::this_thread::sleep_until(chunk.first);
            size_t sent = 0;
            // send() may take part of a chunk, so the rest is offered again; MSG_NOSIGNAL makes a
            // closed peer an error instead of a SIGPIPE.
            while (sent < chunk.second.size()) {
                const ssize_t n = ::send(to, chunk.second.data() + sent, chunk.second.size() - sent,
                                         MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            if (sent < chunk.second.size()) break;
        }
        ::shutdown(to, SHUT_WR);
    }
};

TDelayProxy::TDelayProxy(const QString& host, int port, std::chrono::microseconds oneWay)
    : host_(host.toStdString()), upstream_(port), delay_(oneWay) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one and getsockname() reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 64) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        Die(QStringLiteral("o repetidor com atraso não escuta"));
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

void TDelayProxy::Accept() {
    while (!stop_) {
        const int client = ::accept(listen_, nullptr, nullptr);
        if (client < 0) break;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(upstream_));
        inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            if (server >= 0) ::close(server);
            continue;
        }
        NoDelay(client);
        NoDelay(server);
        const std::lock_guard lock(mutex_);
        sockets_.push_back(client);
        sockets_.push_back(server);
        pumps_.push_back(std::make_unique<TPump>(client, server, delay_));
        pumps_.push_back(std::make_unique<TPump>(server, client, delay_));
    }
}

TDelayProxy::~TDelayProxy() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    acceptor_.join();
    ::close(listen_);
    const std::lock_guard lock(mutex_);
    for (const int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    // The shutdowns above end any blocked read(), without which the joins in ~TPump could wait
    // forever. Closing comes after, since a closed descriptor's number may be reused while a
    // thread still holds it.
    pumps_.clear();
    for (const int fd : sockets_) ::close(fd);
}

QString WithPort(const QString& url, int port) {
    QUrl u(url);
    u.setPort(port);
    return u.toString();
}
