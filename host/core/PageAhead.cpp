#include "core/PageAhead.h"

#include <sys/mman.h>

#include <algorithm>
#include <system_error>

namespace wire {

namespace {
constexpr quintptr kPage = 4096;
// Paged in this much at a time, so that Stop() waits for little.
constexpr quintptr kChunk = 2 * 1024 * 1024;
}  // namespace

void TPageAhead::Start(char* base, qsizetype size) {
    Stop();
#ifdef MADV_POPULATE_WRITE
    base_ = base;
    size_ = size;
    wanted_ = 0;
    stop_ = false;
    try {
        thread_ = std::thread(&TPageAhead::Run, this);
    } catch (const std::system_error&) {
        // no thread to be had: the reader's writes page the buffer in themselves
    }
#else
    Q_UNUSED(base);
    Q_UNUSED(size);
#endif
}

void TPageAhead::Ahead(qsizetype upTo) {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        if (upTo <= wanted_) return;
        wanted_ = std::min(upTo, size_);
    }
    wake_.notify_one();
}

void TPageAhead::Stop() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    base_ = nullptr;
    size_ = wanted_ = 0;
}

void TPageAhead::Run() {
#ifdef MADV_POPULATE_WRITE
    const auto begin = reinterpret_cast<quintptr>(base_);
    quintptr done = (begin + kPage - 1) & ~(kPage - 1);  // whole pages only
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] {
            return stop_ || (begin + static_cast<quintptr>(wanted_)) >= done + kPage;
        });
        if (stop_) return;
        const quintptr end = (begin + static_cast<quintptr>(wanted_)) & ~(kPage - 1);
        while (done < end && !stop_) {
            const quintptr to = std::min(end, done + kChunk);
            lock.unlock();
            const int rc = ::madvise(reinterpret_cast<void*>(done), to - done, MADV_POPULATE_WRITE);
            lock.lock();
            if (rc != 0) return;  // not supported here, or no memory: the writes page in
            done = to;
        }
    }
#endif
}

}  // namespace wire
