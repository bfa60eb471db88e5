/*
 * Serialises every change to the one tunnel through a turn queue: startVpn, disconnect, resetVpn
 * and startP2P each take a numbered turn, run, and hand the turn on as they leave. A teardown
 * raises teardownsAsked_ at once, before its turn; starts and resets compare it with the value
 * they saw when asked and give way when it grew, while startsInTurn_ lets the teardown cut their
 * helper waits short. downSince_ records a completed teardown so that a later one finding
 * everything down does nothing. Worker messages are dispatched here, on the event loop, to events,
 * the gRPC clients or the log.
 */
#include "tunnel/WireGuardUtil.h"

#include "core/event/EventTool.h"
#include "core/log/LogData.h"
#include "core/log/SecretMask.h"
#include "core/util/SignalWait.h"
#include "state/NetworkProvider.h"
#include "tunnel/ByeUdpClient.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/P2PWorkerTags.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>

namespace {

// Worker lines are already prefixed by the worker; only secrets go.
void printWorkerLog(const QString& text) {
    // Unlike printAction, no kLogPrefix is added.
    LogData::addLog(SecretMask::maskText(text), LogType::remote);
}
} // namespace

WireGuardUtil::WireGuardUtil(Options options)
    : wireGuard_(new WireGuardPlugin(options.tunnel, this)) {
    // The plugin is this object's QObject child, so it is deleted with it.
    connect(wireGuard_, &WireGuardPlugin::stageChanged, this, [](const QString& stage) {
        printAction(stage);
        NetworkProvider::provider().setStage(stage);
    });
    connect(&p2pWorker_, &P2PWorkerHost::message, this, &WireGuardUtil::dispatchWorkerMessage);
    connect(&byeWorker_, &ByeWorker::message, this, &WireGuardUtil::onByeMessage);
    watchConnectivity();
}

void WireGuardUtil::printAction(const QString& text) {
    LogData::addLog(kLogPrefix + SecretMask::maskText(text), LogType::remote);
}

QCoro::Task<> WireGuardUtil::wireguardInitialize() {
    const TunnelResult result = co_await wireGuard_->initialize(WireGuardPlugin::kServiceName);
    if (result.ok)
        printAction(QStringLiteral("-------- Initialize success -------"));
    else
        printAction(QStringLiteral("-------- Initialize failed ----") + result.error +
                    QStringLiteral("\nat WireGuardPlugin::initialize"));
}

QCoro::Task<bool> WireGuardUtil::takeTurn() {
    // The waits resume from the event loop: this object may have ended by then.
    QPointer<WireGuardUtil> self(this);
    // Post-increment hands out 0, 1, 2, …; with currentTurn_ at 0 the first caller runs at once
    // and the second waits until endTurn raises currentTurn_ to 1.
    const quint64 turn = nextTurn_++;
    while (self && currentTurn_ != turn)
        co_await signal_wait::next(self.data(), &WireGuardUtil::turnEnded);
    co_return self != nullptr;
}

void WireGuardUtil::endTurn() {
    ++currentTurn_;
    emit turnEnded();
}

auto WireGuardUtil::endsTurnOnLeaving(QPointer<WireGuardUtil> self) {
    // The QPointer is captured so that a guard outliving this object does nothing.
    return qScopeGuard([self] {
        if (self)
            self->endTurn();
    });
}

QCoro::Task<> WireGuardUtil::startVpn(std::optional<NetConfig> netConfig,
                                      std::optional<Connection> connection) {
    const quint64 asked = teardownsAsked_;
    const WorkTicket ticket = work_.ticket();
    QPointer<WireGuardUtil> self(this);
    // Only after the turn is held may its guard exist; a false takeTurn holds no turn to end.
    if (!co_await takeTurn())
        co_return;
    const auto turn = endsTurnOnLeaving(self);
    // endPendingWork's cancelAll can arrive while the turn is awaited.
    if (ticket.cancelled())
        co_return;
    // Stored before the teardown check, so a dropped start still leaves what a later reset
    // restarts with.
    netConfig_ = std::move(netConfig);
    connection_ = std::move(connection);
    // Example: asked was 3, a disconnect raised the count to 4 while this waited, so 4 != 3 drops
    // the start.
    if (teardownsAsked_ != asked) {
        // The connection is going: a tunnel started now would outlive it.
        printAction(QStringLiteral("start dropped: the connection is being torn down"));
        co_return;
    }
    co_await startVpnInTurn(asked);
}

