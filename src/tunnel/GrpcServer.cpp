#include "GrpcServer.h"

#include "ChatServiceImpl.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroThread>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <chrono>
#include <grpcpp/grpcpp.h>
#include <openssl/rand.h>

namespace {
// Long enough for a client that heard the stop notice to hang up by itself.
constexpr auto kShutdownGrace = std::chrono::milliseconds(1000);

QByteArray makeSecret() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
}

// Tells a taken port apart from any other start failure.
std::optional<QString> portTakenMessage(int port) {
    if (port <= 0)
        return std::nullopt;
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        probe.close();
        return std::nullopt;
    }
    if (probe.serverError() == QAbstractSocket::AddressInUseError)
        return probe.errorString();
    return std::nullopt;
}
} // namespace

GrpcServer::GrpcServer(int port, QObject* parent) : QObject(parent), port_(port) {}

GrpcServer::~GrpcServer() {
    // Only reached at the end of the process or by a server that was never
    // stopped: cancel its calls at once.
    if (server_)
        server_->Shutdown(std::chrono::system_clock::now());
    server_.reset();
}

QCoro::Task<bool> GrpcServer::start() {
    if (server_)
        co_return true;
    secret_ = makeSecret();
    if (secret_.isEmpty()) {
        printAction(QStringLiteral("gRPC 错误: no random source for the call secret"));
        co_return false;
    }
    service_ = std::make_unique<ChatServiceImpl>(secret_);
    connect(service_.get(), &ChatServiceImpl::messageReceived, this, &GrpcServer::messageReceived);

    grpc::ServerBuilder builder;
    // Without this a second server could share the port silently.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    int selectedPort = 0;
    builder.AddListeningPort("127.0.0.1:" + std::to_string(port_),
                             grpc::InsecureServerCredentials(), &selectedPort);
    builder.RegisterService(service_.get());
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server || selectedPort == 0) {
        if (server)
            server->Shutdown(std::chrono::system_clock::now());
        server.reset();
        service_.reset();
        if (const auto taken = portTakenMessage(port_))
            printAction(QStringLiteral("端口占用: ") + *taken);
        else
            printAction(QStringLiteral("gRPC 错误: cannot serve on 127.0.0.1:") +
                        QString::number(port_));
        co_return false;
    }
    server_ = std::shared_ptr<grpc::Server>(std::move(server));
    boundPort_ = selectedPort;
    co_return true;
}

QCoro::Task<> GrpcServer::stop() {
    if (stopping_) {
        co_await qCoro(this, &GrpcServer::stopped);
        co_return;
    }
    if (!server_)
        co_return;
    stopping_ = true;
    // Shutdown waits for the calls to end: keep it off the event loop.
    std::unique_ptr<QThread> thread(QThread::create([server = std::move(server_)]() mutable {
        server->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
        server.reset();
    }));
    thread->start();
    co_await qCoro(thread.get()).waitForFinished();
    boundPort_ = 0;
    stopping_ = false;
    printAction(QStringLiteral("Server stopped"));
    emit stopped();
}

void GrpcServer::sendMessageToClients(qint64 id, const QString& type, const QString& text) {
    if (!service_ || !server_) {
        printAction(QStringLiteral("消息发送失败: server not serving"));
        return;
    }
    service_->sendMessageToClients(id, type, text);
}

int GrpcServer::clientCount() const {
    return service_ ? service_->clientCount() : 0;
}

void GrpcServer::printAction(const QString& text) {
    ChatServiceImpl::printAction(text);
}
