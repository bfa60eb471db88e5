#pragma once

#include "models/NetConfig.h"
#include "tunnel/p2p/P2PActionLog.h"
#include "tunnel/p2p/P2PChannelOptions.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

// The handshake watching of the control channel: the reactions to the ring
// log and to the tunnel service's peer states, the handshake timer and the
// fallback to the relay.  It reports the first handshake to the main side,
// sends the ping once the direct peer answered (or did not), and takes the
// tunnel back to the relay alone when a working direct peer stops answering.
// Lives beside the step machine, which it reads and drives through Channel;
// it knows nothing else of it.
class P2PHandshakeWatch : public QObject {
    Q_OBJECT
public:
    using UiSendPort = p2p_action_log::UiSendPort;

    static constexpr int kShortHandshakeSeconds = 18;
    static constexpr int kLongHandshakeSeconds = 180;

    // What the watch needs of the step machine.
    class Channel {
    public:
        virtual bool p2pStatus() const = 0;
        virtual bool everP2p() const = 0;
        // The step machine waits for a handshake before its ping.
        virtual bool waitingForPing() const = 0;
        virtual bool handshakeStatus() const = 0;
        // The direct peer of the worker's configuration, if any.
        virtual const Peers* directPeer() const = 0;
        // The fallback replaces the configuration's peers; changeConfigToWG
        // pushes what they are.
        virtual bool hasPeers() const = 0;
        virtual void clearPeers() = 0;
        virtual void addPeer(const Peers& peer) = 0;
        virtual void pingRule(bool handshakeStatus) = 0;
        virtual void notifyP2pStatus(bool status) = 0;
        virtual void changeConfigToWG() = 0;
        virtual void disconnect() = 0;

    protected:
        ~Channel() = default;
    };

    // Starts the ring-log watcher on logPath.  The relay peer is the first
    // peer of `config`, kept to restore it.
    P2PHandshakeWatch(Channel& channel, const NetConfig& config, UiSendPort uiSendPort,
                      const P2PChannelTimings& timings, const QString& logPath);
    ~P2PHandshakeWatch() override;

    // A peer state the tunnel service sent ("callback").
    void onPeerState(const QJsonObject& state);

    void startPeerHandshakeResponseTimer(const QString& endpoint, int seconds);
    void stopPeerHandshakeResponseTimer();

    int retryCount() const { return retryCount_; }
    void resetRetryCount() { retryCount_ = 0; }

private:
    void windowsListenerHandshakeForLog(const QString& logPath);
    bool isP2pPeer(const Peers* p2pPeer, const QString& endpoint) const;
    // The same for a peer state, which names its peer by key.
    bool isP2pPeerKey(const Peers* p2pPeer, const QString& publicKey) const;
    const Peers* directPeer() const;
    void notifyVpnConnectivityStatusChange();
    void backCloudNode();
    void backCloudNodeFromWindows();
    void directPeerSuccessRule(bool direct);
    void directPeerFailureRule(const QString& endpoint, bool withFallback);
    void onLogHandshakeSendInitiation(const QString& time, const QString& endpoint);
    void onLogHandshakeResponse(const QString& time, const QString& endpoint);
    void onLogHandshakeRetry(const QString& time, const QString& endpoint, int tryCount);
    void printAction(const QString& text) const;

    Channel& channel_;
    UiSendPort uiSendPort_;
    P2PChannelTimings timings_;
    Peers cloudNeedPeer_;
    QPointer<QTimer> handshakeTimer_;
    bool firstHandshakePending_ = true;
    int retryCount_ = 0;
};
