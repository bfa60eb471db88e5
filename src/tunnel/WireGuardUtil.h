#pragma once

#include "base/ServiceHost.h"
#include "models/Connection.h"
#include "models/DeviceConfig.h"
#include "models/NetConfig.h"
#include "tunnel/ByeWorker.h"
#include "tunnel/P2PWorkerHost.h"
#include "tunnel/WireGuardPlugin.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkInformation>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

// Drives the WireGuard tunnel of the console connection: initialises and
// starts the tunnel component with the cloud's configuration, stops it, relays
// its stages to NetworkProvider, runs the local gRPC server around it, spawns
// the peer-to-peer worker and the bye worker and dispatches the worker's
// messages on the event loop.  One for the run, a service of the host; at its end
// the tunnel service sees its input close and takes the tunnel down.
class WireGuardUtil : public QObject {
    Q_OBJECT
public:
    struct Options {
        WireGuardPlugin::Options tunnel;
    };

    static constexpr quint16 kByePort = 59491;
    static constexpr int kByeWaitMs = 2000;
    static inline const QString kLogPrefix = QStringLiteral("[wireguard_util]--->");

    static WireGuardUtil& instance() { return ServiceHost::get<WireGuardUtil>(); }

    explicit WireGuardUtil(Options options = {});

    // The component's initialise with the name "tessaroWg"; only logged.
    QCoro::Task<> wireguardInitialize();
    // Stores both, then (for a usable configuration) starts the gRPC server,
    // the tunnel and a handshake-watching worker.  A failed start is retried
    // once in the life of the process.
    QCoro::Task<> startVpn(std::optional<NetConfig> netConfig,
                           std::optional<Connection> connection);
    QCoro::Task<TunnelResult> stopVpn();
    // Kills the workers, stops the gRPC server, then either sends the bye
    // notice and stops the tunnel 2 s later, or stops it at once.
    QCoro::Task<> disconnect(bool withBye);
    // disconnect with the bye notice, then startVpn with what was stored.  A
    // teardown asked for meanwhile ends it: no restart follows.
    QCoro::Task<> resetVpn();
    // connectionTcpChannel(true), not awaited; dropped when a teardown is
    // asked for before its turn.
    void startP2P();
    // Replaces the peer-to-peer worker (control channel on with autoConnect).
    QCoro::Task<> connectionTcpChannel(bool autoConnect);
    // Kills both workers at once.
    QCoro::Task<> killIsolate();
    // The bye notice to the device, 2 s, then the tunnel's stop.
    QCoro::Task<TunnelResult> notifyBackCloudNode();
    // The program's end (and a test's): every wait under way is cut short and
    // nothing queued behind it starts; completes once all has ended, or after
    // limitMs, true then.  The tunnel service is left to this object's end.
    QCoro::Task<bool> endPendingWork(int limitMs);

    // The connection record of the device with this MAC in the kvmList (the
    // same lookup as the console address): target = its channel IP,
    // allowedIps = that + "/32".
    static std::optional<Connection>
    getConnectionByMac(const std::optional<QString>& mac,
                       const std::optional<QList<DeviceConfig>>& kvmList);

    // The peer-to-peer worker's entry: the control-channel worker for one
    // spawn (the default entry of P2PWorkerHost).
    static std::unique_ptr<P2PWorker> startTcpChannelConnectionInIsolate(const P2PWorkerArgs& args);

    // Every line of the tunnel control, with its prefix; secrets masked.
    static void printAction(const QString& text);

    // One message of the peer-to-peer worker: its port, an [error, stack]
    // list or a tagged map.
    void dispatchWorkerMessage(const QVariant& message);

    // The log line of a connectivity change, when it has one.
    static std::optional<QString>
    connectivityLogLine(QNetworkInformation::Reachability reachability,
                        QNetworkInformation::TransportMedium medium);

    int startRetries() const { return startRetries_; }
    // No start, teardown, reset or restart is running or waiting its turn.
    bool isIdle() const { return currentTurn_ == nextTurn_; }
    const std::optional<NetConfig>& netConfig() const { return netConfig_; }
    const std::optional<Connection>& connection() const { return connection_; }

    WireGuardPlugin& wireGuard() { return *wireGuard_; }
    P2PWorkerHost& p2pWorker() { return p2pWorker_; }
    ByeWorker& byeWorker() { return byeWorker_; }

    // Tests: where the bye notice goes and how long it is given.
    void setByePort(quint16 port) { byePort_ = port; }
    void setByeWaitMs(int ms) { byeWaitMs_ = ms; }

signals:
    // Internal: the running operation of the tunnel has ended.
    void turnEnded();

private:
    // Start, teardown, reset and a worker's restart change one tunnel: they
    // run one at a time, in the order they were asked for.
    // False when this object ended meanwhile.
    QCoro::Task<bool> takeTurn();
    void endTurn();
    // The turn taken ends when the caller leaves, unless this object ended first.
    static auto endsTurnOnLeaving(QPointer<WireGuardUtil> self);
    QCoro::Task<> startVpnInTurn(quint64 asked);
    QCoro::Task<> disconnectInTurn(bool withBye);

    void watchConnectivity();
    void onConnectivityChanged();
    void onByeMessage(const QVariant& message);

    int startRetries_ = 0;
    WireGuardPlugin* wireGuard_;
    std::optional<NetConfig> netConfig_;
    std::optional<Connection> connection_;
    P2PWorkerHost p2pWorker_;
    ByeWorker byeWorker_;
    quint16 byePort_ = kByePort;
    int byeWaitMs_ = kByeWaitMs;
    quint64 nextTurn_ = 0;
    quint64 currentTurn_ = 0;
    // Teardowns asked for so far; an operation that sees this grow after it
    // was asked gives way to the teardown.
    quint64 teardownsAsked_ = 0;
    // Starts running in their turn (a retry runs inside its start).
    int startsInTurn_ = 0;
    // The count above when a teardown last completed, while nothing has
    // been started since: a teardown asked for before then has nothing left.
    std::optional<quint64> downSince_;
    std::optional<
        std::pair<QNetworkInformation::Reachability, QNetworkInformation::TransportMedium>>
        lastConnectivity_;
    WorkOwner work_;
};
