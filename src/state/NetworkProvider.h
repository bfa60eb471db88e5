#pragma once

#include "core/latency/ServerNodeLatencyUtil.h"
#include "models/DeviceInfoM.h"
#include "models/NetConfigM.h"
#include "models/ServerNodeM.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

struct NetworkProviderTimings {
    // How the nodes are measured before a connect; tests make it fast.
    LatencyProbeSettings latencyProbe;
    // "vpnStatusChanggeEvent" goes out this long after the stage becomes connected.
    int vpnConnectedPostDelayMs = 1000;
};

// The account's devices and the network of the console connection: the bound-device list
// (cached per build channel), the device being shown or connected, the relay nodes with
// their measured latencies, the network handed out for the console and the tunnel's last
// stage.  No cloud call happens at creation.  Every operation with a cloud call completes
// after its reply and its notification.
class NetworkProvider : public QObject {
    Q_OBJECT
public:
    static inline const QString kConnectedStage = QStringLiteral("connected");

    explicit NetworkProvider(NetworkProviderTimings timings = {}, QObject* parent = nullptr);

    // The holder of the application-wide context.
    static NetworkProvider& provider();

    const std::optional<QString>& stage() const { return _stage; }
    const std::optional<QList<DeviceInfoM>>& deviceList() const { return _deviceList; }
    const std::optional<DeviceInfoM>& currentDeviceInfo() const { return _currentDeviceInfo; }
    bool vpnConnectedPosted() const { return _vpnConnectedPosted; }
    const std::optional<NetConfigM>& netConfigM() const { return _netConfigM; }
    const std::optional<QList<ServerNodeM>>& serverNodeList() const { return _serverNodeList; }
    const std::optional<QString>& networkId() const { return _networkId; }
    bool haveChangeNetworkPost() const { return _haveChangeNetworkPost; }
    const std::optional<QList<LatencyInfoEntry>>& latencyInfo() const { return _latencyInfo; }

    // The cached list of the build channel first (not notified), then the cloud's list, which
    // is cached; notifies once after the reply, also when it failed.
    QCoro::Task<> getDeviceList(bool showError = false, bool showLoading = false);
    // The device of the details page (loading indicator and error toast shown).
    QCoro::Task<> getDeviceDetail(QString id);
    QCoro::Task<> getServerNodeList();
    // Fetches the nodes and measures them; an unreachable node list measures nothing.
    QCoro::Task<> getLatencyInfo();
    // Asks for a network for the device; measures the nodes first when nothing was measured
    // yet.  On success the configuration is stored and "getNetworkConfigChange" posted (unless
    // the connect sequence already took its step); a failure leaves netConfigM absent.
    QCoro::Task<> connectNetwork(QString deviceId);
    // As connectNetwork, asking for a relay other than the previous configuration's.
    QCoro::Task<> reconnectNetwork(QString deviceId);
    // Tells the cloud the network is no longer used; changes nothing here.
    QCoro::Task<> disconnectNetwork();

    // The tunnel control reports every stage here.  Each transition into "connected" posts
    // "vpnStatusChanggeEvent" once, vpnConnectedPostDelayMs later.
    void setStage(const QString& stage);
    void setNetworkId(std::optional<QString> networkId);
    void setCurrentDeviceInfo(std::optional<DeviceInfoM> device);
    void setHaveChangeNetworkPost(bool value);

    // Sign-out: the previous account's devices go, in memory and in every channel's cache.
    void clearDeviceList();

    // The relays a reconnect asks the cloud to avoid: the host of the first peer's end point
    // (an absent element for a peer without one); empty without a peer.
    static QList<std::optional<QString>> skipServerNodes(const std::optional<NetConfigM>& config);

    // The program's end: the waits of this holder's work are cut short; completes once
    // that work has ended, or after limitMs, true then.
    QCoro::Task<bool> endPendingWork(int limitMs);

signals:
    void changed();

private:
    QCoro::Task<> _requestNetwork(QString deviceId, bool reconnect);

    const NetworkProviderTimings _timings;
    std::optional<QString> _stage;
    std::optional<QList<DeviceInfoM>> _deviceList;
    std::optional<DeviceInfoM> _currentDeviceInfo;
    bool _vpnConnectedPosted = false;
    std::optional<NetConfigM> _netConfigM;
    std::optional<QList<ServerNodeM>> _serverNodeList;
    std::optional<QString> _networkId;
    bool _haveChangeNetworkPost = false;
    std::optional<QList<LatencyInfoEntry>> _latencyInfo;
    // A latency run has no use once this holder is gone: its end cancels the run.
    WorkOwner _work;
};
