#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class MainThreadBridge;
struct ClientCallSlot;

namespace chat {
class ChatMessage;
}

// The service's end of the program's "Chat" stream on 127.0.0.1: one call,
// on which the server first proves that it holds the per-start secret
// (GrpcProof.h); nothing is sent or taken before.  A call that found no
// server is tried again every second; once a server failed its proof, or
// the one that passed it has gone, the client gives up for good.  gRPC's
// threads reach this object only by posted calls.
class TunnelGrpcClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kReconnectMs = 1000;

    explicit TunnelGrpcClient(QObject* parent = nullptr);
    ~TunnelGrpcClient() override;

    void connectTo(int port, const QByteArray& secret);
    // Ends the call and stops reconnecting.
    void close();
    // Still calling, or trying to.
    bool isEnabled() const { return enabled_; }
    bool isConnected() const { return connected_; }

    // Queued on the open call; dropped when none is open.
    void send(qint64 id, const QString& type, const QString& text);

signals:
    void connected();
    void disconnected(const QString& reason);
    void messageReceived(const QByteArray& json, const QString& type);
    // No more calls: the server failed its proof or went away.
    void gaveUp(const QString& reason);

private:
    friend class ClientChatReactor;

    void openCall();
    void onCallReady(const std::shared_ptr<ClientCallSlot>& slot);
    void onImpostor(const std::shared_ptr<ClientCallSlot>& slot);
    void onCallDone(const std::shared_ptr<ClientCallSlot>& slot, const QString& reason);
    void giveUp(const QString& reason);
    void onMessage(const chat::ChatMessage& message);

    struct Channel;
    std::unique_ptr<Channel> channel_;
    QByteArray secret_;
    int port_ = 0;
    std::shared_ptr<MainThreadBridge> bridge_;
    std::shared_ptr<ClientCallSlot> call_;
    QTimer reconnectTimer_;
    bool enabled_ = false;
    bool connected_ = false;
};
