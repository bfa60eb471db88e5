/*
 * Carries the service's JSON line protocol over its own stdin and stdout. The constructor makes
 * stdin non-blocking and watches it with a socket notifier. Each wakeup drains everything readable
 * into pending_, then cuts out every newline-ended line, decodes it and emits it. Bytes after the
 * last newline wait for the next wakeup. send encodes one object and writes it whole to stdout.
 */
#include "StdioChannel.h"

#include "TunnelServiceProtocol.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

StdioChannel::StdioChannel(QObject* parent) : QObject(parent) {
    // Non-blocking stdin lets readInput loop until EAGAIN instead of stalling the event loop; if
    // the flags cannot be read, stdin is left as it is.
    const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    if (flags >= 0)
        ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
    notifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StdioChannel::readInput);
}

StdioChannel::~StdioChannel() = default;

void StdioChannel::send(const QJsonObject& object) {
    const QByteArray line = tunnelproto::encodeLine(object);
    qsizetype done = 0;
    // write may take only part of the line, so the loop resumes from done until every byte is out.
    while (done < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.constData() + done,
                                  static_cast<size_t>(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the program is gone; its end of input follows
        done += n;
    }
}

void StdioChannel::readInput() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of input or a broken pipe.
        notifier_->setEnabled(false);
        if (!closed_) {
            closed_ = true;
            emit inputClosed();
        }
        break;
    }
    for (;;) {
        const qsizetype end = pending_.indexOf('\n');
        if (end < 0)
            break;
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        // Blank lines are skipped without a diagnostic.
        if (line.trimmed().isEmpty())
            continue;
        if (const auto object = tunnelproto::decodeLine(line))
            emit lineReceived(*object);
        else
            std::fprintf(stderr, "tessaro-tunnel-service: unreadable command line\n");
    }
    // Only an unterminated tail is left at this point, so a line that grows past the limit before
    // its newline arrives is discarded to bound memory.
    if (pending_.size() > tunnelproto::kMaxLineBytes) {
        std::fprintf(stderr, "tessaro-tunnel-service: command line too long; dropped\n");
        pending_.clear();
    }
}
