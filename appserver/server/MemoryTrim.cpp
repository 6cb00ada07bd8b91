#include "server/MemoryTrim.h"

#include <malloc.h>

#include <cstdlib>
#include <deque>
#include <mutex>

namespace {

// Above glibc's threshold at which a free looks at its arena's top (64 KiB), below the one at
// which a block is mapped apart (128 KiB while the trim threshold is fixed).
constexpr size_t kProbeBytes = 66 * 1024;
constexpr int kKeptTrimThreshold = 64 * 1024 * 1024;  // as main.cpp sets it
// The latest sessions' blocks (at most 17 MiB) cover the arenas, which glibc keeps to eight
// per core: a server that is never quiet does not pile them up.
constexpr size_t kMaxProbes = 256;

// Freed at exit too, so that a leak checker finds nothing left.
struct TProbes : std::deque<void*> {
    ~TProbes() {
        for (void* p : *this) std::free(p);
    }
};

std::mutex g_mutex;
TProbes g_probes;

}  // namespace

void KeepArenaProbe() {
    void* p = std::malloc(kProbeBytes);
    if (!p) return;
    std::lock_guard lock(g_mutex);
    if (g_probes.size() >= kMaxProbes) {
        std::free(g_probes.front());
        g_probes.pop_front();
    }
    g_probes.push_back(p);
}

void TrimArenas() {
    std::lock_guard lock(g_mutex);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    for (void* p : g_probes) std::free(p);  // each shrinks the top of its own arena
    g_probes.clear();
    malloc_trim(0);
    mallopt(M_TRIM_THRESHOLD, kKeptTrimThreshold);
}
