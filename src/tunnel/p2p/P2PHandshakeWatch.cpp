/*
 * Watches WireGuard handshakes with the direct peer from two sources, lines of the log file
 * through LogWatcher and peer states through onPeerState, and drives the channel's fallback. One
 * response timer is started when a handshake goes to the direct peer and stopped on success,
 * network failure or stop. When it expires, an active P2P path falls back to the cloud peer;
 * otherwise a waiting ping fails. retryCount_ counts retries with the direct peer, and more than
 * one leads to fallback or a failed status. The first successful handshake is reported once as
 * connectivity.
 */
#include "tunnel/p2p/P2PHandshakeWatch.h"

#include "tunnel/LogWatcher.h"
#include "tunnel/P2PWorkerTags.h"
#include "tunnel/TunnelServiceProtocol.h"
#include "tunnel/p2p/P2PTimers.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace {

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

P2PHandshakeWatch::P2PHandshakeWatch(Channel& channel, const NetConfig& config,
                                     UiSendPort uiSendPort, const P2PChannelTimings& timings,
                                     const QString& logPath)
    : channel_(channel), uiSendPort_(std::move(uiSendPort)), timings_(timings) {
    // The first configured peer is kept as the cloud peer; without peers it stays
    // default-constructed.
    if (config.peers && !config.peers->isEmpty())
        cloudNeedPeer_ = config.peers->first();
    windowsListenerHandshakeForLog(logPath);
}

P2PHandshakeWatch::~P2PHandshakeWatch() {
    // The watcher belongs to the thread and would outlive this watch.
    LogWatcher* watcher = LogWatcher::instance();
    watcher->dispose();
    watcher->setCallbacks({}, {}, {});
}

void P2PHandshakeWatch::printAction(const QString& text) const {
    p2p_action_log::print(uiSendPort_, text);
}

void P2PHandshakeWatch::windowsListenerHandshakeForLog(const QString& logPath) {
    // One callback each for send-initiation, response and retry lines.
    LogWatcher* watcher = LogWatcher::watchFile(
        logPath,
        [this](const QString& time, const QString& endpoint) {
            onLogHandshakeSendInitiation(time, endpoint);
        },
        [this](const QString& time, const QString& endpoint) {
            onLogHandshakeResponse(time, endpoint);
        },
        [this](const QString& time, const QString& endpoint, int tryCount) {
            onLogHandshakeRetry(time, endpoint, tryCount);
        });
    watcher->setPollInterval(timings_.logPollMs);
}

const Peers* P2PHandshakeWatch::directPeer() const {
    return channel_.directPeer();
}

bool P2PHandshakeWatch::isP2pPeer(const Peers* p2pPeer, const QString& endpoint) const {
    if (!p2pPeer)
        return false;
    return endpoint == p2pPeer->endPoint.value_or(QString()) ||
           endpoint != cloudNeedPeer_.endPoint.value_or(QString());
}

bool P2PHandshakeWatch::isP2pPeerKey(const Peers* p2pPeer, const QString& publicKey) const {
    // The key keeps its form; the endpoint the tunnel service reports is the
    // one WireGuard resolved, which a relay given by name does not match.
    if (!p2pPeer)
        return false;
    // The same rule as isP2pPeer, applied to public keys.
    return publicKey == p2pPeer->publicKey.value_or(QString()) ||
           publicKey != cloudNeedPeer_.publicKey.value_or(QString());
}

void P2PHandshakeWatch::notifyVpnConnectivityStatusChange() {
    // Sends at most once while firstHandshakePending_ is set.
    if (!firstHandshakePending_)
        return;
    firstHandshakePending_ = false;
    if (uiSendPort_)
        uiSendPort_(QVariantMap{{QStringLiteral("tag"), p2p_tags::kConnectivity},
                                {QStringLiteral("data"), true}});
}

void P2PHandshakeWatch::startPeerHandshakeResponseTimer(const QString& endpoint, int seconds) {
    // A long wait never replaces a running timer, so the earlier deadline stands; a shorter wait
    // restarts the timer.
    if (seconds >= kLongHandshakeSeconds && handshakeTimer_)
        return;
    if (handshakeTimer_)
        stopPeerHandshakeResponseTimer();
    printAction(QStringLiteral("----------------------------startPeerHandshakeResponseTimer()-----"
                               "----------------timeOut_{") +
                QString::number(seconds) + QStringLiteral("}-------"));
    // Duration is seconds × handshakeSecondMs, so tests shrink it.
    QTimer* timer = p2p_timers::make(this, seconds * timings_.handshakeSecondMs);
    handshakeTimer_ = timer;
    QObject::connect(timer, &QTimer::timeout, this, [this, timer, endpoint, seconds] {
        // A timeout queued by a stopped or replaced timer is ignored.
        if (handshakeTimer_ != timer)
            return;
        printAction(QStringLiteral("Request handshake response timed out after ") +
                    QString::number(seconds) + QStringLiteral(" seconds."));
        stopPeerHandshakeResponseTimer();
        // An active P2P path falls back; otherwise only a waiting ping is failed.
        if (channel_.p2pStatus()) {
            printAction(QStringLiteral("Request handshake response timed out 回退云节点 ip={") +
                        endpoint + QStringLiteral("}"));
            backCloudNode();
        } else if (channel_.waitingForPing()) {
            channel_.pingRule(false);
        }
    });
    timer->start();
}

