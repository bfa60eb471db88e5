#include "rpc-host/RpcHost.h"

#include "core/process/RpcHostProtocol.h"
#include "rpc-host/ChatServiceImpl.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <grpcpp/grpcpp.h>

namespace rp = rpchostproto;

namespace {

// Diagnostics go to stderr with the process name in front; they are never sent as events.
void warn(const QString& text) {
    std::fprintf(stderr, "tessaro-rpc-host: %s\n", qPrintable(text));
}

// The skeleton of every outgoing event: an object whose "event" field is the given name, to which
// callers add their own fields.
QJsonObject eventLine(const char* name) {
    return {{QStringLiteral("event"), QString::fromLatin1(name)}};
}

// Tells a taken port apart from any other start failure.
std::optional<QString> portTakenMessage(int port) {
    // A port of 0 lets the system choose, so it is never reported as taken.
    if (port <= 0)
        return std::nullopt;
    // Probes by binding the same loopback port: if that bind succeeds, the port is free now and
    // the gRPC failure had another cause.
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        probe.close();
        return std::nullopt;
    }
    // Only address-in-use counts as taken; any other bind error falls through to the generic
    // failure.
    if (probe.serverError() == QAbstractSocket::AddressInUseError)
        return probe.errorString();
    return std::nullopt;
}

} // namespace

RpcHost::RpcHost(QObject* parent) : StdioHost(parent) {}

// A deadline of now cancels open calls instead of waiting for them; server_ is already null here
// if stop handed it to its thread.
RpcHost::~RpcHost() {
    if (server_)
        server_->Shutdown(std::chrono::system_clock::now());
    server_.reset();
}

void RpcHost::handleCommand(const QJsonObject& command) {
    const QString cmd = command.value(QStringLiteral("cmd")).toString();
    if (cmd == QLatin1String(rp::kCmdStart)) {
        start(command);
    } else if (cmd == QLatin1String(rp::kCmdSend)) {
        // A push before a start, after a failed start, or once stop has moved the server into its
        // thread is dropped with a warning.
        if (!service_ || !server_) {
            warn(QStringLiteral("a push while not serving"));
            return;
        }
        chat::ChatMessage message;
        message.set_json(command.value(QStringLiteral("json")).toString().toStdString());
        message.set_type(command.value(QStringLiteral("type")).toString().toStdString());
        service_->sendToClients(message);
    } else if (cmd == QLatin1String(rp::kCmdStop)) {
        // A missing or non-numeric graceMs becomes 0, a shutdown that cancels calls at once.
        stop(command.value(QStringLiteral("graceMs")).toInt(0));
    } else {
        // Only the first 32 characters of an unknown command are echoed, keeping the warning
        // short.
        warn(QStringLiteral("unknown command: ") + cmd.left(32));
    }
}

void RpcHost::start(const QJsonObject& command) {
    if (started_) {
        warn(QStringLiteral("started already"));
        return;
    }
    // Set before any check, so a start that fails still counts and a second start only warns.
    started_ = true;
    const int port = command.value(QStringLiteral("port")).toInt(-1);
    const QByteArray secret = command.value(QStringLiteral("secret")).toString().toLatin1();
    auto failed = [this](const QString& reason) {
        QJsonObject e = eventLine(rp::kEventFailed);
        e.insert(QStringLiteral("reason"), reason);
        emit output(e);
        emit finished(0);
    };
    // Port 0 passes this check and lets gRPC choose; an empty secret is refused here, since the
    // service would refuse every call anyway.
    if (port < 0 || port > 65535 || secret.isEmpty()) {
        failed(QStringLiteral("gRPC 错误: no port or call secret given"));
        return;
    }
    // The service must exist before the builder, because RegisterService takes this instance.
    service_ = std::make_unique<ChatServiceImpl>(secret);
    connect(service_.get(), &ChatServiceImpl::messageReceived, this,
            [this](const chat::ChatMessage& message) {
                QJsonObject e = eventLine(rp::kEventMessage);
                e.insert(QStringLiteral("json"), QString::fromStdString(message.json()));
                e.insert(QStringLiteral("type"), QString::fromStdString(message.type()));
                emit output(e);
            });
    connect(service_.get(), &ChatServiceImpl::clientCountChanged, this, [this](int count) {
        QJsonObject e = eventLine(rp::kEventClients);
        e.insert(QStringLiteral("count"), count);
        emit output(e);
    });

    grpc::ServerBuilder builder;
    // Without this a second server could share the port silently.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    // gRPC writes the bound port here; it stays 0 when the address could not be bound.
    int selectedPort = 0;
    builder.AddListeningPort("127.0.0.1:" + std::to_string(port), grpc::InsecureServerCredentials(),
                             &selectedPort);
    builder.RegisterService(service_.get());
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    // Stops a half-built server before dropping the service registered with it, then works out
    // which failure message to send.
    if (!server || selectedPort == 0) {
        if (server)
            server->Shutdown(std::chrono::system_clock::now());
        server.reset();
        service_.reset();
        if (const auto taken = portTakenMessage(port))
            failed(QStringLiteral("端口占用: ") + *taken);
        else
            failed(QStringLiteral("gRPC 错误: cannot serve on 127.0.0.1:") + QString::number(port));
        return;
    }
    // Held as a shared_ptr so stop can move it into its shutdown thread.
    server_ = std::shared_ptr<grpc::Server>(std::move(server));
    QJsonObject e = eventLine(rp::kEventStarted);
    // The bound port, not the requested one, so a request for 0 reports the port actually in use.
    e.insert(QStringLiteral("port"), selectedPort);
    emit output(e);
}

void RpcHost::stop(int graceMs) {
    if (stopping_)
        return;
    stopping_ = true;
    // Nothing is serving, so report stopped and end at once.
    if (!server_) {
        emit output(eventLine(rp::kEventStopped));
        emit finished(0);
        return;
    }
    // Shutdown waits for the calls to end: keep it off the event loop, so the
    // clients' last messages still come through.
    QThread* thread = QThread::create([server = std::move(server_), graceMs]() mutable {
        // Blocks until the calls end or the grace period runs out, after which the remaining calls
        // are cancelled.
        server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(graceMs));
        // Released on the worker thread too, so the server's teardown never blocks the event loop.
        server.reset();
    });
    // Parented to the host, so the thread object is deleted with it.
    thread->setParent(this);
    // The thread's finished signal is queued back to this thread, so stopped and finished are
    // emitted only after Shutdown has returned.
    connect(thread, &QThread::finished, this, [this] {
        emit output(eventLine(rp::kEventStopped));
        emit finished(0);
    });
    thread->start();
}

// The program is gone and nobody waits for a grace period, so calls are cancelled now, on this
// thread; a stop already under way keeps its own thread.
void RpcHost::handleInputClosed() {
    if (stopping_)
        return;
    stopping_ = true;
    if (server_)
        server_->Shutdown(std::chrono::system_clock::now());
    server_.reset();
    emit finished(0);
}
