// A test program that leaves things behind, for the tests of the test programs' main: it makes
// a file in its temporary folder and starts a process that outlives it, then ends as
// PAG_PROBE says ("crash": aborts; otherwise returns normally). The process's id goes to the
// file PAG_PROBE_PIDFILE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

TEST(Probe, LeavesAFileAndAProcess) {
    const char* tmp = std::getenv("TMPDIR");
    ASSERT_NE(tmp, nullptr);
    std::FILE* f = std::fopen((std::string(tmp) + "/left-behind").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::FILE* p = std::fopen(std::getenv("PAG_PROBE_PIDFILE"), "w");
    ASSERT_NE(p, nullptr);
    std::fprintf(p, "%d\n", static_cast<int>(pid));
    std::fclose(p);
    if (std::string(std::getenv("PAG_PROBE")) == "crash") std::abort();
}
