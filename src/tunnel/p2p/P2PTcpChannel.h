#pragma once

#include "Connection.h"
#include "JsonStreamSplitter.h"
#include "NetConfig.h"
#include "P2PChannelOptions.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

// The device control channel of the peer-to-peer worker: a short
// request/acknowledge protocol over TCP with the device's channel IP that
// adds the device as a direct WireGuard peer, watches handshakes (ring log
// and the tunnel service's peer states) and falls back to the relay when the
// direct peer stops answering.  Lives on the worker's thread; everything
// reaches the main side through uiSendPort.
class P2PTcpChannel : public QObject {
    Q_OBJECT
public:
    using UiSendPort = std::function<void(const QVariant& message)>;

    static constexpr int kShortHandshakeSeconds = 18;
    static constexpr int kLongHandshakeSeconds = 180;
    static constexpr int kMaxPendingIds = 7;
    static inline const QString kLogPrefix = QStringLiteral("[P2P Channel Action]--->");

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
    void disconnect();
    // A message of the tunnel service, {"json", "type"}.
    void onMessageReceived(const QVariantMap& message);

    // Push bookkeeping.
    void changeConfigToWG();
    bool checkRpcServer();
    qint64 generateMessageId();

    int currentStep() const { return _currentStep; }
    bool p2pStatus() const { return p2pStatus_; }
    bool everP2p() const { return everP2p_; }
    bool isLocal() const { return local_; }
    int retryCount() const { return retryCount_; }
    int cycleRetryCount() const { return cycleRetryCount_; }
    int cycleInterval() const { return cycleInterval_; }
    const QList<qint64>& pendingIds() const { return pendingIds_; }
    const NetConfig& config() const { return _config; }
    const QJsonObject& clientParams() const { return clientParams_; }
    const QJsonObject& serverParams() const { return serverParams_; }
    bool isConnected() const { return connected_; }

    // The request of a step, members in wire order ("{}" for other steps).
    QByteArray _getCurrentRequest() const;
    static QString expectedAnswer(int step);

    // Use create(): it locates the ring log first.
    P2PTcpChannel(NetConfig config, Connection connection, UiSendPort uiSendPort,
                  P2PChannelOptions options, const QString& logPath);

private:
    void printAction(const QString& text) const;
    void sendUIPort(const QString& tag, const QVariant& data) const;
    void sendWorkerError(const QString& error, const QString& stack) const;
    QTimer* singleShotTimer(int ms);

    // Control channel.
    void connectAttempt(quint64 generation, int attempt);
    void onAttemptFailed(quint64 generation, int attempt, QTcpSocket* socket, const QString& error);
    void onConnected(quint64 generation, QTcpSocket* socket);
    void onSocketData(QTcpSocket* socket);
    void onSocketError(QTcpSocket* socket);
    void onSocketClosed(QTcpSocket* socket);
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

    void notifyP2pStatus(bool status);
    void startRetryTimer();
    void stopRetryTimer();
    void toRetry();
    void initParams();
    void iniCycleIntervals();
    void removeP2pPeer2();
    void removeP2pPeerAndChangeConfig();
    void nowRetryExtranet();
    void setP2pStatus();

    // Handshake watching.
    void windowsListenerHandshakeForLog(const QString& logPath);
    bool isP2pPeer(const Peers* p2pPeer, const QString& endpoint) const;
    // The same for a peer state, which names its peer by key.
    bool isP2pPeerKey(const Peers* p2pPeer, const QString& publicKey) const;
    void notifyVpnConnectivityStatusChange();
    void startPeerHandshakeResponseTimer(const QString& endpoint, int seconds);
    void stopPeerHandshakeResponseTimer();
    void backCloudNode();
    void backCloudNodeFromWindows();
    void pingRule(bool handshakeStatus);
    void directPeerSuccessRule(bool direct);
    void directPeerFailureRule(const QString& endpoint, bool withFallback);
    void onLogHandshakeSendInitiation(const QString& time, const QString& endpoint);
    void onLogHandshakeResponse(const QString& time, const QString& endpoint);
    void onLogHandshakeRetry(const QString& time, const QString& endpoint, int tryCount);
    void onPeerState(const QJsonObject& state);

    P2PChannelTimings timings_;
    GatewayUtil::Source gateway_;
    QPointer<QTcpSocket> socket_;
    QPointer<QTcpSocket> pendingSocket_;
    bool socketEndReported_ = false;
    quint64 connectGeneration_ = 0;
    QPointer<QTimer> requestTimer_;
    QPointer<QTimer> retryTimer_;
    QPointer<QTimer> handshakeTimer_;
    QPointer<QTimer> nextTryTimer_;
    int _currentStep = 0;
    QString host_;
    quint16 port_;
    NetConfig _config;
    Connection _connection;
    bool connected_ = false;
    UiSendPort uiSendPort_;
    Peers _cloudNeedPeer;
    std::optional<Peers> p2pPeer_;
    bool firstHandshakePending_ = true;
    bool p2pStatus_ = false;
    bool everP2p_ = false;
    int retryCount_ = 0;
    bool local_ = false;
    int cycleRetryCount_ = 0;
    int cycleInterval_ = 5;
    QJsonObject clientParams_;
    QJsonObject serverParams_;
    QList<qint64> pendingIds_;
    qint64 lastMessageId_ = 0;
    JsonStreamSplitter splitter_;
};