QCoro::Task<> WireGuardUtil::startVpnInTurn(quint64 asked) {
    if (!netConfig_ || !netConfig_->isAvailability()) {
        printAction(QStringLiteral("vpn config isAvailability is false"));
        co_return;
    }
    // Anything started makes an earlier "already down" untrue.
    downSince_.reset();
    QString serverAddress;
    if (netConfig_->peers && !netConfig_->peers->isEmpty())
        serverAddress = netConfig_->peers->first().endPoint.value_or(QString());
    // Rendered here and handed only to the plugin; it holds the private key.
    const QString configText = netConfig_->wireGuardConfig();
    const WorkTicket ticket = work_.ticket();

    QPointer<WireGuardUtil> self(this);
    // A retry increments again inside its start; the guard undoes each level, so the count is 0
    // only when no start is in its turn.
    ++startsInTurn_;
    const auto inTurn = qScopeGuard([self] {
        if (self)
            --self->startsInTurn_;
    });
    auto droppedForTeardown = [this, asked] {
        if (teardownsAsked_ == asked)
            return false;
        printAction(QStringLiteral("start dropped: the connection is being torn down"));
        return true;
    };
    // The gRPC server must be up before the tunnel service is told to call it.
    co_await grpc_server::startGrpcServer();
    if (ticket.cancelled() || droppedForTeardown())
        co_return;
    const TunnelResult started =
        co_await wireGuard_->start(serverAddress, configText, WireGuardPlugin::kProviderId);
    // A cancelled ticket ends here even after a successful start, spawning no worker.
    if (ticket.cancelled())
        co_return;
    if (started.ok) {
        // Not awaited: on a failed spawn it awaits resetVpn, which waits for this start's turn to
        // end.
        connectionTcpChannel(false);
        co_return;
    }
    // A failure caused by a teardown's cancelWaits is neither logged as a failure nor retried.
    if (droppedForTeardown())
        co_return;

    printAction(QStringLiteral("------ Failed to start -----:") + started.error +
                QStringLiteral("\nat WireGuardPlugin::start"));
    // startRetries_ only rises, so the first failed start of the process earns the single retry
    // and later failures do not.
    if (startRetries_ < 1 && teardownsAsked_ == asked) {
        ++startRetries_;
        // The re-initialise is not awaited; the retry starts while it runs.
        wireguardInitialize();
        co_await startVpnInTurn(asked);
    }
}

QCoro::Task<TunnelResult> WireGuardUtil::stopVpn() {
    printAction(QStringLiteral("--------- stopVpn() ----------"));
    co_return co_await wireGuard_->stop();
}

QCoro::Task<> WireGuardUtil::disconnect(bool withBye) {
    // Pre-increment: asked is this teardown's own number, seen at once by every start or reset
    // waiting in the queue.
    const quint64 asked = ++teardownsAsked_;
    // A start in its turn would only be undone by this teardown: its waits
    // for the helpers end now, so a silent one cannot hold the teardown.
    if (startsInTurn_ > 0) {
        // Ending the helpers' waits lets the start leave its turn promptly, so this teardown is
        // not held behind it.
        grpc_server::abandonStart();
        wireGuard_->cancelWaits();
    }
    QPointer<WireGuardUtil> self(this);
    if (!co_await takeTurn())
        co_return;
    const auto turn = endsTurnOnLeaving(self);
    // Example: a reset running when this teardown became number 5 completes its own disconnect,
    // sets downSince_ to 5 and skips its restart; 5 >= 5 with nothing running means there is
    // nothing left to do.
    if (downSince_ && *downSince_ >= asked && !wireGuard_->isRunning() &&
        !grpc_server::currentServer() && !p2pWorker_.isRunning()) {
        // A reset running when this was asked took everything down and
        // started nothing again.
        printAction(QStringLiteral("--------- already disconnected ----------"));
        co_return;
    }
    co_await disconnectInTurn(withBye);
}

