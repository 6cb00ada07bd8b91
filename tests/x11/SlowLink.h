// A relay on loopback that passes a server's answers to the client at a fixed pace (the
// client's requests at once): a long list then takes seconds to come on any machine, so that
// what a clerk does while it comes is done while it comes.
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TSlowLink {
  public:
    // Relays connections made to Address() to the server at `server` ("host:port").
    TSlowLink(const QString& server, qint64 bytesPerSecond);
    ~TSlowLink();
    TSlowLink(const TSlowLink&) = delete;
    TSlowLink& operator=(const TSlowLink&) = delete;
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    bool Listening() const { return listen_ >= 0 && port_ > 0; }

  private:
    void Accept();

    std::string host_;
    int upstream_ = 0, port_ = 0, listen_ = -1;
    qint64 rate_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};
