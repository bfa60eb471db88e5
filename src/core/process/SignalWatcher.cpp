/*
 * Turns asynchronous signals into event-loop notifications: installHandlers() points each signal
 * at a handler that writes the signal number as one byte into a shared socket pair, and each
 * watcher reads those bytes on its thread and emits them one by one. The socket pair is created
 * once per process, by whichever call comes first, and is shared by the handlers and every
 * watcher.
 */
#include "core/process/SignalWatcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// [0] written by the handler, [1] read by the notifier.
int g_pipe[2] = {-1, -1};

// Async-signal-safe: a single non-blocking write() and nothing else. errno is saved and restored
// so that the interrupted code never sees a changed value. If the pipe is full, the byte is lost.
extern "C" void onSignal(int signalNumber) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
    errno = savedErrno;
}

// Idempotent: once the pair exists it is reused. If socketpair() fails, g_pipe stays at -1 and the
// next call tries again.
bool ensurePipe() {
    if (g_pipe[0] >= 0)
        return true;
    return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pipe) == 0;
}
} // namespace

bool SignalWatcher::installHandlers(std::initializer_list<int> signalNumbers) {
    if (!ensurePipe())
        return false;
    // Each signal is still tried after one fails; the result is false if any sigaction() failed.
    bool ok = true;
    for (const int signalNumber : signalNumbers) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls interrupted by the signal resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            ok = false;
    }
    return ok;
}

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    if (!ensurePipe())
        return;
    // If ensurePipe() failed, no notifier exists and this watcher never emits.
    notifier_ = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::readPending);
}

SignalWatcher::~SignalWatcher() = default;

void SignalWatcher::readPending() {
    unsigned char bytes[64];
    // Drains the socket until read() gives 0 or -1 (EAGAIN on the non-blocking end). Each byte is
    // one handler call, so two SIGTERMs handled separately give two emissions.
    for (;;) {
        const ssize_t n = ::read(g_pipe[1], bytes, sizeof bytes);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            emit signalReceived(bytes[i]);
    }
}
