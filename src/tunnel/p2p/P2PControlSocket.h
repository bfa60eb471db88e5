#pragma once

#include "tunnel/p2p/JsonStreamSplitter.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTcpSocket;

// The TCP connection of the device control channel: a few attempts to open
// it, each with its time limit and a pause between them, then the answers
// one JSON object at a time.  Only the current connection reports: one that
// was replaced or closed here is silent.  Its end (an error or the peer's
// close) is reported as such once.
class P2PControlSocket : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int attempts = 3;
        int attemptTimeoutMs = 10000;
        int pauseMs = 1000;
    };
    struct Handlers {
        // The connection is open.
        std::function<void()> connected;
        // Every attempt failed; the last one's error.
        std::function<void(const QString& error)> failed;
        // One answer of the device.
        std::function<void(const QByteArray& answer)> answer;
        // A failure of the open connection; firstEnd: its end has not been
        // reported yet.
        std::function<void(const QString& error, bool firstEnd)> error;
        // The peer closed the connection.
        std::function<void(bool firstEnd)> closed;
        // Data that was not an answer.
        std::function<void(const QString& reason)> dropped;
    };

    P2PControlSocket(Limits limits, Handlers handlers, QObject* parent = nullptr);
    ~P2PControlSocket() override;

    // Abandons any connection and starts the attempts anew.
    void open(const QString& host, quint16 port);
    // Abandons a connection being made and closes the open one, silently.
    void close();
    bool isOpen() const;
    // Whole or not at all; errorString() says why not.
    bool write(const QByteArray& data);
    QString errorString() const;
    // Changes with every open() and close(): work begun for one connection
    // checks it is still the current one.
    quint64 generation() const { return generation_; }

private:
    void attempt(quint64 generation, int number);
    void onAttemptFailed(quint64 generation, int number, QTcpSocket* socket, const QString& error);
    void onConnected(quint64 generation, QTcpSocket* socket);
    void onData(QTcpSocket* socket);
    void onError(QTcpSocket* socket);
    void onClosed(QTcpSocket* socket);

    Limits limits_;
    Handlers handlers_;
    QString host_;
    quint16 port_ = 0;
    QPointer<QTcpSocket> socket_;
    QPointer<QTcpSocket> pendingSocket_;
    bool endReported_ = false;
    quint64 generation_ = 0;
    JsonStreamSplitter splitter_;
};