void P2PHandshakeWatch::stopPeerHandshakeResponseTimer() {
    p2p_timers::drop(handshakeTimer_);
    // Logs even when no timer was running.
    printAction(QStringLiteral("----------------------------stopPeerHandshakeResponseTimer()------"
                               "----------------------"));
}

void P2PHandshakeWatch::backCloudNode() {
    backCloudNodeFromWindows();
}

void P2PHandshakeWatch::backCloudNodeFromWindows() {
    // With no peers there is nothing to remove, and no fallback happens.
    if (!channel_.hasPeers())
        return;
    printAction(QStringLiteral("-----------------------------------backCloudNode() "
                               "删除所有peer------------------------------"));
    // Peers are removed and applied first, then the cloud peer is re-added and applied after
    // backCloudNodePauseMs.
    channel_.clearPeers();
    channel_.changeConfigToWG();
    // Tied to this, so the second step is dropped if the watch is destroyed during the pause.
    QTimer::singleShot(timings_.backCloudNodePauseMs, this, [this] {
        printAction(QStringLiteral("-----------------------------------backCloudNode() "
                                   "重配云节点peer------------------------------"));
        channel_.addPeer(cloudNeedPeer_);
        channel_.changeConfigToWG();
        channel_.notifyP2pStatus(false);
        channel_.disconnect();
    });
}

void P2PHandshakeWatch::directPeerSuccessRule(bool direct) {
    if (!direct)
        return;
    stopPeerHandshakeResponseTimer();
    // While P2P is active, success only stops the timer; otherwise it starts a ping when no
    // handshake is recorded yet and clears retries.
    if (!channel_.p2pStatus()) {
        if (!channel_.handshakeStatus())
            channel_.pingRule(true);
        retryCount_ = 0;
    }
}

void P2PHandshakeWatch::directPeerFailureRule(const QString& endpoint, bool withFallback) {
    if (channel_.p2pStatus()) {
        // While P2P is active, only a failure that allows fallback, after more than one retry,
        // falls back and clears retries.
        if (withFallback && retryCount_ > 1) {
            printAction(QStringLiteral("Go callback  回退云节点 ip={") + endpoint +
                        QStringLiteral("}"));
            backCloudNode();
            retryCount_ = 0;
        }
        return;
    }
    // When P2P is inactive, a peer never used directly fails at once. Otherwise retryCount_ must
    // pass 1, e.g. 1 does nothing and 2 reports failure and clears the count.
    if (!channel_.everP2p() || retryCount_ > 1) {
        if (channel_.waitingForPing())
            channel_.pingRule(false);
        else
            channel_.notifyP2pStatus(false);
        if (retryCount_ > 1)
            retryCount_ = 0;
    }
}

void P2PHandshakeWatch::onLogHandshakeSendInitiation(const QString& time, const QString& endpoint) {
    // Only sends to the direct peer start the timer.
    if (endpoint.isEmpty() || !isP2pPeer(directPeer(), endpoint))
        return;
    printAction(QStringLiteral("-[") + time +
                QStringLiteral("] logWatcher onHandshakeSendInitiation ip={") + endpoint +
                QStringLiteral("}"));
    startPeerHandshakeResponseTimer(endpoint, kLongHandshakeSeconds);
}

void P2PHandshakeWatch::onLogHandshakeResponse(const QString& time, const QString& endpoint) {
    if (endpoint.isEmpty())
        return;
    printAction(QStringLiteral("-[") + time +
                QStringLiteral("] logWatcher onHandshakeResponseSuccess ip={") + endpoint +
                QStringLiteral("}"));
    // Any peer's response counts for connectivity; only the direct peer's passes the success rule.
    notifyVpnConnectivityStatusChange();
    directPeerSuccessRule(isP2pPeer(directPeer(), endpoint));
}

