#pragma once

#include "proto/chat.grpc.pb.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class MainThreadBridge;
struct ChatClientSlot;

// The "Chat" method: every connected client's incoming messages come out of
// messageReceived() on the Qt thread, and every message sent from then on goes to
// every connected client.  Lives on the Qt thread; gRPC's threads reach it
// only through posted calls.  A call counts as a client only once it has
// proven that it holds the per-start secret (GrpcProof.h); the server proves
// the same to it first.
class ChatServiceImpl : public QObject, public chat::ChatService::CallbackService {
    Q_OBJECT
public:
    explicit ChatServiceImpl(QByteArray secret, QObject* parent = nullptr);
    ~ChatServiceImpl() override;

    grpc::ServerBidiReactor<chat::ChatMessage, chat::ChatMessage>*
    Chat(grpc::CallbackServerContext* context) override;

    // Puts the message on every connected client's stream.
    void sendToClients(const chat::ChatMessage& message);

    int clientCount() const { return static_cast<int>(clients_.size()); }

signals:
    void messageReceived(const chat::ChatMessage& message);
    void clientCountChanged(int count);

private:
    friend class ChatStreamReactor;

    void addClient(std::shared_ptr<ChatClientSlot> slot);
    void removeClient(const std::shared_ptr<ChatClientSlot>& slot);
    void deliver(const chat::ChatMessage& message);

    QByteArray secret_;
    std::shared_ptr<MainThreadBridge> bridge_;
    std::vector<std::shared_ptr<ChatClientSlot>> clients_;
};
