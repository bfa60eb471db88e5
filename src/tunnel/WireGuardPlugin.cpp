#include "WireGuardPlugin.h"

#include "GrpcServer.h"
#include "GrpcServerApi.h"
#include "Paths.h"
#include "TunnelServiceProtocol.h"
#include "process/JsonLinesProcess.h"
#include "util/SignalWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <cstdio>
#include <utility>

namespace {
constexpr auto kExitOp = "exit";
// Not an answer of the service: the waits were cancelled.
constexpr auto kCancelledOp = "cancelled";
constexpr int kExitWaitMs = 3000;

void printWarning(const QString& text) {
    std::fprintf(stderr, "[tunnel plugin] %s\n", qPrintable(text));
}

// Holds the services whose plugin let go of them while they still ran: each
// is deleted once it has ended.  Not killed: on end of input (or SIGTERM) the
// service takes its interface down by itself, which a killed one could not.
class ServiceReaper : public QObject {
public:
    static void adopt(JsonLinesProcess* service) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            delete service;
            return;
        }
        if (!current_) {
            current_ = new ServiceReaper(app);
            qAddPostRoutine(&ServiceReaper::endAll);
        }
        service->setParent(current_);
        if (service->process()->state() == QProcess::NotRunning)
            service->deleteLater();
        else
            QObject::connect(service->process(), &QProcess::finished, service,
                             &QObject::deleteLater);
    }

private:
    using QObject::QObject;

    // The application ends: a service still running is asked to end as
    // SIGTERM asks it, and given the time to take its interface down.
    static void endAll() {
        if (!current_)
            return;
        for (JsonLinesProcess* service :
             current_->findChildren<JsonLinesProcess*>(Qt::FindDirectChildrenOnly)) {
            QProcess* process = service->process();
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                process->waitForFinished(kExitWaitMs);
            }
            delete service;
        }
    }

    static inline QPointer<ServiceReaper> current_;
};
} // namespace

WireGuardPlugin::WireGuardPlugin(QObject* parent)
    : QObject(parent), servicePath_(defaultServicePath()) {}

WireGuardPlugin::~WireGuardPlugin() {
    if (!process_)
        return;
    // Not killed: on end of input the service takes its interface down by
    // itself, which a killed service could not.
    disconnect(process_, nullptr, this, nullptr);
    process_->process()->closeWriteChannel();
    ServiceReaper::adopt(std::exchange(process_, nullptr));
}

QString WireGuardPlugin::defaultServicePath() {
    return Paths::helperProgram(QStringLiteral("tessaro-tunnel-service"));
}

void WireGuardPlugin::setGrpcEndpoint(int port, const QByteArray& secret) {
    grpcPort_ = port;
    grpcSecret_ = secret;
}

void WireGuardPlugin::setTimeoutsForTesting(int startMs, int stopMs) {
    startTimeoutMs_ = startMs;
    stopTimeoutMs_ = stopMs;
}

QCoro::Task<TunnelResult> WireGuardPlugin::initialize(const QString& name) {
    if (!tunnelproto::isValidInterfaceName(name))
        co_return TunnelResult::failure(QStringLiteral("invalid tunnel name: ") + name);
    name_ = name;
    if (!QFileInfo(servicePath_).isExecutable())
        co_return TunnelResult::failure(QStringLiteral("tunnel service not found: ") +
                                        servicePath_);
    co_return TunnelResult::success();
}

QCoro::Task<TunnelResult> WireGuardPlugin::start(const QString& serverAddress,
                                                 const QString& config, const QString& providerId) {
    QPointer<WireGuardPlugin> self(this);
    const WorkTicket ticket = work_.ticket();
    if (process_) {
        co_await stop();
        if (!self)
            co_return TunnelResult::failure(QStringLiteral("tunnel plugin gone"));
        if (ticket.cancelled())
            co_return TunnelResult::failure(QStringLiteral("tunnel start cancelled"));
    }
    if (!QFileInfo(servicePath_).isExecutable())
        co_return TunnelResult::failure(QStringLiteral("tunnel service not found: ") +
                                        servicePath_);

    int port = 0;
    QByteArray secret;
    if (grpcPort_) {
        port = *grpcPort_;
        secret = grpcSecret_;
    } else if (const auto server = grpc_server::currentServer(); server && server->isServing()) {
        port = server->boundPort();
        secret = server->secret();
    }

    auto* process =
        new JsonLinesProcess(QStringLiteral("tunnel service"), tunnelproto::kMaxLineBytes, this);
    connect(process, &JsonLinesProcess::objectReceived, this, &WireGuardPlugin::handleObject);
    connect(process, &JsonLinesProcess::warning, this, &printWarning);
    connect(process, &JsonLinesProcess::finished, this, &WireGuardPlugin::onFinished);
    connect(process, &JsonLinesProcess::failedToStart, this, [this](const QString& reason) {
        const QString message = QStringLiteral("tunnel service failed to start: ") + reason;
        releaseProcess();
        emit resultArrived(QString::fromLatin1(kExitOp), false, message);
    });
    process_ = process;
    process->start(servicePath_);

    QJsonObject command{{QStringLiteral("cmd"), QString::fromLatin1(tunnelproto::kCmdStart)},
                        {QStringLiteral("name"), name_},
                        {QStringLiteral("serverAddress"), serverAddress},
                        {QStringLiteral("config"), config},
                        {QStringLiteral("providerId"), providerId},
                        {QStringLiteral("ringLog"),
                         ringLogPath_.isEmpty() ? Paths::tunnelRingLog() : ringLogPath_}};
    if (port > 0 && !secret.isEmpty()) {
        command.insert(QStringLiteral("grpcPort"), port);
        command.insert(QStringLiteral("grpcSecret"), QString::fromLatin1(secret));
    }
    if (process_ == process)
        process->send(command);

    const TunnelResult result =
        co_await awaitResult(QString::fromLatin1(tunnelproto::kCmdStart), startTimeoutMs_);
    if (!self)
        co_return TunnelResult::failure(QStringLiteral("tunnel plugin gone"));
    if (!result.ok && process_ == process && !ticket.cancelled()) {
        // A service that failed its start ends by itself once its input ends.
        co_await stop();
    }
    co_return result;
}

