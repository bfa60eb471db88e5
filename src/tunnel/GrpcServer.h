#pragma once

#include "chat.pb.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace grpc {
class Server;
}
class ChatServiceImpl;

// The local gRPC server the tunnel service connects to: 127.0.0.1 only, one
// "Chat" service, and a fresh call secret at every start.  The program drives
// it through the functions of GrpcServerApi.h.
class GrpcServer : public QObject {
    Q_OBJECT
public:
    explicit GrpcServer(int port, QObject* parent = nullptr);
    ~GrpcServer() override;

    // Serves on 127.0.0.1:port; false (and logged) when it cannot.
    QCoro::Task<bool> start();
    // Shuts the server down off the event loop and logs "Server stopped".
    // Safe to call again; a second caller waits for the same shutdown.
    QCoro::Task<> stop();

    void sendMessageToClients(qint64 id, const QString& type, const QString& text);

    bool isServing() const { return server_ != nullptr; }
    // The port asked for, and the one bound (0 until serving; differs when 0
    // was asked for).
    int port() const { return port_; }
    int boundPort() const { return boundPort_; }
    // The secret every call must carry; given only to the tunnel service.
    QByteArray secret() const { return secret_; }
    int clientCount() const;

    static void printAction(const QString& text);

signals:
    // Every message a client sends, on the event loop.
    void messageReceived(const chat::ChatMessage& message);
    void stopped();

private:
    int port_;
    int boundPort_ = 0;
    QByteArray secret_;
    std::unique_ptr<ChatServiceImpl> service_;
    std::shared_ptr<grpc::Server> server_;
    bool stopping_ = false;
    bool stoppedOnce_ = false;
};
