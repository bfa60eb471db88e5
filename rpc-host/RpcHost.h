#pragma once

#include "core/process/StdioHost.h"

#include <QByteArray>
#include <QJsonObject>
#include <memory>

namespace grpc {
class Server;
}
class ChatServiceImpl;

// The local "Chat" server on 127.0.0.1, driven by the program's commands:
// one start, pushes, one stop; then the host ends.
class RpcHost : public StdioHost {
    Q_OBJECT
public:
    explicit RpcHost(QObject* parent = nullptr);
    ~RpcHost() override;

    void handleCommand(const QJsonObject& command) override;
    // The program went away: calls are cancelled at once.
    void handleInputClosed() override;

private:
    void start(const QJsonObject& command);
    void stop(int graceMs);

    std::unique_ptr<ChatServiceImpl> service_;
    std::shared_ptr<grpc::Server> server_;
    bool started_ = false;
    bool stopping_ = false;
};
