// A TCP relay on loopback that holds every byte for a fixed time each way: a network's latency
// between the server and its database without changing the machine's own (tc netem would delay
// every program on the loopback). Bytes keep their order; the delay does not grow with the load.
#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TDelayProxy {
  public:
    // Relays connections made to Port() to host:port, each byte `oneWay` later in each
    // direction (a round trip twice that). Dies when it cannot listen.
    TDelayProxy(const QString& host, int port, std::chrono::microseconds oneWay);
    ~TDelayProxy();
    TDelayProxy(const TDelayProxy&) = delete;
    TDelayProxy& operator=(const TDelayProxy&) = delete;
    int Port() const { return port_; }

  private:
    struct TPump;
    void Accept();

    std::string host_;
    int upstream_ = 0, port_ = 0, listen_ = -1;
    std::chrono::microseconds delay_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::unique_ptr<TPump>> pumps_;
    std::vector<int> sockets_;
    std::thread acceptor_;
};

// The URL with its port set to `port` (postgresql://user@host:port/db).
QString WithPort(const QString& url, int port);
