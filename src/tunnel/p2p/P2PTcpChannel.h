#pragma once

#include "models/Connection.h"
#include "models/NetConfig.h"
#include "tunnel/p2p/P2PActionLog.h"
#include "tunnel/p2p/P2PChannelOptions.h"
#include "tunnel/p2p/P2PControlSocket.h"
#include "tunnel/p2p/P2PHandshakeWatch.h"
#include "tunnel/p2p/P2PRetryCycle.h"
#include "tunnel/p2p/P2PStep.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

// The device control channel of the peer-to-peer worker: a short
// request/acknowledge protocol over TCP with the device's channel IP that
// adds the device as a direct WireGuard peer.  Its handshake watch (ring log,
// the tunnel service's peer states, fallback to the relay) sits beside the
// step machine.  Lives on the worker's thread; everything reaches the main
// side through uiSendPort.
class P2PTcpChannel : public QObject, private P2PHandshakeWatch::Channel {
    Q_OBJECT
public:
    using UiSendPort = p2p_action_log::UiSendPort;
    using Step = P2PStep;

    static constexpr int kRequestTimeoutSeconds = 20;
    static constexpr int kShortHandshakeSeconds = P2PHandshakeWatch::kShortHandshakeSeconds;
    static constexpr int kLongHandshakeSeconds = P2PHandshakeWatch::kLongHandshakeSeconds;
    static constexpr int kMaxPendingIds = 7;
    static inline const QString kLogPrefix = p2p_action_log::kPrefix;

    // Nothing (and *error set) when the ring log cannot be located.
    static std::unique_ptr<P2PTcpChannel> create(NetConfig config, Connection connection,
                                                 UiSendPort uiSendPort, P2PChannelOptions options,
                                                 QString* error = nullptr);
    ~P2PTcpChannel() override;

    static std::optional<QString> getWireGuardLogPath(const UiSendPort& uiSendPort,
                                                      QString* error = nullptr);
    // A log line for the main side, with date and prefix.
    static void printAction(const UiSendPort& uiSendPort, const QString& text);

    void connect();
    void disconnect() override;
    // A message of the tunnel service, {"json", "type"}.
    void onMessageReceived(const QVariantMap& message);

    // Push bookkeeping.
    void changeConfigToWG() override;
    bool checkRpcServer();
    qint64 generateMessageId();

    Step currentStep() const { return currentStep_; }
    bool p2pStatus() const override { return p2pStatus_; }
    bool everP2p() const override { return everP2p_; }
    bool isLocal() const { return local_; }
    int retryCount() const { return watch_.retryCount(); }
    int cycleRetryCount() const { return retryCycle_.count(); }
    int cycleInterval() const { return retryCycle_.interval(); }
    const QList<qint64>& pendingIds() const { return pendingIds_; }
    const NetConfig& config() const { return config_; }
    const QJsonObject& clientParams() const { return clientParams_; }
    const QJsonObject& serverParams() const { return serverParams_; }
    bool isConnected() const { return connected_; }

    // The request of the current step, members in wire order ("{}" for
    // complete).
    QByteArray _getCurrentRequest() const;

    // Use create(): it locates the ring log first.
    P2PTcpChannel(NetConfig config, Connection connection, UiSendPort uiSendPort,
                  P2PChannelOptions options, const QString& logPath);

private:
    void printAction(const QString& text) const;
    void sendUIPort(const QString& tag, const QVariant& data) const;
    void sendWorkerError(const QString& error, const QString& stack) const;
    // Every change of step goes here: a new step has sent no request yet.
    void setCurrentStep(Step step);

    // Control channel.
    P2PControlSocket::Handlers socketHandlers();
    void onConnected();
    void onConnectFailed(const QString& error);
    void onSocketError(const QString& error, bool firstEnd);
    void onSocketClosed(bool firstEnd);
    void _sendRequest();
    void handleAnswer(const QByteArray& chunk);
    // Step actions; false when the handling ends there.
    void onMappingAcknowledged(quint64 generation);
    void finishNetworkStep(const QString& publicKey, const QString& clientIP,
                           const QString& clientPort);
    bool onNetworkExchanged(const QJsonObject& answer);
    void onAddressesRequested();
    void onPingAcknowledged(const QJsonObject& answer);
    bool onStatusAcknowledged();
    void closingRule();

    void notifyP2pStatus(bool status) override;
    void startRetryTimer();
    void stopRetryTimer();
    void toRetry();
    void initParams();
    void iniCycleIntervals();
    void removeP2pPeer2();
    void removeP2pPeerAndChangeConfig();
    void nowRetryExtranet();
    void setP2pStatus();
    QString listenPort() const;

    // What the handshake watch reads and drives.
    bool waitingForPing() const override { return currentStep_ == Step::requestPing; }
    bool handshakeStatus() const override;
    const Peers* directPeer() const override { return config_.getP2pPeer(); }
    bool hasPeers() const override { return config_.peers && !config_.peers->isEmpty(); }
    void clearPeers() override;
    void addPeer(const Peers& peer) override;
    void pingRule(bool handshakeStatus) override;

    P2PChannelTimings timings_;
    GatewayUtil::Source gateway_;
    P2PControlSocket socket_;
    QPointer<QTimer> requestTimer_;
    QPointer<QTimer> nextTryTimer_;
    Step currentStep_ = Step::startMapping;
    // The current step's request is on its way (its answer is awaited).
    bool requestSent_ = false;
    QString host_;
    quint16 port_;
    NetConfig config_;
    Connection connection_;
    bool connected_ = false;
    UiSendPort uiSendPort_;
    std::optional<Peers> p2pPeer_;
    bool p2pStatus_ = false;
    bool everP2p_ = false;
    bool local_ = false;
    P2PRetryCycle retryCycle_;
    QJsonObject clientParams_;
    QJsonObject serverParams_;
    QList<qint64> pendingIds_;
    qint64 lastMessageId_ = 0;
    // Last: it reads the fields above from its first reaction on.
    P2PHandshakeWatch watch_;
};