QCoro::Task<> WireGuardUtil::disconnectInTurn(bool withBye) {
    printAction(QStringLiteral("--------- Disconnected start ----------"));
    QPointer<WireGuardUtil> self(this);
    // Workers go first so nothing forwards to them while the gRPC server and then the tunnel are
    // stopped.
    co_await killIsolate();
    co_await grpc_server::stopGrpcServer();
    // Each await resumes from the event loop, where this object may already be gone.
    if (!self)
        co_return;
    // Not one conditional expression: GCC frees the awaited result of one of
    // its branches too early.
    TunnelResult result;
    if (withBye)
        result = co_await notifyBackCloudNode();
    else
        result = co_await stopVpn();
    if (!self)
        co_return;
    if (!result.ok) {
        printAction(QStringLiteral("--------- Failed to disconnect ---") + result.error);
        co_return;
    }
    // teardownsAsked_ rather than asked, so teardowns asked while this one ran also count as done;
    // a failure leaves downSince_ unchanged.
    downSince_ = teardownsAsked_;
    printAction(QStringLiteral("--------- Disconnected success ----------"));
}

QCoro::Task<> WireGuardUtil::resetVpn() {
    printAction(QStringLiteral("--------- resetVpn() ----------"));
    const quint64 asked = teardownsAsked_;
    const WorkTicket ticket = work_.ticket();
    QPointer<WireGuardUtil> self(this);
    if (!co_await takeTurn())
        co_return;
    const auto turn = endsTurnOnLeaving(self);
    // The bye-notice teardown is skipped when a teardown was asked meanwhile or the work was
    // cancelled, and the restart is then skipped too.
    if (teardownsAsked_ == asked && !ticket.cancelled())
        co_await disconnectInTurn(true);
    if (ticket.cancelled())
        co_return;
    if (teardownsAsked_ != asked) {
        printAction(QStringLiteral("--------- resetVpn() ended by a teardown ----------"));
        co_return;
    }
    // Restarts with the netConfig_ and connection_ last stored.
    co_await startVpnInTurn(asked);
}

void WireGuardUtil::startP2P() {
    // self is a parameter, not a capture, so it lives in the coroutine frame after the temporary
    // lambda is gone.
    [](QPointer<WireGuardUtil> self) -> QCoro::Task<> {
        // asked is read before the turn, the same way startVpn reads it.
        const quint64 asked = self->teardownsAsked_;
        if (!co_await self->takeTurn())
            co_return;
        const auto turn = endsTurnOnLeaving(self);
        if (self->teardownsAsked_ != asked) {
            printAction(QStringLiteral("p2p restart dropped: the connection is being torn down"));
            co_return;
        }
        // Not awaited: a failed spawn resets the tunnel, which takes its own turn.
        self->connectionTcpChannel(true);
    }(this);
}

QCoro::Task<> WireGuardUtil::connectionTcpChannel(bool autoConnect) {
    // Without a stored connection no worker is spawned and downSince_ is left as it was.
    if (!connection_)
        co_return;
    co_await killIsolate();
    const P2PWorkerArgs args{netConfig_, *connection_, autoConnect};
    if (const std::optional<QString> error = p2pWorker_.spawn(args)) {
        co_await resetVpn();
        printAction(QStringLiteral("startTcpChannelConnection Error: ") + *error);
        co_return;
    }
    // A running worker means the connection is no longer down.
    downSince_.reset();
}

