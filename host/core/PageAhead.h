// Pages of a buffer being filled made resident ahead of the filling, by a thread of their own.
//
// A long answer is read into fresh memory, and the kernel makes fresh memory resident one page
// at a time, at a cost that is most of a long body's receiving. A helper thread pages in the
// room just ahead of what has arrived while the reader waits on the socket and copies, so the
// two overlap; whatever it has not reached yet, the reader's own writes still page in as usual.
// Only the kernel touches the pages (MADV_POPULATE_WRITE): their contents are never written,
// so it can run beside writes to the same buffer. Where the kernel cannot (before Linux 5.14)
// it does nothing.
#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace wire {

class TPageAhead {
  public:
    TPageAhead() = default;
    TPageAhead(const TPageAhead&) = delete;
    TPageAhead& operator=(const TPageAhead&) = delete;
    ~TPageAhead() { Stop(); }

    // Starts on the buffer [base, base + size), which must stay where it is until Stop().
    void Start(char* base, qsizetype size);
    // Asks for the pages up to `upTo` bytes from the base; never asks back.
    void Ahead(qsizetype upTo);
    // Ends the work on the buffer: once it returns, the thread no longer touches it.
    void Stop();
    bool Running() const { return thread_.joinable(); }

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    char* base_ = nullptr;
    qsizetype size_ = 0;
    qsizetype wanted_ = 0;  // guarded by mutex_
    bool stop_ = false;     // guarded by mutex_
};

}  // namespace wire
