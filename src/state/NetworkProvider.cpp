/*
 * Keeps the cloud network's state: the device list, the current device, server nodes, latency info
 * and the net config, all fetched through Tessaro. Each fetch coroutine guards itself with a
 * QPointer and emits changed() after its reply. connectNetwork and reconnectNetwork share
 * _requestNetwork. It first measures latency when none is held, then sends that latency with the
 * device id; a reconnect also asks to skip the last relay. setStage posts a VPN-status event once
 * for each entry into the connected stage. endPendingWork cancels waits ticketed from _work, such
 * as the latency probe.
 */
#include "state/NetworkProvider.h"

#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "core/config/ChannelType.h"
#include "core/event/EventTool.h"
#include "core/log/LogData.h"
#include "core/process/Console.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "state/Providers.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace {

// Missing elements print as "null": a list of "a" and none reads "[a, null]".
QString listText(const QList<std::optional<QString>>& list) {
    QStringList parts;
    for (const auto& element : list)
        parts.append(element.value_or(QStringLiteral("null")));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString latencyText(const std::optional<QList<LatencyInfoEntry>>& info) {
    return info ? ServerNodeLatencyUtil::latencyInfoText(*info) : QStringLiteral("null");
}

// Each entry becomes its ordered JSON form. None stays none, so the request can tell "no info"
// from an empty list.
std::optional<LatencyInfo> wireLatencyInfo(const std::optional<QList<LatencyInfoEntry>>& info) {
    if (!info)
        return std::nullopt;
    LatencyInfo out;
    out.reserve(info->size());
    for (const auto& entry : *info)
        out.append(entry.toOrderedJson());
    return out;
}

// The cache key of a channel, spelled as StorageTool spells the current one.
QString deviceListKey(ChannelType type) {
    // The key is a plain concatenation: for a type whose channelTypeName is "dev" it is
    // "device_list_ChannelType.dev".
    return QStringLiteral("device_list_") + QStringLiteral("ChannelType.") + channelTypeName(type);
}

} // namespace

NetworkProvider::NetworkProvider(NetworkProviderTimings timings, QObject* parent)
    : QObject(parent), _timings(std::move(timings)) {}

NetworkProvider& NetworkProvider::provider() {
    return Providers::get<NetworkProvider>();
}

QCoro::Task<> NetworkProvider::getDeviceList(bool showError, bool showLoading) {
    QPointer<NetworkProvider> self(this);
    // The cached list is taken first, so a failed request still leaves the last stored list in
    // place.
    if (auto cached = StorageTool::localDeviceList())
        _deviceList = std::move(cached);
    // The token is captured before the request, so the check below can detect a sign-out or new
    // sign-in made while it was pending.
    const std::optional<QString> token = AppGlobalData::cloudToken();
    const BaseResponse<DeviceListM> result =
        co_await ServiceHost::get<Tessaro>().getBindList(showError, showLoading);
    if (!self)
        co_return;
    // A list that arrives after the sign-out it was asked under is not kept: the next
    // account must never see it.
    if (result.successed() && AppGlobalData::cloudToken() == token) {
        // A success with no data clears the list, and the cache is then overwritten with an empty
        // list.
        _deviceList = result.data ? result.data->list : std::nullopt;
        StorageTool::saveDeviceList(_deviceList.value_or(QList<DeviceInfoM>()));
    }
    // Emitted on failure too, so observers see the cached list.
    emit changed();
}

QCoro::Task<> NetworkProvider::getDeviceDetail(QString id) {
    QPointer<NetworkProvider> self(this);
    const BaseResponse<DeviceInfoM> result =
        co_await ServiceHost::get<Tessaro>().getDeviceDetail(id);
    if (!self)
        co_return;
    // A failed reply keeps the previous device info.
    if (result.successed())
        _currentDeviceInfo = result.data;
    emit changed();
}

QCoro::Task<> NetworkProvider::getServerNodeList() {
    QPointer<NetworkProvider> self(this);
    const BaseResponse<ServerNodeListM> result =
        co_await ServiceHost::get<Tessaro>().getServerNode();
    if (!self)
        co_return;
    if (result.successed())
        _serverNodeList = result.data ? result.data->serverNodelist : std::nullopt;
    emit changed();
}

QCoro::Task<> NetworkProvider::getLatencyInfo() {
    QPointer<NetworkProvider> self(this);
    co_await getServerNodeList();
    if (!self)
        co_return;
    // A failed node fetch leaves an empty list to probe.
    const QList<ServerNodeM> nodes = _serverNodeList.value_or(QList<ServerNodeM>());
    const ServerNodeLatencyUtil::ProgressCallback onProgress = [](int done, int total) {
        printConsoleLine(QStringLiteral("latency progress: %1/%2").arg(done).arg(total));
    };
    const ServerNodeLatencyUtil::SampleCallback onSample = [](const ServerNodeM& node,
                                                              std::optional<double> sampleMs) {
        printConsoleLine(QStringLiteral("latency sample: ") + node.toString() +
                         QStringLiteral(" -> ") +
                         (sampleMs ? QString::number(*sampleMs) : QStringLiteral("null")));
    };
    // Arguments and tasks are named before they are awaited: temporaries inside a co_await
    // expression are not safe with every compiler.
    QCoro::Task<QList<ServerNodeLatencyResult>> measuring = ServerNodeLatencyUtil::testServerNodes(
        nodes, onProgress, onSample, _timings.latencyProbe, _work.ticket());
    const QList<ServerNodeLatencyResult> results = co_await std::move(measuring);
    if (!self)
        co_return;
    _latencyInfo = ServerNodeLatencyUtil::formatLatencyInfo(results);
    emit changed();
}