QCoro::Task<TunnelResult> WireGuardPlugin::stop() {
    QPointer<WireGuardPlugin> self(this);
    const WorkTicket ticket = work_.ticket();
    QPointer<JsonLinesProcess> process = process_;
    if (!process)
        co_return TunnelResult::success();

    process->send(QJsonObject{{QStringLiteral("cmd"), QString::fromLatin1(tunnelproto::kCmdStop)}});
    TunnelResult result =
        co_await awaitResult(QString::fromLatin1(tunnelproto::kCmdStop), stopTimeoutMs_);
    if (!self || ticket.cancelled())
        co_return result;
    if (process && process == process_) {
        // Its end arrives as the "exit" answer (onFinished).
        process->process()->closeWriteChannel();
        const TunnelResult ended = co_await awaitResult(QString::fromLatin1(kExitOp), kExitWaitMs);
        if (!self)
            co_return result;
        if (!ended.ok && process && process == process_) {
            printWarning(QStringLiteral("tunnel service did not end; terminating it"));
            process->process()->terminate();
            releaseProcess();
        }
    }
    co_return result;
}

void WireGuardPlugin::cancelWaits() {
    work_.cancelAll();
    emit resultArrived(QString::fromLatin1(kCancelledOp), false, QString());
}

QCoro::Task<TunnelResult> WireGuardPlugin::awaitResult(QString op, int timeoutMs) {
    QPointer<WireGuardPlugin> self(this);
    const WorkTicket ticket = work_.ticket();
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int remaining = int(std::max<qint64>(1, deadline.remainingTime()));
        const auto answer =
            co_await signal_wait::next(this, &WireGuardPlugin::resultArrived, remaining);
        if (!self)
            co_return TunnelResult::failure(QStringLiteral("tunnel plugin gone"));
        if (ticket.cancelled())
            co_return TunnelResult::failure(
                QStringLiteral("wait for the tunnel service cancelled"));
        if (!answer)
            co_return TunnelResult::failure(QStringLiteral("tunnel service did not answer ") + op);
        const auto& [answerOp, ok, error] = *answer;
        if (answerOp == QLatin1String(kExitOp)) {
            // The service ended: a stop (or the wait for the end) is done
            // then, anything else failed.
            if (op == QLatin1String(tunnelproto::kCmdStop) || op == QLatin1String(kExitOp))
                co_return TunnelResult::success();
            co_return TunnelResult::failure(error);
        }
        if (answerOp == op)
            co_return ok ? TunnelResult::success() : TunnelResult::failure(error);
    }
}

void WireGuardPlugin::handleObject(const QJsonObject& object) {
    const QString event = object.value(QStringLiteral("event")).toString();
    if (event == QLatin1String(tunnelproto::kEventStage)) {
        const QString stage = object.value(QStringLiteral("stage")).toString();
        if (tunnelproto::isStageName(stage))
            setStage(stage);
        else
            printWarning(QStringLiteral("unknown tunnel stage: ") + stage.left(64));
    } else if (event == QLatin1String(tunnelproto::kEventResult)) {
        emit resultArrived(object.value(QStringLiteral("op")).toString(),
                           object.value(QStringLiteral("ok")).toBool(),
                           object.value(QStringLiteral("error")).toString());
    }
}

void WireGuardPlugin::onFinished(int exitCode) {
    const QString message = QStringLiteral("tunnel service ended (exit code ") +
                            QString::number(exitCode) + QLatin1Char(')');
    releaseProcess();
    if (stage_ != QLatin1String("disconnected") && stage_ != QLatin1String("denied"))
        setStage(QStringLiteral("disconnected"));
    emit resultArrived(QString::fromLatin1(kExitOp), false, message);
}

void WireGuardPlugin::setStage(const QString& stage) {
    stage_ = stage;
    emit stageChanged(stage);
}

void WireGuardPlugin::releaseProcess() {
    if (!process_)
        return;
    JsonLinesProcess* process = std::exchange(process_, nullptr);
    disconnect(process, nullptr, this, nullptr);
    if (process->process()->state() == QProcess::NotRunning)
        process->deleteLater();
    else
        ServiceReaper::adopt(process); // ends by itself once its input is closed
}
