// A TCP relay on loopback that holds every byte for a fixed time each way, and may pass the
// answers (what comes back from the far end) no faster than a given pace: a network's latency
// between the server and its database without changing the machine's own (tc netem would delay
// every program on the loopback), or a slow link that keeps a long list coming for seconds on
// any machine. Bytes keep their order; the delay does not grow with the load.
#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TRelay {
  public:
    // Relays connections made to Port() to host:port, each byte `oneWay` later in each
    // direction (a round trip twice that); with `answersPerSecond`, the far end's bytes at most
    // that many a second. Port() is 0 when it cannot listen.
    TRelay(const QString& host, int port, std::chrono::microseconds oneWay,
           qint64 answersPerSecond = 0);
    ~TRelay();
    TRelay(const TRelay&) = delete;
    TRelay& operator=(const TRelay&) = delete;
    int Port() const { return port_; }

  private:
    struct TPump;
    void Accept();

    std::string host_;
    int upstream_ = 0, port_ = 0, listen_ = -1;
    std::chrono::microseconds delay_;
    qint64 pace_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::unique_ptr<TPump>> pumps_;
    std::vector<int> sockets_;
    std::thread acceptor_;
};

// The URL with its port set to `port` (postgresql://user@host:port/db).
QString WithPort(const QString& url, int port);