void P2PHandshakeWatch::onLogHandshakeRetry(const QString& time, const QString& endpoint,
                                            int tryCount) {
    if (endpoint.isEmpty())
        return;
    printAction(QStringLiteral("-[") + time + QStringLiteral("] logWatcher onHandshakeRetry ip={") +
                endpoint + QStringLiteral("} , _handshakeRetryCount=") + QString::number(tryCount));
    if (!isP2pPeer(directPeer(), endpoint))
        return;
    // Retries with other peers are logged but not counted.
    retryCount_ += 1;
    printAction(QStringLiteral("logWatcher onHandshakeRetry ip={") + endpoint +
                QStringLiteral("} , _retryCount=") + QString::number(retryCount_) +
                QStringLiteral(" , p2pStatus=") + boolText(channel_.p2pStatus()));
    // A retry line never drops a working direct path.
    directPeerFailureRule(endpoint, false);
}

void P2PHandshakeWatch::onPeerState(const QJsonObject& state) {
    const QString stack = QStringLiteral("P2PTcpChannel::onPeerState");
    // Errors go out as [message, stack], not as a tagged map.
    const auto workerError = [this, &stack](const QString& error) {
        if (uiSendPort_)
            uiSendPort_(QVariantList{error, stack});
    };
    // Every state needs publicKey, since it decides direct.
    if (!state.value(QStringLiteral("publicKey")).isString()) {
        workerError(QStringLiteral("FormatException: a peer state without \"publicKey\""));
        return;
    }
    const QString peerStateText = state.value(QStringLiteral("peerState")).toString();
    // Unknown text gives nothing, which matches no branch, so the state is dropped silently.
    const std::optional<tunnelproto::PeerState> peerState =
        tunnelproto::peerStateFromText(peerStateText);
    using tunnelproto::PeerState;
    // Direct is decided by key; the reported endpoint may not match a relay given by name.
    const bool direct =
        isP2pPeerKey(directPeer(), state.value(QStringLiteral("publicKey")).toString());
    const QJsonValue endpointValue = state.value(QStringLiteral("endPoint"));
    const QString endpoint = endpointValue.toString();
    const bool needsEndpoint = peerState == PeerState::starting ||
                               peerState == PeerState::sendingHandshake ||
                               peerState == PeerState::handshakeSuccess ||
                               peerState == PeerState::handshakeFailedForRetrying;
    // These four states use the endpoint; others accept its absence and print empty braces.
    if (needsEndpoint && !endpointValue.isString()) {
        workerError(QStringLiteral("FormatException: a peer state \"") + peerStateText +
                    QStringLiteral("\" without \"endPoint\""));
        return;
    }
    const auto ipText = [&endpoint] { return QStringLiteral(" ip={") + endpoint + u'}'; };

    // Created and the states below other than starting, sending and retry are logged for every
    // peer.
    if (peerState == PeerState::created) {
        printAction(QStringLiteral("Go callback Created") + ipText());
    } else if (peerState == PeerState::starting) {
        if (direct)
            printAction(QStringLiteral("Go callback Starting") + ipText());
    } else if (peerState == PeerState::sendingHandshake) {
        if (direct) {
            printAction(QStringLiteral("Go callback HandshakeSendInitiation") + ipText());
            startPeerHandshakeResponseTimer(endpoint, kLongHandshakeSeconds);
        }
    } else if (peerState == PeerState::handshakeSuccess) {
        printAction(QStringLiteral("Go callback HandshakeSuccess") + ipText());
        notifyVpnConnectivityStatusChange();
        directPeerSuccessRule(direct);
    } else if (peerState == PeerState::handshakeFailedForRetrying) {
        const QJsonValue tryValue = state.value(QStringLiteral("try"));
        // A missing or non-numeric try is only logged as "null".
        const QString tryText =
            tryValue.isDouble() ? QString::number(tryValue.toInteger()) : QStringLiteral("null");
        printAction(QStringLiteral("Go callback HandshakeFailedForRetrying") + ipText() +
                    QStringLiteral(" , _handshakeRetryCount=") + tryText);
        if (!direct)
            return;
        retryCount_ += 1;
        printAction(QStringLiteral("Go callback HandshakeFailedForRetrying") + ipText() +
                    QStringLiteral(" , _retryCount=") + QString::number(retryCount_));
        // Unlike log-file retries, a reported retry may fall back from an active path.
        directPeerFailureRule(endpoint, true);
    } else if (peerState == PeerState::handshakeFailedForNetwork) {
        printAction(QStringLiteral("Go callback HandshakeFailedForNetwork") + ipText());
        // A network failure stops the wait without counting a retry.
        stopPeerHandshakeResponseTimer();
    } else if (peerState == PeerState::stopping) {
        printAction(QStringLiteral("Go callback Stopping") + ipText());
        stopPeerHandshakeResponseTimer();
    }
}