QCoro::Task<> WireGuardUtil::killIsolate() {
    printAction(QStringLiteral("--------- killIsolate() ----------"));
    p2pWorker_.kill();
    byeWorker_.kill();
    // Whatever the tunnel service sends now has no worker to go to.
    grpc_server::messageForwarder() = nullptr;
    co_return;
}

QCoro::Task<TunnelResult> WireGuardUtil::notifyBackCloudNode() {
    // The bye notice needs a target; an empty or absent one counts as none.
    const std::optional<QString> target = connection_ ? connection_->target : std::nullopt;
    if (!target || target->isEmpty()) {
        // Nobody to tell; the tunnel still goes down.
        printAction(QStringLiteral("no connection record: bye notice not sent"));
        co_return co_await stopVpn();
    }
    QPointer<WireGuardUtil> self(this);
    const WorkTicket ticket = work_.ticket();
    // The kill-after limit sits 1000 ms past the wait: 3000 ms with the defaults.
    byeWorker_.setKillAfterMs(byeWaitMs_ + 1000);
    byeWorker_.spawn(*target, byePort_);
    // Precise: a coarse timer may end up to 5 % early, and the device is
    // promised its full time.
    const bool waited =
        co_await ticket.sleep(std::chrono::milliseconds(byeWaitMs_), Qt::PreciseTimer);
    // waited is false when the ticket's cancel cuts the sleep short.
    if (!self)
        co_return TunnelResult::failure(QStringLiteral("tunnel control gone"));
    printAction(QStringLiteral("--------- kill bye worker ----------"));
    byeWorker_.kill();
    if (!waited)
        co_return TunnelResult::failure(QStringLiteral("bye wait cancelled"));
    // Only after the full wait does the tunnel go down, so the notice travels through it.
    co_return co_await stopVpn();
}

QCoro::Task<bool> WireGuardUtil::endPendingWork(int limitMs) {
    QPointer<WireGuardUtil> self(this);
    // One deadline is shared by the three drains: with limitMs 1000 and the first taking 300 ms,
    // the plugin gets about 700 ms and the servers what is left.
    const QDeadlineTimer deadline(limitMs);
    // Cancelling first keeps anything queued from starting while the drains wait.
    work_.cancelAll();
    wireGuard_->cancelWaits();
    grpc_server::abandonStart();
    QCoro::Task<bool> utilEnding = work_.drained(limitMs);
    const bool util = co_await std::move(utilEnding);
    if (!self)
        co_return false;
    const int rest = signal_wait::msLeft(deadline);
    QCoro::Task<bool> pluginEnding = wireGuard_->drained(rest);
    const bool plugin = co_await std::move(pluginEnding);
    // A teardown leaves the gRPC server's shutdown running on its own.
    const int last = signal_wait::msLeft(deadline);
    QCoro::Task<bool> serversEnding = grpc_server::endPendingStops(last);
    const bool servers = co_await std::move(serversEnding);
    // True only when all three drained before the deadline.
    co_return util&& plugin&& servers;
}

void WireGuardUtil::onByeMessage(const QVariant& message) {
    // The bye worker sends only a finish string or a tagged log map; anything else is ignored.
    if (message.typeId() == QMetaType::QString) {
        if (message.toString() == ByeUdpClient::kNotifyFinish)
            printAction(QStringLiteral("--------Notify KVM to drop back on the cloud node and turn "
                                       "off the VPN.--------"));
        return;
    }
    if (message.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = message.toMap();
        if (map.value(QStringLiteral("tag")).toString() == p2p_tags::kPrintLog)
            printWorkerLog(map.value(QStringLiteral("data")).toString());
    }
}

std::optional<Connection>
WireGuardUtil::getConnectionByMac(const std::optional<QString>& mac,
                                  const std::optional<QList<DeviceConfig>>& kvmList) {
    // Either input absent, an unknown MAC, or a device without a channel IP yields no record.
    if (!mac || !kvmList)
        return std::nullopt;
    const std::optional<DeviceConfig> device = DeviceConfig::findByMac(*kvmList, mac);
    if (!device || !device->channelIp || device->channelIp->isEmpty())
        return std::nullopt;
    Connection connection;
    connection.target = *device->channelIp;
    connection.allowedIps = *device->channelIp + QStringLiteral("/32");
    return connection;
}

