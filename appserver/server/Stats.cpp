/*
 * Counts requests and keeps a histogram of times per method, from which a snapshot derives p50 and
 * p99 without storing single times.
 */
#include "server/Stats.h"

#include <cmath>

namespace {
constexpr double kGrowth = 1.05;
constexpr double kFirstMs = 0.001;
}  // namespace

int TServerStats::BucketOf(double ms) {
    // Written as a negation so that NaN also lands in bucket 0.
    if (!(ms > kFirstMs)) return 0;
    // 1 ms gives ln(1000) / ln(1.05) = 141.6, so bucket 142, whose upper bound is about 1.021 ms.
    const int b = static_cast<int>(std::ceil(std::log(ms / kFirstMs) / std::log(kGrowth)));
    return b >= kBuckets ? kBuckets - 1 : b;
}

double TServerStats::UpperBoundMs(int bucket) {
    return kFirstMs * std::pow(kGrowth, bucket);
}

void TServerStats::Record(const QString& method, double ms, bool failed) {
    requests_.fetch_add(1, std::memory_order_relaxed);
    QMutexLocker lock(&mutex_);
    Entry& e = methods_[method];
    ++e.calls;
    if (failed) ++e.errors;
    ++e.counts[static_cast<size_t>(BucketOf(ms))];
}

double TServerStats::Percentile(const Entry& e, double q) {
    if (e.calls == 0) return 0;
    // the smallest time that at least q of the calls did not exceed
    const qint64 rank = static_cast<qint64>(std::ceil(q * static_cast<double>(e.calls)));
    qint64 seen = 0;
    for (int b = 0; b < kBuckets; ++b) {
        seen += e.counts[static_cast<size_t>(b)];
        if (seen >= rank) return UpperBoundMs(b);
    }
    return UpperBoundMs(kBuckets - 1);
}

QList<TMethodStats> TServerStats::Snapshot() const {
    // Held throughout, so that one method's calls, errors and times agree.
    QMutexLocker lock(&mutex_);
    QList<TMethodStats> out;
    for (auto it = methods_.cbegin(); it != methods_.cend(); ++it)
        out.append({it.key(), it->calls, it->errors, Percentile(*it, 0.50), Percentile(*it, 0.99)});
    return out;
}
