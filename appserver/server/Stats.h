// Counters of a running server for the administrator's status: uptime, sessions, and per
// method the calls, the failed ones and the times (p50, p99) since start. Thread-safe.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <array>
#include <atomic>

struct TMethodStats {
    QString method;
    qint64 calls = 0;
    qint64 errors = 0;  // answered with a status other than 0, or a protocol fault
    double p50Ms = 0;
    double p99Ms = 0;
};

class TServerStats {
  public:
    TServerStats() { started_.start(); }
    void Record(const QString& method, double ms, bool failed);
    void SessionOpened() { ++sessions_; }
    void SessionClosed() { --sessions_; }
    int Sessions() const { return sessions_.load(); }
    // Requests recorded since start, to tell an idle server.
    qint64 Requests() const { return requests_.load(std::memory_order_relaxed); }
    qint64 UptimeMs() const { return started_.elapsed(); }
    QList<TMethodStats> Snapshot() const;  // by method name

    // Times fall in buckets 5 % wide, so a percentile is the bucket's upper bound: within 5 %
    // of the true value, whatever the number of calls.
    static constexpr int kBuckets = 480;  // 1 µs up to more than an hour
    static int BucketOf(double ms);
    static double UpperBoundMs(int bucket);

  private:
    struct Entry {
        qint64 calls = 0, errors = 0;
        std::array<qint64, kBuckets> counts{};
    };
    static double Percentile(const Entry& e, double q);

    QElapsedTimer started_;
    std::atomic<int> sessions_{0};
    std::atomic<qint64> requests_{0};
    mutable QMutex mutex_;
    QMap<QString, Entry> methods_;
};
