#include "tunnel/GrpcServerApi.h"

#include "core/util/SignalWait.h"
#include "tunnel/GrpcServer.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>
#include <vector>

namespace grpc_server {

std::function<void(const tunnelchat::Message&)> messageForwarder;

namespace {
std::shared_ptr<GrpcServer>& current() {
    static std::shared_ptr<GrpcServer> server;
    return server;
}

// Servers whose shutdown is still running; the next start waits for them so
// the port is free again.
std::vector<std::shared_ptr<GrpcServer>>& stopping() {
    static std::vector<std::shared_ptr<GrpcServer>> servers;
    return servers;
}

int& port() {
    static int value = kDefaultPort;
    return value;
}

QCoro::Task<> stopInBackground(std::shared_ptr<GrpcServer> server) {
    stopping().push_back(server);
    co_await server->stop();
    auto& list = stopping();
    list.erase(std::remove(list.begin(), list.end(), server), list.end());
}
} // namespace

std::shared_ptr<GrpcServer> currentServer() {
    return current();
}

void setListenPort(int value) {
    port() = value;
}
int listenPort() {
    return port();
}

QCoro::Task<> startGrpcServer() {
    if (const std::shared_ptr<GrpcServer> running = current()) {
        co_await running->stop();
        if (current() == running)
            current().reset();
    }
    const auto pending = stopping();
    for (const auto& server : pending)
        co_await server->stop();
    auto server = std::make_shared<GrpcServer>(port());
    QObject::connect(server.get(), &GrpcServer::messageReceived,
                     [](const tunnelchat::Message& message) {
                         // Dropped while no worker has announced itself.
                         if (messageForwarder)
                             messageForwarder(message);
                     });
    current() = server;
    co_await server->start();
}

QCoro::Task<> stopGrpcServer() {
    sendMessageWithStop();
    // A precise timer: the clients are promised the full notice period.
    QTimer notice;
    notice.setTimerType(Qt::PreciseTimer);
    notice.setSingleShot(true);
    notice.start(kStopNoticeMs);
    co_await notice;
    if (std::shared_ptr<GrpcServer> server = current()) {
        current().reset();
        stopInBackground(std::move(server));
    }
}

QCoro::Task<bool> endPendingStops(int limitMs) {
    const QDeadlineTimer deadline(limitMs);
    bool inTime = true;
    // A stop's end takes its server off the list before anything else runs.
    while (!stopping().empty()) {
        const std::shared_ptr<GrpcServer> server = stopping().front();
        const int rest = signal_wait::msLeft(deadline);
        if (co_await signal_wait::next(server.get(), &GrpcServer::stopped, rest))
            continue;
        inTime = false;
        // The host's end wakes the stop, which then ends as usual.
        server->endHost();
        if (!co_await signal_wait::next(server.get(), &GrpcServer::stopped,
                                        GrpcServer::kHostEndWaitMs))
            co_return false;
    }
    co_return inTime;
}

void abandonStart() {
    if (const std::shared_ptr<GrpcServer> server = current(); server && server->isStarting()) {
        GrpcServer::printAction(
            QStringLiteral("start abandoned: the connection is being torn down"));
        server->endHost();
    }
}

void sendMessageWithStop() {
    if (const auto server = current())
        server->sendMessageToClients(-1, QStringLiteral("stop_server"),
                                     QStringLiteral("I'm stop grpc server"));
}

void sendMessageToClients(qint64 id, const QString& text) {
    if (const auto server = current())
        server->sendMessageToClients(id, QStringLiteral("configuration"), text);
}

void onProcessSignal() {
    if (std::shared_ptr<GrpcServer> server = current()) {
        current().reset();
        stopInBackground(server);
        GrpcServer::printAction(QStringLiteral("ProcessSignal exit 服务器已停止。"));
    }
}

} // namespace grpc_server
