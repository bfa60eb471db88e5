/*
 * Keeps the process the harness started as a child subreaper that forks the real test run,
 * forwards termination signals to it and reaps everything below. The handled signals are blocked
 * before the fork, so the parent collects them with sigwaitinfo and needs no handlers; the child
 * restores the old mask and returns to run the tests. Once the child's status is known,
 * endLeftovers sends each remaining process SIGTERM once, then SIGKILL after kTermWait. Then endAs
 * exits with the child's code or dies of its signal.
 */
#include "tests/support/TestSupervisor.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {

constexpr auto kTermWait = std::chrono::seconds(5);
constexpr auto kKillWait = std::chrono::seconds(10);
constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Direct children of the main thread, read from /proc; as a subreaper this includes adopted
// orphans. Empty when the file cannot be opened.
std::vector<pid_t> children() {
    std::vector<pid_t> out;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", int(::getpid()));
    if (FILE* f = std::fopen(path, "re")) {
        long pid = 0;
        while (std::fscanf(f, "%ld", &pid) == 1)
            out.push_back(pid_t(pid));
        std::fclose(f);
    }
    return out;
}

// Reaps what has ended, noting the status of `child` when it is among it;
// true once no process is left.
bool reap(pid_t child, std::optional<int>* childStatus) {
    for (;;) {
        int status = 0;
        // With WNOHANG this gives 0 while children exist but none has ended, and -1 with ECHILD
        // once none are left.
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            if (pid == child && childStatus)
                *childStatus = status;
            continue;
        }
        // True only when no child remains; 0 (some still running) or any other error gives false.
        return pid < 0 && errno == ECHILD;
    }
}

// Ends what the test left running, adopted orphans and their own children.
void endLeftovers() {
    std::set<pid_t> ended;
    const auto start = std::chrono::steady_clock::now();
    while (!reap(0, nullptr)) {
        const auto waited = std::chrono::steady_clock::now() - start;
        // After 15 s in all it gives up rather than hang the harness.
        if (waited >= kTermWait + kKillWait) {
            std::fprintf(stderr, "test supervisor: processes left that do not end\n");
            break;
        }
        // Each pid gets SIGTERM once, tracked in ended; from 5 s on, every remaining one gets
        // SIGKILL on each 10 ms pass.
        for (const pid_t pid : children())
            if (waited >= kTermWait)
                ::kill(pid, SIGKILL);
            else if (ended.insert(pid).second)
                ::kill(pid, SIGTERM);
        ::usleep(10000);
    }
    if (!ended.empty())
        std::fprintf(stderr, "test supervisor: ended %zu process(es) left running by the test\n",
                     ended.size());
}

// Exits with the child's exit code, or raises the child's signal so the harness sees the same
// death; 128 + sig is the exit used if the signal does not end it.
[[noreturn]] void endAs(int status) {
    if (WIFEXITED(status))
        ::_exit(WEXITSTATUS(status));
    const int sig = WTERMSIG(status);
    // The child's death told the same way, without a second core file.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0);
    // The signal may still be blocked from superviseTestProcess, so it is reset to default and
    // unblocked before it is sent.
    std::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), sig);
    ::_exit(128 + sig);
}

} // namespace

void superviseTestProcess() {
    // Without subreaper status, orphans would go to an ancestor instead, so the tests then run
    // unsupervised in this process.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return;
    sigset_t handled;
    sigset_t before;
    sigemptyset(&handled);
    sigaddset(&handled, SIGCHLD);
    for (const int sig : kForwarded)
        sigaddset(&handled, sig);
    ::sigprocmask(SIG_BLOCK, &handled, &before);
    const pid_t supervisor = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        std::fprintf(stderr, "test supervisor: no child (%d); running unsupervised\n", errno);
        return;
    }
    if (child == 0) {
        // The tests end with the supervisor, should the harness end it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the supervisor died before PDEATHSIG was set, the parent is already another process
        // and the child quits.
        if (::getppid() != supervisor)
            ::_exit(1);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    std::optional<int> status;
    while (!status) {
        // A return of -1 is ignored and the wait repeats; SIGCHLD can also come from adopted
        // orphans, so reap keeps waiting until the child itself ends.
        const int sig = ::sigwaitinfo(&handled, nullptr);
        if (sig == SIGCHLD)
            reap(child, &status);
        else if (sig > 0)
            ::kill(child, sig);
    }
    endLeftovers();
    endAs(*status);
}

} // namespace testsupport
