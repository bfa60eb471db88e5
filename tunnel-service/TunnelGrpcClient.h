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
// carrying the per-start secret in its metadata, opened again after a failure
// until close().  gRPC's threads reach this object only by posted calls.
class TunnelGrpcClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kReconnectMs = 1000;

    explicit TunnelGrpcClient(QObject* parent = nullptr);
    ~TunnelGrpcClient() override;

    void connectTo(int port, const QByteArray& secret);
    // Ends the call and stops reconnecting.
    void close();
    bool isConnected() const { return connected_; }

    // Queued on the open call; dropped when none is open.
    void send(qint64 id, const QString& type, const QString& text);

signals:
    void connected();
    void disconnected(const QString& reason);
    void messageReceived(const QByteArray& json, const QString& type);

private:
    friend class ClientChatReactor;

    void openCall();
    void onCallReady(const std::shared_ptr<ClientCallSlot>& slot);
    void onCallDone(const std::shared_ptr<ClientCallSlot>& slot, const QString& reason);
    void onMessage(const chat::ChatMessage& message);

    struct Channel;
    std::unique_ptr<Channel> channel_;
    QByteArray secret_;
    std::shared_ptr<MainThreadBridge> bridge_;
    std::shared_ptr<ClientCallSlot> call_;
    QTimer reconnectTimer_;
    bool enabled_ = false;
    bool connected_ = false;
};