QCoro::Task<> NetworkProvider::connectNetwork(QString deviceId) {
    return _requestNetwork(std::move(deviceId), false);
}

QCoro::Task<> NetworkProvider::reconnectNetwork(QString deviceId) {
    return _requestNetwork(std::move(deviceId), true);
}

QCoro::Task<> NetworkProvider::_requestNetwork(QString deviceId, bool reconnect) {
    QPointer<NetworkProvider> self(this);
    const QString verb = reconnect ? QStringLiteral("reconnect") : QStringLiteral("connect");
    // Latency that is missing or empty is measured before any request. A reconnect also logs the
    // gap.
    if (!_latencyInfo || _latencyInfo->isEmpty()) {
        if (reconnect)
            LogData::addLog(QStringLiteral("reconnect severNode latencyInfo is null"),
                            LogType::other);
        co_await getLatencyInfo();
        if (!self)
            co_return;
    }
    LogData::addLog(verb + QStringLiteral(" severNode latencyInfo: ") + latencyText(_latencyInfo),
                    LogType::other);

    const std::optional<LatencyInfo> latency = wireLatencyInfo(_latencyInfo);
    QCoro::Task<BaseResponse<NetConfigM>> request;
    if (reconnect) {
        // The nodes to skip come from the config of the previous connect.
        const QList<std::optional<QString>> skip = skipServerNodes(_netConfigM);
        printConsoleLine(QStringLiteral("skipServerNode----") + listText(skip));
        std::optional<QList<std::optional<QString>>> skipMember;
        // An empty skip list is sent as none rather than as an empty list.
        if (!skip.isEmpty())
            skipMember = skip;
        request = ServiceHost::get<Tessaro>().reconnect(deviceId, latency, skipMember);
    } else {
        request = ServiceHost::get<Tessaro>().connect(deviceId, latency);
    }
    const BaseResponse<NetConfigM> result = co_await std::move(request);
    if (!self)
        co_return;

    // Any failure clears the config, so a later reconnect has no relay to skip.
    if (result.successed() && result.data) {
        _netConfigM = result.data;
        // Before the notification: the connect sequence's observer runs first.
        if (!_haveChangeNetworkPost)
            EventTool::postNetworkConfigChange();
    } else {
        _netConfigM.reset();
    }
    emit changed();
}

QList<std::optional<QString>>
NetworkProvider::skipServerNodes(const std::optional<NetConfigM>& config) {
    // Only the first peer counts. No config or no peers gives an empty list, and a peer with no
    // endpoint gives one none.
    if (!config || !config->netConfig || !config->netConfig->peers ||
        config->netConfig->peers->isEmpty())
        return {};
    const Peers& relay = config->netConfig->peers->first();
    if (!relay.endPoint)
        return {std::nullopt};
    // The host is the text before the first colon: "host:51820" yields "host".
    return {relay.endPoint->section(QLatin1Char(':'), 0, 0)};
}

QCoro::Task<> NetworkProvider::disconnectNetwork() {
    // Missing ids are sent as empty strings; the reply is not inspected.
    const QString deviceId =
        _currentDeviceInfo ? _currentDeviceInfo->id.value_or(QString()) : QString();
    const QString networkId = _networkId.value_or(QString());
    co_await ServiceHost::get<Tessaro>().disconnect(deviceId, networkId);
}

void NetworkProvider::setStage(const QString& stage) {
    _stage = stage;
    // The event is posted only on entry into the connected stage. Repeated connected stages post
    // nothing until another stage resets the flag. The timer is bound to this object, so it never
    // fires after the provider is gone.
    if (stage == kConnectedStage) {
        if (!_vpnConnectedPosted) {
            _vpnConnectedPosted = true;
            QTimer::singleShot(_timings.vpnConnectedPostDelayMs, this,
                               [] { EventTool::postVpnStatusChanged(); });
        }
    } else {
        _vpnConnectedPosted = false;
    }
}

void NetworkProvider::setNetworkId(std::optional<QString> networkId) {
    _networkId = std::move(networkId);
    emit changed();
}

void NetworkProvider::setCurrentDeviceInfo(std::optional<DeviceInfoM> device) {
    _currentDeviceInfo = std::move(device);
    emit changed();
}

// While true, _requestNetwork skips posting the network-config event.
void NetworkProvider::setHaveChangeNetworkPost(bool value) {
    _haveChangeNetworkPost = value;
    emit changed();
}

void NetworkProvider::clearDeviceList() {
    _deviceList.reset();
    // Every channel: a channel chosen in the log view must not keep the old account's list.
    for (ChannelType type : {ChannelType::dev, ChannelType::test, ChannelType::release,
                             ChannelType::cntest, ChannelType::cnrelease, ChannelType::obl})
        SpUtil::getInstance().remove(deviceListKey(type));
    StorageTool::saveDeviceList({});
    emit changed();
}

// Cancelling first shortens the waits, then drained(limitMs) decides the result.
QCoro::Task<bool> NetworkProvider::endPendingWork(int limitMs) {
    _work.cancelAll();
    QCoro::Task<bool> ending = _work.drained(limitMs);
    co_return co_await std::move(ending);
}
