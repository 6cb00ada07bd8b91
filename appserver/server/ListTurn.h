// The threads that write a whole list's packet at once (ContaPagar.cpp) go to one list at a
// time. A lone list of 10 000 rows is written in a fraction of the time; under a burst of
// sessions listing together the cores are busy anyway, and threads started for every list kept
// an allocator arena each, whose memory stayed with the server after the burst.
#pragma once

#include <atomic>

class TListTurn {
  public:
    TListTurn() = default;
    TListTurn(const TListTurn&) = delete;
    TListTurn& operator=(const TListTurn&) = delete;
    ~TListTurn() {
        if (held_) Busy().store(false, std::memory_order_release);
    }
    // True when this list may use the threads: no other list holds them now.
    bool Take() {
        bool expected = false;
        if (!held_)
            held_ = Busy().compare_exchange_strong(expected, true, std::memory_order_acquire);
        return held_;
    }

  private:
    static std::atomic<bool>& Busy() {
        static std::atomic<bool> busy{false};
        return busy;
    }
    bool held_ = false;
};
