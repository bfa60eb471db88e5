/*
 * JSON-line endpoint on two raw descriptors. The constructor makes the input non-blocking and
 * watches it with a notifier. readInput() drains whatever is available into take() and reports end
 * of input at most once. write() pushes each line out whole, retrying after interrupts and waiting
 * on poll() when the output would block.
 */
#include "core/process/StdioChannel.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

StdioChannel::StdioChannel(QString processName, qsizetype maxLineBytes, int inFd, int outFd,
                           QObject* parent)
    : JsonLinesEndpoint(std::move(processName), maxLineBytes, parent), in_(inFd), out_(outFd) {
    // If F_GETFL fails, the input keeps its blocking mode unchanged.
    const int flags = ::fcntl(in_, F_GETFL);
    if (flags >= 0)
        ::fcntl(in_, F_SETFL, flags | O_NONBLOCK);
    notifier_ = new QSocketNotifier(in_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StdioChannel::readInput);
}

StdioChannel::~StdioChannel() = default;

void StdioChannel::write(const QByteArray& line) {
    // done is the offset already written. Example: a 10-byte line whose first write() returns 4
    // continues with 6 bytes from offset 4.
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n =
            ::write(out_, line.constData() + done, static_cast<size_t>(line.size() - done));
        // An interrupted write retries at the same offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor shared with our input (a socket) is non-blocking
            // too: wait until the program reads on; a line is never cut.
            pollfd writable{out_, POLLOUT, 0};
            ::poll(&writable, 1, -1);
            continue;
        }
        if (n <= 0)
            return; // the program is gone; its end of input follows
        done += n;
    }
}

// Collects everything readable before calling take(), so one notifier activation hands over one
// batch of any length.
void StdioChannel::readInput() {
    char buffer[4096];
    QByteArray bytes;
    bool ended = false;
    for (;;) {
        const ssize_t n = ::read(in_, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of input or a broken pipe.
        notifier_->setEnabled(false);
        ended = true;
        break;
    }
    // take() also runs on an empty batch at end of input. When it gives false, this call stops
    // there, before inputClosed().
    if (!take(bytes))
        return;
    // closed_ makes inputClosed() fire only once.
    if (ended && !closed_) {
        closed_ = true;
        emit inputClosed();
    }
}

// Prints the process name and the kind of drop to stderr, then lets the host react through
// lineDropped().
void StdioChannel::dropped(Drop drop) {
    std::fprintf(stderr,
                 drop == Drop::Overlong ? "%s: command line too long; dropped\n"
                                        : "%s: unreadable command line\n",
                 qPrintable(name()));
    emit lineDropped(drop);
}
