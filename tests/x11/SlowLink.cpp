/*
 * Accepts loopback connections, opens one to the server for each, and runs two threads per pair,
 * one for each direction, pacing only the server's answers. The accept thread adds sockets and
 * threads to shared lists. The destructor ends that thread first, so the lists stop growing, then
 * shuts the sockets down to wake the pumps, joins them and closes the sockets last.
 */
#include "SlowLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Copies `from` to `to` until either ends; with a rate, no faster than it.
void Pump(int from, int to, qint64 rate) {
    std::string buf(16 * 1024, '\0');
    const TClock::time_point start = TClock::now();
    qint64 passed = 0;
    while (true) {
        const ssize_t n = ::read(from, buf.data(), buf.size());
        if (n <= 0) break;
        size_t sent = 0;
        // send() may take only part of the block. MSG_NOSIGNAL turns a closed peer into an error
        // return instead of a SIGPIPE that would end the process.
        while (sent < static_cast<size_t>(n)) {
            const ssize_t w =
                ::send(to, buf.data() + sent, static_cast<size_t>(n) - sent, MSG_NOSIGNAL);
            if (w <= 0) {
                ::shutdown(from, SHUT_RDWR);
                return;
            }
            sent += static_cast<size_t>(w);
        }
        passed += n;
        // The deadline follows from the total passed, so delays don't add up: 16384 bytes at 65536
        // a second are due 250 ms after the start.
        if (rate > 0)
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(passed * 1000000 / rate));
    }
    ::shutdown(to, SHUT_WR);
}

}  // namespace

TSlowLink::TSlowLink(const QString& server, qint64 bytesPerSecond) : rate_(bytesPerSecond) {
    // The host must be a numeric IPv4 address, as inet_pton resolves no names.
    host_ = server.section(u':', 0, 0).toStdString();
    upstream_ = server.section(u':', 1).toInt();
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // No thread has started yet; -1 makes Listening() false and the destructor skip the join.
        if (listen_ >= 0) ::close(listen_);
        listen_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

void TSlowLink::Accept() {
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
        pumps_.emplace_back([client, server] { Pump(client, server, 0); });
        pumps_.emplace_back([client, server, rate = rate_] { Pump(server, client, rate); });
    }
}

TSlowLink::~TSlowLink() {
    stop_ = true;
    if (listen_ >= 0) {
        ::shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        ::close(listen_);
    }
    const std::lock_guard lock(mutex_);
    for (const int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    for (std::thread& t : pumps_) t.join();
    // Closing before the joins could let a descriptor number be reused while a pump still reads
    // it.
    for (const int fd : sockets_) ::close(fd);
}
