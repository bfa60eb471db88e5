// A service command run the way systemd runs one instance of a unit: with an
// invocation id of its own in INVOCATION_ID and, once the service has ended,
// however it ended (a SIGKILL too), the unit's ExecStopPost= command with the
// same id.  The service takes this process's place (exec), so whoever watches
// the activator's children sees the service itself; a watcher of its own,
// holding nothing of the connection, waits for its end.
//
// tessaro-test-unit-runner COUNT STOP-POST-COMMAND(COUNT words) START-COMMAND...

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 0;
    if (count < 1 || argc < 3 + count) {
        std::fprintf(stderr, "usage: %s COUNT STOP-POST... START...\n", argv[0]);
        return 2;
    }
    char** stopPost = argv + 2;
    char** start = argv + 2 + count;

    unsigned char bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes)
        return 2;
    char id[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(id + 2 * i, 3, "%02x", bytes[i]);
    ::setenv("INVOCATION_ID", id, 1);

    const int self = int(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (self < 0) {
        std::perror("pidfd_open");
        return 2;
    }
    const pid_t watcher = ::fork();
    if (watcher < 0) {
        std::perror("fork");
        return 2;
    }
    if (watcher == 0) {
        // The connection is the service's alone: its end is the service's.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        pollfd ended{self, POLLIN, 0};
        while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(self);
        // In this copy of the process, the stop-post words end where the
        // start command's begin.
        stopPost[count] = nullptr;
        ::execv(stopPost[0], stopPost);
        std::perror("execv (stop-post)");
        ::_exit(127);
    }
    ::close(self);
    ::execv(start[0], start);
    std::perror("execv");
    return 127;
}
