// Work split in parts that run at once: part 0 on the calling thread, the others on threads of
// their own. A part that no thread could be started for (the process at its limit) runs on the
// calling thread afterwards, so that the work is done either way. `part` must not throw: each
// part keeps its own failure for the caller to look at once all have ended.
#pragma once

#include <system_error>
#include <thread>
#include <vector>

template <typename F>
void RunParts(int parts, F&& part) {
    std::vector<std::thread> threads;
    std::vector<int> here;
    for (int i = 1; i < parts; ++i) {
        try {
            threads.emplace_back([&part, i] { part(i); });
        } catch (const std::system_error&) {
            here.push_back(i);
        }
    }
    part(0);
    for (std::thread& t : threads) t.join();
    for (const int i : here) part(i);
}
