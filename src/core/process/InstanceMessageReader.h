#pragma once

#include <QObject>
#include <QStringList>
#include <optional>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

// The first instance's listening side.  Lives on the guard's worker thread:
// accepts connections from processes of the same user only, reads one
// argument list per connection and passes it on by signal.
class InstanceMessageReader : public QObject {
    Q_OBJECT
public:
    // Bounds one message, so a peer cannot make us buffer without end.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    static constexpr int kMessageTimeoutMs = 5000;

    explicit InstanceMessageReader(uid_t expectedPeerUid);

    // The user id of the process at the other end of a connected local
    // socket (SO_PEERCRED); none when the system does not tell.
    static std::optional<uid_t> peerUid(qintptr descriptor);

    // Removes whatever file is left at path (the caller holds the instance
    // lock, so it is stale) and listens there with user-only access.
    void listen(const QString& path);

signals:
    void listenFinished(bool ok, const QString& error);
    void messageReceived(const QStringList& arguments);
    void messageRejected(const QString& reason);

private:
    void acceptPending();
    void handle(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
    uid_t expectedPeerUid_;
};