void WireGuardUtil::dispatchWorkerMessage(const QVariant& message) {
    if (message.metaType() == QMetaType::fromType<P2PWorkerPortPtr>()) {
        // The worker's inbound port: from now on the tunnel service's
        // messages go to it.
        const std::weak_ptr<P2PWorkerPort> port = message.value<P2PWorkerPortPtr>();
        grpc_server::messageForwarder() = [port](const tunnelchat::Message& m) {
            if (const P2PWorkerPortPtr target = port.lock())
                target->send({{QStringLiteral("json"), m.json}, {QStringLiteral("type"), m.type}});
        };
        return;
    }
    // Only a two-element list is printed, as two lines; any other size is ignored.
    if (message.typeId() == QMetaType::QVariantList || message.typeId() == QMetaType::QStringList) {
        const QVariantList list = message.toList();
        if (list.size() == 2)
            printAction(list.at(0).toString() + QLatin1Char('\n') + list.at(1).toString());
        return;
    }
    if (message.typeId() != QMetaType::QVariantMap)
        return;

    const QVariantMap map = message.toMap();
    const QString tag = map.value(QStringLiteral("tag")).toString();
    const QVariant data = map.value(QStringLiteral("data"));
    if (tag == p2p_tags::kConnectivity) {
        // A tagged value that is not a bool posts no event.
        if (data.typeId() == QMetaType::Bool)
            EventTool::postVpnConnectivityStatusChange(data.toBool());
    } else if (tag == p2p_tags::kP2pStatus) {
        if (data.typeId() == QMetaType::Bool)
            EventTool::postP2pStatusChanged(data.toBool());
    } else if (tag == p2p_tags::kSetConfig) {
        bool idOk = false;
        // Forwarded only when the id parses as an integer and the data is a string.
        const qint64 id = map.value(QStringLiteral("id")).toLongLong(&idOk);
        if (idOk && data.typeId() == QMetaType::QString)
            grpc_server::sendMessageToClients(id, data.toString());
    } else if (tag == p2p_tags::kRpcException) {
        // Not awaited: the reset waits for its own turn behind whatever runs.
        resetVpn();
    } else if (tag == p2p_tags::kPrintLog) {
        printWorkerLog(data.toString());
    }
}

std::optional<QString>
WireGuardUtil::connectivityLogLine(QNetworkInformation::Reachability reachability,
                                   QNetworkInformation::TransportMedium medium) {
    // Disconnected wins over any medium; media other than cellular and Wi-Fi log nothing.
    if (reachability == QNetworkInformation::Reachability::Disconnected)
        return QStringLiteral("❌ 网络已断开");
    if (medium == QNetworkInformation::TransportMedium::Cellular)
        return QStringLiteral("📶 切换到移动网络");
    if (medium == QNetworkInformation::TransportMedium::WiFi)
        return QStringLiteral("🛜 切换到 Wi-Fi");
    return std::nullopt;
}

void WireGuardUtil::watchConnectivity() {
    // Without a backend the network counts as available and nothing is logged.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    // Seeded so that a first signal repeating the current state logs nothing.
    lastConnectivity_ = std::make_pair(info->reachability(), info->transportMedium());
    // Both signals reach one slot; comparing the whole pair makes a change reported by both log
    // once.
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            &WireGuardUtil::onConnectivityChanged);
    connect(info, &QNetworkInformation::transportMediumChanged, this,
            &WireGuardUtil::onConnectivityChanged);
}

void WireGuardUtil::onConnectivityChanged() {
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    const auto now = std::make_pair(info->reachability(), info->transportMedium());
    if (lastConnectivity_ == now)
        return;
    lastConnectivity_ = now;
    if (const std::optional<QString> line = connectivityLogLine(now.first, now.second))
        printAction(*line);
}
