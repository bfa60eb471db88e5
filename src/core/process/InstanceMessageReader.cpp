/*
 * Accepts local-socket connections, checks that each peer's user id matches the one given at
 * construction, and reads one message per connection until the peer disconnects. listen sets up
 * the server; acceptPending filters peers, and handle gives each accepted socket a shared buffer,
 * a done flag, a size bound and a timeout. The complete bytes go to
 * SingleInstanceGuard::decodeArguments and come out as messageReceived, or any failure as
 * messageRejected.
 */
#include "core/process/InstanceMessageReader.h"

#include "core/process/SingleInstanceGuard.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <memory>
#include <sys/socket.h>

std::optional<uid_t> InstanceMessageReader::peerUid(qintptr descriptor) {
    // SO_PEERCRED fills a ucred with the connecting process's ids; a short length counts as no
    // answer.
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        len != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

InstanceMessageReader::InstanceMessageReader(uid_t expectedPeerUid)
    : expectedPeerUid_(expectedPeerUid) {}

void InstanceMessageReader::listen(const QString& path) {
    // The server is made once; a later listen reuses it for the new path.
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &InstanceMessageReader::acceptPending);
    }
    QLocalServer::removeServer(path);
    const bool ok = server_->listen(path);
    emit listenFinished(ok, ok ? QString() : server_->errorString());
}

void InstanceMessageReader::acceptPending() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Parented to the reader, so a rejected socket is still owned until deleteLater runs.
        socket->setParent(this);
        const auto uid = peerUid(socket->socketDescriptor());
        // An unknown uid is rejected like a foreign one.
        if (!uid || *uid != expectedPeerUid_) {
            emit messageRejected(QStringLiteral("peer of another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        handle(socket);
    }
}

void InstanceMessageReader::handle(QLocalSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);

    // The shared done flag lets reject or success happen once per socket, whichever of size,
    // timeout or disconnect comes first.
    auto reject = [this, socket, done](const QString& reason) {
        if (*done)
            return;
        *done = true;
        emit messageRejected(reason);
        socket->abort();
        socket->deleteLater();
    };
    auto readMore = [socket, buffer, reject] {
        buffer->append(socket->readAll());
        if (buffer->size() > kMaxMessageBytes)
            reject(QStringLiteral("message too large"));
    };

    connect(socket, &QLocalSocket::readyRead, this, readMore);
    // The message ends when the peer disconnects; the last bytes are read here before decoding.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer, done, reject] {
        if (*done)
            return;
        buffer->append(socket->readAll());
        if (buffer->size() > kMaxMessageBytes) {
            reject(QStringLiteral("message too large"));
            return;
        }
        QString error;
        const auto arguments = SingleInstanceGuard::decodeArguments(*buffer, &error);
        if (!arguments) {
            reject(error);
            return;
        }
        *done = true;
        emit messageReceived(*arguments);
        socket->deleteLater();
    });

    // Parented to the socket, so it is deleted with it; a timeout after success finds done set and
    // does nothing.
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this,
            [reject] { reject(QStringLiteral("message not finished in time")); });
    timer->start(kMessageTimeoutMs);

    // Whatever arrived before the connection was taken.
    readMore();
}
