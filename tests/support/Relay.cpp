/*
 * Listens on a loopback port and, for each client accepted, connects to the upstream host and
 * joins the two sockets with a pair of pumps, one per direction. In a pump the reader thread
 * queues chunks stamped with their due time, and the writer thread sleeps until then and sends
 * them. End of input travels on as a half-close once the queue is drained. The destructor ends the
 * acceptor first, then the pumps, and closes the sockets last.
 */
#include "support/Relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QUrl>
#include <condition_variable>
#include <deque>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

// Turns off Nagle's algorithm, which could hold small segments back and add to the delay asked
// for.
void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// One direction of a connection: a reader that stamps each chunk with the time it is due, a
// writer that sends it then.
struct TRelay::TPump {
    int from, to;
    std::chrono::microseconds delay;
    qint64 pace;  // bytes a second, 0: any
    std::mutex mutex;
    std::condition_variable ready;
    // Guarded by mutex, as is eof. Only the reader appends, with a constant delay, so the front
    // chunk is the next one due.
    std::deque<std::pair<TClock::time_point, std::string>> chunks;
    bool eof = false;
    std::thread reader, writer;

    TPump(int f, int t, std::chrono::microseconds d, qint64 p) : from(f), to(t), delay(d), pace(p) {
        reader = std::thread([this] { Read(); });
        writer = std::thread([this] { Write(); });
    }
    // Only joins: the owner must shut the sockets down first, or this waits until both ends finish
    // by themselves.
    ~TPump() {
        reader.join();
        writer.join();
    }
    void Read() {
        std::string buf(64 * 1024, '\0');
        while (true) {
            const ssize_t n = ::read(from, buf.data(), buf.size());
            const std::lock_guard lock(mutex);
            // A read error ends the stream just as a normal close does.
            if (n <= 0) {
                eof = true;
                ready.notify_one();
                return;
            }
            // Due time counts from arrival, so chunks waiting together do not add their delays up.
            chunks.emplace_back(TClock::now() + delay, buf.substr(0, static_cast<size_t>(n)));
            ready.notify_one();
        }
    }
    void Write() {
        const TClock::time_point start = TClock::now();
        qint64 passed = 0;
        while (true) {
            std::pair<TClock::time_point, std::string> chunk;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [this] { return eof || !chunks.empty(); });
                // Empty after the wait means eof with nothing left; chunks queued before the end
                // are still sent.
                if (chunks.empty()) break;
                chunk = std::move(chunks.front());
                chunks.pop_front();
            }
            // Sleeps without the lock, so the reader can go on stamping chunks as they arrive.
            std::this_thread::sleep_until(chunk.first);
            size_t sent = 0;
            while (sent < chunk.second.size()) {
                // send may take only part of the chunk, hence the loop. MSG_NOSIGNAL turns a
                // closed peer into an error return instead of a SIGPIPE that would end the test
                // program.
                const ssize_t n = ::send(to, chunk.second.data() + sent, chunk.second.size() - sent,
                                         MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            if (sent < chunk.second.size()) break;
            passed += static_cast<qint64>(sent);
            // With pace 1000 and 500 bytes passed, the next chunk waits until 500 ms after start.
            if (pace > 0)
                std::this_thread::sleep_until(start +
                                              std::chrono::microseconds(passed * 1000000 / pace));
        }
        ::shutdown(to, SHUT_WR);
    }
};

TRelay::TRelay(const QString& host, int port, std::chrono::microseconds oneWay,
               qint64 answersPerSecond)
    : host_(host.toStdString()), upstream_(port), delay_(oneWay), pace_(answersPerSecond) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in `a` is zero, so the system picks a free one and getsockname reads it back.
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 64) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (listen_ >= 0) ::close(listen_);
        // The destructor takes -1 to mean that no acceptor thread was started.
        listen_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

void TRelay::Accept() {
    while (!stop_) {
        const int client = ::accept(listen_, nullptr, nullptr);
        if (client < 0) break;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(upstream_));
        // inet_pton reads a numeric IPv4 address and resolves no names.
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
        // The client's bytes are only delayed; pace_ applies to the answers alone.
        pumps_.push_back(std::make_unique<TPump>(client, server, delay_, 0));
        pumps_.push_back(std::make_unique<TPump>(server, client, delay_, pace_));
    }
}

TRelay::~TRelay() {
    stop_ = true;
    // The shutdown wakes the blocked accept. Joining here means no pump or socket is added while
    // the lists are taken down.
    if (listen_ >= 0) {
        ::shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        ::close(listen_);
    }
    const std::lock_guard lock(mutex_);
    // Shutting down wakes threads blocked on the sockets, and clearing the pumps joins them. The
    // descriptors are closed only afterwards, since a freed number could be reused while a thread
    // still held it.
    for (const int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    pumps_.clear();
    for (const int fd : sockets_) ::close(fd);
}

QString WithPort(const QString& url, int port) {
    QUrl u(url);
    u.setPort(port);
    return u.toString();
}
