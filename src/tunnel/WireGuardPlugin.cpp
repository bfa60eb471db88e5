/*
 * Runs a tunnel through the separate tunnel service. start() opens a TunnelServiceLink, sends a
 * start command with an optional gRPC port and secret, and waits for the matching result; stop()
 * sends stop, then closes the link's input and waits for the service's end. Every answer,
 * including the synthetic "exit" on a closed or failed connection and "cancelled" from
 * cancelWaits(), arrives through resultArrived, which awaitResult() filters by operation. Stage
 * events reach stageChanged and ring-log events go to RingLogWriter.
 */
#include "tunnel/WireGuardPlugin.h"

#include "base/ServiceHost.h"
#include "core/Paths.h"
#include "core/config/BuildConfig.h"
#include "core/util/SignalWait.h"
#include "tunnel/GrpcServer.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/TunnelServiceLink.h"
#include "tunnel/TunnelServiceProtocol.h"
#include "tunnel/TunnelServiceReaper.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <cstdio>
#include <utility>

#ifndef TESSARO_TUNNEL_SERVICE_SOCKET
#define TESSARO_TUNNEL_SERVICE_SOCKET "/run/tessaro/tunnel.sock"
#endif

namespace {
// Synthetic op emitted by onClosed() and by a failed connect; awaitResult() counts it as success
// only while waiting for a stop or for the end itself.
constexpr auto kExitOp = "exit";
// Not an answer of the service: the waits were cancelled.
constexpr auto kCancelledOp = "cancelled";
constexpr int kExitWaitMs = 3000;

void printWarning(const QString& text) {
    std::fprintf(stderr, "[tunnel plugin] %s\n", qPrintable(text));
}

} // namespace

WireGuardPlugin::WireGuardPlugin(QObject* parent) : WireGuardPlugin(Options{}, parent) {}

WireGuardPlugin::WireGuardPlugin(Options options, QObject* parent)
    : QObject(parent), options_(options), serviceSocket_(defaultServiceSocket()) {
    // The reaper takes the connection over at this plugin's end: it must be there already.
    if (ServiceHost::active())
        ServiceHost::get<TunnelServiceReaper>();
}

WireGuardPlugin::~WireGuardPlugin() {
    if (!link_)
        return;
    // On end of input the service takes its interface down by itself.
    disconnect(link_, nullptr, this, nullptr);
    TunnelServiceReaper::adopt(std::exchange(link_, nullptr));
}

QString WireGuardPlugin::defaultServiceSocket() {
    // A development build may run its own tunnel service; a release build only
    // ever hands its keys to the system's.
    if constexpr (BuildConfig::development) {
        const QString own = qEnvironmentVariable("TESSARO_TUNNEL_SERVICE_SOCKET");
        if (!own.isEmpty())
            return own;
    }
    return QStringLiteral(TESSARO_TUNNEL_SERVICE_SOCKET);
}

void WireGuardPlugin::setGrpcEndpoint(int port, const QByteArray& secret) {
    grpcPort_ = port;
    grpcSecret_ = secret;
}

QCoro::Task<TunnelResult> WireGuardPlugin::initialize(const QString& name) {
    // The name goes into the start command and on to the service, so it is checked first: "tun0"
    // passes, "tun 0" fails on the space.
    if (!tunnelproto::isValidInterfaceName(name))
        co_return TunnelResult::failure(QStringLiteral("invalid tunnel name: ") + name);
    name_ = name;
    if (!QFileInfo::exists(serviceSocket_))
        co_return TunnelResult::failure(QStringLiteral("tunnel service not found: ") +
                                        serviceSocket_);
    co_return TunnelResult::success();
}

