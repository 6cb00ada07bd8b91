// The main of every test program. The tests run in a child process whose temporary folder
// (TMPDIR) is a fresh one of its own; when the child has ended, however it ended (a crash or a
// sanitizer's abort included), the folder and every process the child left behind go too. A
// child that ended normally but left files or processes behind has failed: each test removes
// what it made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace {

namespace fs = std::filesystem;

volatile sig_atomic_t childGroup = 0;

void Forward(int sig) {
    if (childGroup > 0) kill(-childGroup, sig);
}

int RunTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Reaps whatever has ended among our children and the orphans handed to us.
void Reap() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

bool GroupAlive(pid_t group) {
    Reap();
    return kill(-group, 0) == 0;
}

// Ends what is left of the child's process group; true when anything was left.
bool EndGroup(pid_t group) {
    if (!GroupAlive(group)) return false;
    for (int sig : {SIGTERM, SIGKILL}) {
        kill(-group, sig);
        for (int i = 0; i < 100 && GroupAlive(group); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!GroupAlive(group)) break;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Already inside a guarded run, or asked to run in place (e.g. under a debugger).
    if (std::getenv("PAG_TEST_IN_PLACE")) return RunTests(argc, argv);

    const char* base = std::getenv("TMPDIR");
    std::string root = std::string(base && *base ? base : "/tmp") + "/pag-test.XXXXXX";
    if (!mkdtemp(root.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string tmp = root + "/tmp", run = root + "/run";
    if (mkdir(tmp.c_str(), 0700) != 0 || mkdir(run.c_str(), 0700) != 0) {
        std::perror("mkdir");
        return 1;
    }
    // Orphans of the child (a server whose test crashed) come to us, to be ended and reaped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        setpgid(0, 0);
        setenv("PAG_TEST_IN_PLACE", "1", 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        // Qt makes a runtime folder in TMPDIR when there is none: give it one outside.
        if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        // pag-host's host.conf files: none of the machine's, and the user's in the folder
        setenv("PAG_HOST_SYSTEM_CONF", "", 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        return RunTests(argc, argv);
    }
    setpgid(child, child);
    childGroup = child;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, Forward);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int code;
    if (WIFEXITED(status)) {
        code = WEXITSTATUS(status);
    } else {
        code = 128 + WTERMSIG(status);
        std::fprintf(stderr, "test: o processo dos testes terminou pelo sinal %d (%s)\n",
                     WTERMSIG(status), strsignal(WTERMSIG(status)));
    }
    const bool normal = WIFEXITED(status);

    if (EndGroup(child) && normal) {
        std::fprintf(stderr, "test: os testes deixaram processos em execução\n");
        if (code == 0) code = 1;
    }
    std::error_code ec;
    std::string left;
    for (const fs::directory_entry& e : fs::directory_iterator(tmp, ec))
        left += "  " + e.path().filename().string() + "\n";
    if (!left.empty() && normal) {
        std::fprintf(stderr, "test: os testes deixaram na pasta temporária:\n%s", left.c_str());
        if (code == 0) code = 1;
    }
    fs::remove_all(root, ec);
    if (ec) std::fprintf(stderr, "test: %s: %s\n", root.c_str(), ec.message().c_str());
    return code;
}
