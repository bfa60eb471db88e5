/*
 * Sets up and runs a helper process on its protocol. prepareStdioHost() must come first: it
 * ignores SIGPIPE, refuses arguments, moves the protocol descriptors to close-on-exec copies and
 * installs the signal handlers. runStdioHost(), called once an application exists, wires a
 * StdioChannel and a SignalWatcher to the host and runs the event loop until the host emits
 * finished().
 */
#include "core/process/StdioHost.h"

#include "core/process/SignalWatcher.h"
#include "core/process/StdioChannel.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Where the protocol runs once moved off stdin and stdout.
int g_protocolIn = STDIN_FILENO;
// These keep stdin and stdout until moveProtocolOffStdio() succeeds, so a failed move leaves the
// protocol on the standard descriptors.
int g_protocolOut = STDOUT_FILENO;

bool moveProtocolOffStdio() {
    // F_DUPFD_CLOEXEC with 3 takes the lowest free descriptor at or above 3, marked close-on-exec,
    // so the process's children never inherit the protocol.
    const int in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // On any failure, the copies already made are closed and descriptors 0 and 1 are left
    // untouched.
    if (in < 0 || out < 0 || nothing < 0) {
        for (const int fd : {in, out, nothing})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    // Bytes buffered by stdio leave through the old descriptor 1 before it is replaced.
    std::fflush(stdout);
    ::dup2(nothing, STDIN_FILENO);
    // Stdout now points at stderr; if that duplication fails, it points at /dev/null instead.
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        ::dup2(nothing, STDOUT_FILENO);
    ::close(nothing);
    g_protocolIn = in;
    g_protocolOut = out;
    return true;
}

} // namespace

StdioHost::~StdioHost() = default;

// The signal number is ignored by default.
void StdioHost::handleSignal(int) {
    handleInputClosed();
}

// Empty, because StdioChannel::dropped() has already printed the line's fate to stderr.
void StdioHost::handleDroppedLine(JsonLinesEndpoint::Drop) {}

bool prepareStdioHost(const char* processName, int argc) {
    // A write to a vanished program must not end us; its end of input follows.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 1) {
        std::fprintf(stderr,
                     "%s takes no arguments; the program starts it and drives it over stdin.\n",
                     processName);
        return false;
    }
    if (!moveProtocolOffStdio()) {
        std::fprintf(stderr, "%s: cannot set up its line protocol\n", processName);
        return false;
    }
    // The result is not checked. A signal caught before the watcher exists waits in the socket
    // pair.
    SignalWatcher::installHandlers({SIGTERM, SIGINT});
    return true;
}

int runStdioHost(StdioHost& host, const QString& processName, qsizetype maxLineBytes) {
    // Both objects live on this stack frame until exec() returns. SignalWatcher needs the
    // application's event dispatcher, so the application must already exist.
    StdioChannel stdio(processName, maxLineBytes, g_protocolIn, g_protocolOut);
    SignalWatcher signalWatcher;
    QObject::connect(&stdio, &StdioChannel::objectReceived, &host, &StdioHost::handleCommand);
    QObject::connect(&stdio, &StdioChannel::inputClosed, &host, &StdioHost::handleInputClosed);
    QObject::connect(&stdio, &StdioChannel::lineDropped, &host, &StdioHost::handleDroppedLine);
    QObject::connect(&signalWatcher, &SignalWatcher::signalReceived, &host,
                     &StdioHost::handleSignal);
    QObject::connect(&host, &StdioHost::output, &stdio, &StdioChannel::send);
    // Queued, so the exit takes effect after the host's slot returns, and exec() gives that exit
    // code.
    QObject::connect(&host, &StdioHost::finished, QCoreApplication::instance(),
                     &QCoreApplication::exit, Qt::QueuedConnection);
    return QCoreApplication::exec();
}
