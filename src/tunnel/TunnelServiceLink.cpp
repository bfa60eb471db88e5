/*
 * Drives one local-socket connection to the tunnel service on top of JsonLinesEndpoint. Lines
 * written before the socket connects collect in pending_ and go out in one write on connected();
 * incoming bytes go to take() for parsing; closeInput() half-closes the socket once the write
 * buffer has drained. Four flags carry the state: connected_, inputClosing_, inputClosed_ and
 * closed_, the last set either by a failed connect or by the service's disconnect.
 */
#include "tunnel/TunnelServiceLink.h"

#include "core/util/SignalWait.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <algorithm>
#include <sys/socket.h>
#include <utility>

TunnelServiceLink::TunnelServiceLink(qsizetype maxLineBytes, QObject* parent)
    : JsonLinesEndpoint(QStringLiteral("tunnel service"), maxLineBytes, parent),
      socket_(new QLocalSocket(this)) {
    connect(socket_, &QLocalSocket::connected, this, [this] {
        connected_ = true;
        flushPending();
    });
    connect(socket_, &QLocalSocket::readyRead, this, [this] { take(socket_->readAll()); });
    connect(socket_, &QLocalSocket::bytesWritten, this, &TunnelServiceLink::shutdownInputIfSent);
    connect(socket_, &QLocalSocket::disconnected, this, &TunnelServiceLink::onDisconnected);
    connect(socket_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        if (connected_ || closed_)
            return; // the end of a connection shows as disconnected()
        // From here on write() drops every line, including any still pending, and isOpen() reports
        // false.
        closed_ = true;
        // connectToServer() may fail inside itself: the caller hears of it
        // once it has returned.
        QMetaObject::invokeMethod(
            this, [this, reason = socket_->errorString()] { emit failedToConnect(reason); },
            Qt::QueuedConnection);
    });
}

TunnelServiceLink::~TunnelServiceLink() = default;

void TunnelServiceLink::connectTo(const QString& socketPath) {
    socket_->connectToServer(socketPath);
}

void TunnelServiceLink::closeInput() {
    inputClosing_ = true;
    shutdownInputIfSent();
}

bool TunnelServiceLink::waitForClosed(int limitMs) {
    const QDeadlineTimer deadline(limitMs);
    while (!closed_ && socket_->state() != QLocalSocket::UnconnectedState &&
           !deadline.hasExpired()) {
        if (!socket_->waitForReadyRead(signal_wait::msLeft(deadline, 1)))
            break;
        take(socket_->readAll());
    }
    return closed_ || socket_->state() == QLocalSocket::UnconnectedState;
}

void TunnelServiceLink::write(const QByteArray& line) {
    if (closed_ || inputClosing_)
        return;
    if (!connected_) {
        // Kept as raw bytes; flushPending() sends the whole buffer in one write once connected()
        // fires, so lines keep their order.
        pending_ += line;
        return;
    }
    socket_->write(line);
}

void TunnelServiceLink::flushPending() {
    if (!pending_.isEmpty())
        socket_->write(std::exchange(pending_, {}));
    shutdownInputIfSent();
}

void TunnelServiceLink::shutdownInputIfSent() {
    // Runs again on every bytesWritten until the buffer is empty; the flags keep the half-close
    // from happening twice, before the connection exists, or after it has ended.
    if (!inputClosing_ || inputClosed_ || !connected_ || closed_ || socket_->bytesToWrite() > 0)
        return;
    // Half a close: the service reads the end of its input, and we read on.
    inputClosed_ = true;
    ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
}

void TunnelServiceLink::onDisconnected() {
    if (closed_)
        return;
    // What it wrote last comes before its end.
    if (!take(socket_->readAll()))
        return;
    closed_ = true;
    emit closed();
}

void TunnelServiceLink::dropped(Drop drop) {
    emit warning(drop == Drop::Overlong
                     ? QStringLiteral("the tunnel service wrote an overlong line; dropped")
                     : QStringLiteral("unreadable line from the tunnel service"));
}