QCoro::Task<TunnelResult> WireGuardPlugin::start(const QString& serverAddress,
                                                 const QString& config, const QString& providerId) {
    // The coroutine may resume after the plugin is deleted; self is null then, and each resume
    // point checks it before touching members.
    QPointer<WireGuardPlugin> self(this);
    const WorkTicket ticket = work_.ticket();
    if (link_) {
        co_await stop();
        if (!self)
            co_return TunnelResult::failure(QStringLiteral("tunnel plugin gone"));
        if (ticket.cancelled())
            co_return TunnelResult::failure(QStringLiteral("tunnel start cancelled"));
    }
    if (!QFileInfo::exists(serviceSocket_))
        co_return TunnelResult::failure(QStringLiteral("tunnel service not found: ") +
                                        serviceSocket_);

    int port = 0;
    QByteArray secret;
    // An endpoint set through setGrpcEndpoint() wins over the running server's; with neither, port
    // stays 0 and no gRPC fields are sent.
    if (grpcPort_) {
        port = *grpcPort_;
        secret = grpcSecret_;
    } else if (const auto server = grpc_server::currentServer(); server && server->isServing()) {
        port = server->boundPort();
        secret = server->secret();
    }

    ringLog_.setPath(ringLogPath_.isEmpty() ? Paths::tunnelRingLog() : ringLogPath_);
    ringLogFailed_ = false;
    auto* link = new TunnelServiceLink(tunnelproto::kMaxLineBytes, this);
    connect(link, &TunnelServiceLink::objectReceived, this, &WireGuardPlugin::handleObject);
    connect(link, &TunnelServiceLink::warning, this, &printWarning);
    connect(link, &TunnelServiceLink::closed, this, &WireGuardPlugin::onClosed);
    // A failed connect is reported as "exit", so the start waiting in awaitResult() fails at once
    // with this message instead of running into its timeout.
    connect(link, &TunnelServiceLink::failedToConnect, this, [this](const QString& reason) {
        const QString message = QStringLiteral("cannot reach the tunnel service at ") +
                                serviceSocket_ + QStringLiteral(": ") + reason;
        releaseLink();
        emit resultArrived(QString::fromLatin1(kExitOp), false, message);
    });
    link_ = link;

    QJsonObject command{{QStringLiteral("cmd"), QString::fromLatin1(tunnelproto::kCmdStart)},
                        {QStringLiteral("name"), name_},
                        {QStringLiteral("serverAddress"), serverAddress},
                        {QStringLiteral("config"), config},
                        {QStringLiteral("providerId"), providerId}};
    if (port > 0 && !secret.isEmpty()) {
        command.insert(QStringLiteral("grpcPort"), port);
        command.insert(QStringLiteral("grpcSecret"), QString::fromLatin1(secret));
    }
    // Waits for the connection inside the link.
    link->send(command);
    // The start line is already in the link's pending buffer and goes out when connected() fires;
    // a connect that fails never sends it.
    link->connectTo(serviceSocket_);

    const TunnelResult result =
        co_await awaitResult(QString::fromLatin1(tunnelproto::kCmdStart), options_.startTimeoutMs);
    if (!self)
        co_return TunnelResult::failure(QStringLiteral("tunnel plugin gone"));
    // Skipped when the link was already replaced or released (by onClosed() or the failed-connect
    // handler) or the waits were cancelled.
    if (!result.ok && link_ == link && !ticket.cancelled()) {
        // A service that failed its start ends by itself once its input ends.
        co_await stop();
    }
    co_return result;
}

QCoro::Task<TunnelResult> WireGuardPlugin::stop() {
    QPointer<WireGuardPlugin> self(this);
    const WorkTicket ticket = work_.ticket();
    QPointer<TunnelServiceLink> link = link_;
    if (!link)
        co_return TunnelResult::success();

    link->send(QJsonObject{{QStringLiteral("cmd"), QString::fromLatin1(tunnelproto::kCmdStop)}});
    TunnelResult result =
        co_await awaitResult(QString::fromLatin1(tunnelproto::kCmdStop), options_.stopTimeoutMs);
    if (!self || ticket.cancelled())
        co_return result;
    // The link == link_ check keeps this older stop from closing the input of a link a newer start
    // has opened.
    if (link && link == link_) {
        // Its end arrives as the "exit" answer (onClosed).
        link->closeInput();
        const TunnelResult ended = co_await awaitResult(QString::fromLatin1(kExitOp), kExitWaitMs);
        if (!self)
            co_return result;
        if (!ended.ok && link && link == link_) {
            // Its input is closed: it ends once its interface is down.
            printWarning(QStringLiteral("tunnel service did not end yet; letting it go"));
            releaseLink();
        }
    }
    co_return result;
}

