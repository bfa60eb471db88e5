/*
 * Opens the connection with up to limits_.attempts sockets, one at a time, each with a single-shot
 * timeout timer owned by the socket. A generation number, raised by open() and close(), is
 * captured by each attempt's callbacks, so late results of abandoned attempts only clean up. On
 * connection the attempt's signals are swapped for the data, error and close handlers, and
 * incoming bytes pass through splitter_ to handlers_.answer. endReported_ makes firstEnd true only
 * for the first error or close of a connection.
 */
#include "tunnel/p2p/P2PControlSocket.h"

#include <QTcpSocket>
#include <QTimer>

P2PControlSocket::P2PControlSocket(Limits limits, Handlers handlers, QObject* parent)
    : QObject(parent), limits_(limits), handlers_(std::move(handlers)),
      splitter_([this](const QString& reason) {
          if (handlers_.dropped)
              handlers_.dropped(reason);
      }) {}

P2PControlSocket::~P2PControlSocket() = default;

void P2PControlSocket::open(const QString& host, quint16 port) {
    close();
    host_ = host;
    port_ = port;
    const quint64 generation = ++generation_;
    attempt(generation, 1);
}

void P2PControlSocket::attempt(quint64 generation, int number) {
    auto* socket = new QTcpSocket(this);
    pendingSocket_ = socket;
    // Parented to the socket, so it is deleted with it.
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, this, [this, generation, number, socket] {
        onAttemptFailed(generation, number, socket, QStringLiteral("Connection timed out"));
    });
    connect(socket, &QTcpSocket::connected, this, [this, generation, socket, timeout] {
        timeout->stop();
        onConnected(generation, socket);
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, generation, number, socket] {
        // A socket already made current reports its errors through onError.
        if (socket != socket_)
            onAttemptFailed(generation, number, socket, socket->errorString());
    });
    timeout->start(limits_.attemptTimeoutMs);
    socket->connectToHost(host_, port_);
}

void P2PControlSocket::onAttemptFailed(quint64 generation, int number, QTcpSocket* socket,
                                       const QString& error) {
    // Disconnecting first keeps abort() from re-entering this path through errorOccurred; stopping
    // the timer keeps a timeout from reporting the same failed socket again.
    socket->disconnect(this);
    for (QTimer* timer : socket->findChildren<QTimer*>())
        timer->stop();
    socket->abort();
    socket->deleteLater();
    // A stale attempt is still torn down, but starts no retry and reports nothing.
    if (generation != generation_ || socket != pendingSocket_)
        return;
    pendingSocket_ = nullptr;
    // With 3 attempts, failures 1 and 2 retry after pauseMs and the third reports failed.
    if (number < limits_.attempts) {
        QTimer::singleShot(limits_.pauseMs, this, [this, generation, number] {
            // An open() or close() during the pause raises generation_ and cancels this retry.
            if (generation == generation_)
                attempt(generation, number + 1);
        });
        return;
    }
    if (handlers_.failed)
        handlers_.failed(error);
}

void P2PControlSocket::onConnected(quint64 generation, QTcpSocket* socket) {
    socket->disconnect(this);
    if (generation != generation_) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    pendingSocket_ = nullptr;
    socket_ = socket;
    endReported_ = false;
    // Cleared so leftovers of an earlier connection do not prefix this one's first answer.
    splitter_.reset();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { onError(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { onClosed(socket); });
    if (handlers_.connected)
        handlers_.connected();
}

void P2PControlSocket::close() {
    // A connection still being made is abandoned too.
    ++generation_;
    if (pendingSocket_) {
        pendingSocket_->disconnect(this);
        pendingSocket_->abort();
        pendingSocket_->deleteLater();
        pendingSocket_ = nullptr;
    }
    if (QTcpSocket* socket = socket_) {
        socket_ = nullptr;
        // A socket closed here reports nothing.
        socket->disconnect(this);
        // A graceful close; a socket still connected after 1000 ms is aborted.
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        } else {
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            // Parented to the socket, so the timer goes if the socket is deleted first.
            QTimer::singleShot(1000, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
        }
    }
}

bool P2PControlSocket::isOpen() const {
    return !socket_.isNull();
}

bool P2PControlSocket::write(const QByteArray& data) {
    // Returns false if fewer bytes than given were accepted.
    return socket_ && socket_->write(data) == data.size();
}

QString P2PControlSocket::errorString() const {
    return socket_ ? socket_->errorString() : QStringLiteral("not connected");
}

void P2PControlSocket::onData(QTcpSocket* socket) {
    if (socket != socket_)
        return;
    // TCP keeps no message boundaries: one read may hold several answers or
    // part of one.
    const QList<QByteArray> answers = splitter_.feed(socket->readAll());
    for (const QByteArray& answer : answers) {
        // An answer may end this connection; what follows it is not ours.
        if (socket != socket_)
            return;
        if (handlers_.answer)
            handlers_.answer(answer);
    }
}

void P2PControlSocket::onError(QTcpSocket* socket) {
    if (socket != socket_)
        return;
    // The peer's close is reported once, as the end of the connection.
    if (socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    const bool firstEnd = !endReported_;
    endReported_ = true;
    if (handlers_.error)
        handlers_.error(socket->errorString(), firstEnd);
}

void P2PControlSocket::onClosed(QTcpSocket* socket) {
    if (socket != socket_)
        return;
    const bool firstEnd = !endReported_;
    endReported_ = true;
    if (handlers_.closed)
        handlers_.closed(firstEnd);
}
