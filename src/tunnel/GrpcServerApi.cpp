#include "tunnel/GrpcServerApi.h"

#include "base/ServiceHost.h"
#include "core/util/SignalWait.h"
#include "tunnel/GrpcServer.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <vector>

namespace grpc_server {

namespace {
// The servers of one run.
class Servers : public QObject {
public:
    ~Servers() override {
        // The run's end: the hosts still serving or shutting down end now.
        ending = true;
        std::vector<std::shared_ptr<GrpcServer>> all = stopping;
        if (current)
            all.push_back(current);
        // All killed first, so their ends are waited for together; each stop
        // under way then ends as its host did.
        for (const std::shared_ptr<GrpcServer>& server : all)
            server->endHost();
        for (const std::shared_ptr<GrpcServer>& server : all)
            server->endHostNow();
    }

    std::function<void(const tunnelchat::Message&)> forwarder;
    std::shared_ptr<GrpcServer> current;
    // Servers whose shutdown is still running; the next start waits for them so
    // the port is free again.
    std::vector<std::shared_ptr<GrpcServer>> stopping;
    int port = kDefaultPort;
    // Set as the run ends: a start or stop woken by its host's end goes no further.
    bool ending = false;
};

bool going(const QPointer<Servers>& run) {
    return run && !run->ending;
}

Servers& servers() {
    return ServiceHost::get<Servers>();
}

QCoro::Task<> stopInBackground(std::shared_ptr<GrpcServer> server) {
    // The run may end while the stop runs.
    const QPointer<Servers> run(&servers());
    run->stopping.push_back(server);
    co_await server->stop();
    if (!going(run))
        co_return;
    auto& list = run->stopping;
    list.erase(std::remove(list.begin(), list.end(), server), list.end());
}
} // namespace

std::function<void(const tunnelchat::Message&)>& messageForwarder() {
    return servers().forwarder;
}

void makeIn(ServiceHost& host) {
    host.makeInOrder<Servers>();
}

std::shared_ptr<GrpcServer> currentServer() {
    return servers().current;
}

void setListenPort(int value) {
    servers().port = value;
}
int listenPort() {
    return servers().port;
}

QCoro::Task<> startGrpcServer() {
    const QPointer<Servers> run(&servers());
    if (const std::shared_ptr<GrpcServer> running = run->current) {
        co_await running->stop();
        if (!going(run))
            co_return;
        if (run->current == running)
            run->current.reset();
    }
    const auto pending = run->stopping;
    for (const auto& server : pending) {
        co_await server->stop();
        if (!going(run))
            co_return;
    }
    auto server = std::make_shared<GrpcServer>(run->port);
    Servers* const owner = run.data();
    QObject::connect(server.get(), &GrpcServer::messageReceived, owner,
                     [owner](const tunnelchat::Message& message) {
                         // Dropped while no worker has announced itself.
                         if (owner->forwarder)
                             owner->forwarder(message);
                     });
    run->current = server;
    co_await server->start();
}

QCoro::Task<> stopGrpcServer() {
    sendMessageWithStop();
    // A precise timer: the clients are promised the full notice period.
    QTimer notice;
    notice.setTimerType(Qt::PreciseTimer);
    notice.setSingleShot(true);
    notice.start(kStopNoticeMs);
    const QPointer<Servers> run(&servers());
    co_await notice;
    if (!going(run))
        co_return;
    if (std::shared_ptr<GrpcServer> server = run->current) {
        run->current.reset();
        stopInBackground(std::move(server));
    }
}

QCoro::Task<bool> endPendingStops(int limitMs) {
    const QDeadlineTimer deadline(limitMs);
    const QPointer<Servers> run(&servers());
    bool inTime = true;
    // A stop's end takes its server off the list before anything else runs.
    while (going(run) && !run->stopping.empty()) {
        const std::shared_ptr<GrpcServer> server = run->stopping.front();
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
    if (const std::shared_ptr<GrpcServer> server = servers().current;
        server && server->isStarting()) {
        GrpcServer::printAction(
            QStringLiteral("start abandoned: the connection is being torn down"));
        server->endHost();
    }
}

void sendMessageWithStop() {
    if (const auto server = servers().current)
        server->sendMessageToClients(-1, QStringLiteral("stop_server"),
                                     QStringLiteral("I'm stop grpc server"));
}

void sendMessageToClients(qint64 id, const QString& text) {
    if (const auto server = servers().current)
        server->sendMessageToClients(id, QStringLiteral("configuration"), text);
}

void onProcessSignal() {
    if (std::shared_ptr<GrpcServer> server = servers().current) {
        servers().current.reset();
        stopInBackground(server);
        GrpcServer::printAction(QStringLiteral("ProcessSignal exit 服务器已停止。"));
    }
}

} // namespace grpc_server