void WireGuardPlugin::cancelWaits() {
    work_.cancelAll();
    // The dummy answer wakes every pending awaitResult(), which then sees its ticket cancelled;
    // its op text matches none that a caller waits for.
    emit resultArrived(QString::fromLatin1(kCancelledOp), false, QString());
}

QCoro::Task<TunnelResult> WireGuardPlugin::awaitResult(QString op, int timeoutMs) {
    QPointer<WireGuardPlugin> self(this);
    const WorkTicket ticket = work_.ticket();
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The remaining time is recomputed on each pass, so skipped answers do not extend the
        // wait: with 5000 ms and an unrelated answer after 1200 ms, the next wait gets about 3800
        // ms.
        const int remaining = signal_wait::msLeft(deadline, 1);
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
        // Answers for other ops are skipped and the loop waits again, for example a late "start"
        // result while waiting for "stop".
        if (answerOp == op)
            co_return ok ? TunnelResult::success() : TunnelResult::failure(error);
    }
}

void WireGuardPlugin::handleObject(const QJsonObject& object) {
    const QString event = object.value(QStringLiteral("event")).toString();
    if (event == QLatin1String(tunnelproto::kEventStage)) {
        const QString stage = object.value(QStringLiteral("stage")).toString();
        if (!tunnelproto::isStageName(stage))
            printWarning(QStringLiteral("unknown tunnel stage: ") + stage.left(64));
        setStage(tunnelproto::programStage(stage));
    } else if (event == QLatin1String(tunnelproto::kEventResult)) {
        // Missing fields read as empty or false, so an object without "ok" counts as a failure of
        // its op.
        emit resultArrived(object.value(QStringLiteral("op")).toString(),
                           object.value(QStringLiteral("ok")).toBool(),
                           object.value(QStringLiteral("error")).toString());
    } else if (event == QLatin1String(tunnelproto::kEventRingReset)) {
        writeRing(object, true);
    } else if (event == QLatin1String(tunnelproto::kEventRingLine)) {
        writeRing(object, false);
    }
}

void WireGuardPlugin::writeRing(const QJsonObject& object, bool reset) {
    bool written = false;
    if (reset) {
        written = ringLog_.reset();
    } else {
        // A time that is not a positive integer is taken as now.
        const qint64 timeNs = std::max<qint64>(0, object.value(QStringLiteral("time")).toInteger());
        written = ringLog_.append(object.value(QStringLiteral("text")).toString(), timeNs);
    }
    // Told once per tunnel: it would otherwise repeat with every line.
    if (!written && !ringLogFailed_) {
        ringLogFailed_ = true;
        printWarning(QStringLiteral("ring log not written: ") + ringLog_.errorString());
    }
}

void WireGuardPlugin::onClosed() {
    const QString message = QStringLiteral("the tunnel service ended its connection");
    // The link is released before the "exit" answer goes out, so link_ is already null when any
    // waiter checks it.
    releaseLink();
    if (stage_ != QLatin1String("disconnected"))
        setStage(QStringLiteral("disconnected"));
    emit resultArrived(QString::fromLatin1(kExitOp), false, message);
}

void WireGuardPlugin::setStage(const QString& stage) {
    stage_ = stage;
    emit stageChanged(stage);
}

void WireGuardPlugin::releaseLink() {
    if (!link_)
        return;
    TunnelServiceLink* link = std::exchange(link_, nullptr);
    disconnect(link, nullptr, this, nullptr);
    // A link whose service already closed its end has nothing left to wait for; deleteLater() is
    // used because this can run inside one of the link's own signals.
    if (!link->isOpen())
        link->deleteLater();
    else
        TunnelServiceReaper::adopt(link); // ends by itself once its input is closed
}
