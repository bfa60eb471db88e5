/*
 * Runs the step machine of the device control channel over P2PControlSocket. It sends one request
 * per step, moves one step on for each matching "/ack" answer, and runs that step's handler.
 * closingRule then sends the next request, or disconnects once complete is reached. Before a
 * direct path is up, a failure calls notifyP2pStatus(false): this removes the direct peer, pushes
 * the configuration and arms the retry cycle, whose toRetry resets the parameters and reconnects.
 * Configuration pushes to the tunnel service carry ids that are counted until answered. The class
 * also serves as the handshake watch's Channel, and the watch sends the ping through pingRule.
 */
#include "tunnel/p2p/P2PTcpChannel.h"

#include "core/Paths.h"
#include "core/process/Console.h"
#include "tunnel/GrpcEnvelope.h"
#include "tunnel/P2PWorkerTags.h"
#include "tunnel/p2p/GatewayUtil.h"
#include "tunnel/p2p/P2PProtocol.h"
#include "tunnel/p2p/P2PTimers.h"
#include "tunnel/p2p/PeerFactory.h"
#include "tunnel/p2p/StunHelper.h"
#include "tunnel/p2p/WireGuardKeyGenerator.h"

#include <QJsonDocument>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <chrono>

using namespace p2p_protocol;

namespace {

// Only used to put flags into log lines.
QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// ---- construction ----------------------------------------------------------

std::unique_ptr<P2PTcpChannel> P2PTcpChannel::create(NetConfig config, Connection connection,
                                                     UiSendPort uiSendPort,
                                                     P2PChannelOptions options, QString* error) {
    // An unusable log path means no channel at all; the reason is written to `error` when it is
    // given.
    const std::optional<QString> path = getWireGuardLogPath(uiSendPort, error);
    if (!path)
        return nullptr;
    return std::make_unique<P2PTcpChannel>(std::move(config), std::move(connection),
                                           std::move(uiSendPort), std::move(options), *path);
}

// timings_ feeds the initializers of socket_, port_ and retryCycle_, so it has to be declared
// before them. A connection without a target leaves host_ empty.
P2PTcpChannel::P2PTcpChannel(NetConfig config, Connection connection, UiSendPort uiSendPort,
                             P2PChannelOptions options, const QString& logPath)
    : timings_(options.timings), gateway_(std::move(options.gateway)),
      socket_({timings_.connectAttempts, timings_.connectTimeoutMs, timings_.connectPauseMs},
              socketHandlers(), this),
      host_(connection.target.value_or(QString())), port_(timings_.controlPort),
      config_(std::move(config)), connection_(std::move(connection)),
      uiSendPort_(std::move(uiSendPort)),
      retryCycle_(
          timings_.retrySecondMs, [this](const QString& text) { printAction(text); }, this),
      clientParams_(initialClientParams(QString())), serverParams_(initialServerParams()),
      watch_(*this, config_, uiSendPort_, timings_, logPath) {}

P2PTcpChannel::~P2PTcpChannel() = default;

std::optional<QString> P2PTcpChannel::getWireGuardLogPath(const UiSendPort& uiSendPort,
                                                          QString* error) {
    // A path that is empty or starts with "/KVM/" gives nullopt; the reason goes to the main side
    // and, if given, to `error`.
    const QString path = Paths::tunnelRingLog();
    // Without a data folder the path has no base.
    if (path.isEmpty() || path.startsWith(QStringLiteral("/KVM/"))) {
        printAction(uiSendPort,
                    QStringLiteral("--------- getWireGuardLogPath() 无法获取用户目录 ----------"));
        if (error)
            *error = QStringLiteral("无法获取用户目录");
        return std::nullopt;
    }
    return path;
}

// ---- messages to the main side ---------------------------------------------

void P2PTcpChannel::printAction(const UiSendPort& uiSendPort, const QString& text) {
    p2p_action_log::print(uiSendPort, text);
}

void P2PTcpChannel::printAction(const QString& text) const {
    printAction(uiSendPort_, text);
}

// Messages go out as a map with "tag" and "data", and nothing is sent while no port is set.
void P2PTcpChannel::sendUIPort(const QString& tag, const QVariant& data) const {
    if (uiSendPort_)
        uiSendPort_(QVariantMap{{QStringLiteral("tag"), tag}, {QStringLiteral("data"), data}});
}

// A worker error goes to the main side as a two-item list of the error and where it happened.
void P2PTcpChannel::sendWorkerError(const QString& error, const QString& stack) const {
    if (uiSendPort_)
        uiSendPort_(QVariantList{error, stack});
}

// Clearing requestSent_ here is what lets the new step's request go out.
void P2PTcpChannel::setCurrentStep(Step step) {
    currentStep_ = step;
    requestSent_ = false;
}

// ---- push bookkeeping ------------------------------------------------------

qint64 P2PTcpChannel::generateMessageId() {
    using namespace std::chrono;
    // Microseconds since the epoch. If the previous id was 1000 and the clock reads 1000 again, or
    // has gone back to 990, the id becomes 1001, so ids always increase.
    const qint64 now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Two pushes within one microsecond must still be told apart.
    lastMessageId_ = std::max(now, lastMessageId_ + 1);
    return lastMessageId_;
}

// The id is recorded before the push and cleared when an envelope with that id comes back through
// onMessageReceived. checkRpcServer then checks how many are still waiting.
void P2PTcpChannel::changeConfigToWG() {
    const qint64 id = generateMessageId();
    pendingIds_.append(id);
    if (uiSendPort_)
        uiSendPort_(QVariantMap{{QStringLiteral("tag"), p2p_tags::kSetConfig},
                                {QStringLiteral("id"), id},
                                {QStringLiteral("data"), config_.wireGuardConfig()}});
    checkRpcServer();
}

bool P2PTcpChannel::checkRpcServer() {
    // Once kMaxPendingIds pushes stand unanswered, an RPC exception goes to the main side, the
    // count starts over, and false is returned, which makes toRetry give up.
    if (pendingIds_.size() < kMaxPendingIds)
        return true;
    sendUIPort(p2p_tags::kRpcException, 1);
    pendingIds_.clear();
    printAction(QStringLiteral(
        "-----------------------------------onRPCException()------------------------------"));
    return false;
}

void P2PTcpChannel::onMessageReceived(const QVariantMap& message) {
    // Any message whose envelope carries an id settles that push, whatever its type.
    const std::optional<grpc_envelope::Envelope> envelope =
        grpc_envelope::parseEnvelope(message.value(QStringLiteral("json")).toString().toUtf8());
    if (!envelope) {
        sendWorkerError(QStringLiteral("FormatException: the tunnel service's message is not a "
                                       "JSON object"),
                        QStringLiteral("P2PTcpChannel::onMessageReceived"));
        return;
    }
    if (envelope->id)
        pendingIds_.removeAll(*envelope->id);
    // Only "callback" messages carry a peer state for the watch.
    if (message.value(QStringLiteral("type")).toString() != QLatin1String("callback"))
        return;
    QJsonParseError error{};
    // The envelope's text is itself parsed and must be a JSON object.
    const QJsonDocument state = QJsonDocument::fromJson(envelope->text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !state.isObject()) {
        sendWorkerError(QStringLiteral("FormatException: the peer state is not a JSON object"),
                        QStringLiteral("P2PTcpChannel::onMessageReceived"));
        return;
    }
    watch_.onPeerState(state.object());
}

// ---- control channel -------------------------------------------------------

P2PControlSocket::Handlers P2PTcpChannel::socketHandlers() {
    // Routes each socket event to a member; the firstEnd flag is passed through unchanged.
    P2PControlSocket::Handlers handlers;
    handlers.connected = [this] { onConnected(); };
    handlers.failed = [this](const QString& error) { onConnectFailed(error); };
    handlers.answer = [this](const QByteArray& answer) { handleAnswer(answer); };
    handlers.error = [this](const QString& error, bool firstEnd) {
        onSocketError(error, firstEnd);
    };
    handlers.closed = [this](bool firstEnd) { onSocketClosed(firstEnd); };
    handlers.dropped = [this](const QString& reason) {
        printAction(QStringLiteral("TCPSocket data dropped: ") + reason);
    };
    return handlers;
}

void P2PTcpChannel::connect() {
    // connected_ is cleared first, so _sendRequest stays idle until onConnected. disconnect drops
    // the request timer and closes any earlier connection before the new open.
    connected_ = false;
    printAction(QStringLiteral("start connecting to server: ") + host_ + QLatin1Char(':') +
                QString::number(port_));
    disconnect();
    socket_.open(host_, port_);
}

void P2PTcpChannel::onConnectFailed(const QString& error) {
    printAction(QStringLiteral("TCPSocket Connection failed: ") + error);
    // Throughout this class a failure only counts as a failed attempt while no direct path is up.
    // Once it is, the control channel is closed on purpose and its errors leave the status alone.
    if (!p2pStatus_)
        notifyP2pStatus(false);
}

void P2PTcpChannel::onConnected() {
    // Nothing has been asked on this connection yet.
    requestSent_ = false;
    printAction(QStringLiteral("Connected to server: ") + host_ + QLatin1Char(':') +
                QString::number(port_));
    connected_ = true;
    // Sends the current step's request, which after a reconnect need not be the first step.
    _sendRequest();
}

void P2PTcpChannel::disconnect() {
    p2p_timers::drop(requestTimer_);
    socket_.close();
}

void P2PTcpChannel::onSocketError(const QString& error, bool firstEnd) {
    // No answer comes over a connection that has failed.
    p2p_timers::drop(requestTimer_);
    // Reports without firstEnd only drop the timer: they are neither logged nor counted as a
    // failure.
    if (!firstEnd)
        return;
    printAction(QStringLiteral("TCPSocket Error receiving data: ") + error +
                QStringLiteral(" -- p2pStatus : ") + boolText(p2pStatus_));
    if (!p2pStatus_)
        notifyP2pStatus(false);
}

void P2PTcpChannel::onSocketClosed(bool firstEnd) {
    // Marked disconnected, so a later _sendRequest waits for the next onConnected.
    connected_ = false;
    p2p_timers::drop(requestTimer_);
    if (!firstEnd)
        return;
    printAction(QStringLiteral("TCPSocket Connection closed by server."));
    if (!p2pStatus_)
        notifyP2pStatus(false);
}

QString P2PTcpChannel::listenPort() const {
    // The configured interface's listen port, or UdpInterface::kListenPort when there is no
    // interface.
    return config_.updInterface ? config_.updInterface->listenPort : UdpInterface::kListenPort;
}

QByteArray P2PTcpChannel::_getCurrentRequest() const {
    return request(currentStep_, clientParams_, local_, listenPort());
}

void P2PTcpChannel::_sendRequest() {
    if (!connected_ || !socket_.isOpen())
        return;
    // One request per step: the ring log and the tunnel service both report
    // a failed handshake, and a device takes a request repeated before its
    // answer as out of order and closes the channel.
    if (requestSent_)
        return;
    const QByteArray request = _getCurrentRequest();
    printAction(QStringLiteral("Sending request: ") + QString::fromUtf8(request));
    // A failed write goes straight to toRetry, which reconnects without removing the direct peer
    // or pushing the configuration.
    if (!socket_.write(request)) {
        printAction(QStringLiteral("_sendRequest SocketException failed: ") +
                    socket_.errorString());
        toRetry();
        return;
    }
    requestSent_ = true;
    p2p_timers::drop(requestTimer_);
    // The timeout is kRequestTimeoutSeconds times requestSecondMs, so a requestSecondMs of 1000
    // makes it that many real seconds.
    QTimer* timer = p2p_timers::make(this, kRequestTimeoutSeconds * timings_.requestSecondMs);
    requestTimer_ = timer;
    QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
        // Ignores a timeout from a timer that has been dropped or replaced.
        if (requestTimer_ != timer)
            return;
        p2p_timers::drop(requestTimer_);
        printAction(QStringLiteral("Request timed out after ") +
                    QString::number(kRequestTimeoutSeconds) + QStringLiteral(" seconds."));
        // requestSent_ stays true after a timeout, so this step is not asked again until the step
        // changes or a reconnect happens.
        if (!p2pStatus_)
            notifyP2pStatus(false);
    });
    timer->start();
}

void P2PTcpChannel::handleAnswer(const QByteArray& chunk) {
    const QString text = QString::fromUtf8(chunk);
    printAction(QStringLiteral("Received response: ") + text);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(chunk, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // The request timer ends the attempt.
        const QString reason = error.error != QJsonParseError::NoError
                                   ? error.errorString()
                                   : QStringLiteral("not an object");
        sendWorkerError(QStringLiteral("FormatException: the device's answer is not a JSON "
                                       "object: ") +
                            reason,
                        QStringLiteral("P2PTcpChannel::handleAnswer"));
        return;
    }
    const QJsonObject answer = doc.object();
    const QString api = answer.value(QStringLiteral("api")).toString();
    const QString expected = expectedAnswer(currentStep_);
    // Nothing matches at complete. On a match the step moves on by one and the switch runs on the
    // new step, so each case handles the answer to the previous request; for example
    // "/start/mapping/ack" leads to getNetwork and onMappingAcknowledged.
    if (!expected.isEmpty() && api == expected) {
        p2p_timers::drop(requestTimer_);
        setCurrentStep(static_cast<Step>(static_cast<int>(currentStep_) + 1));
        printAction(QStringLiteral("---------------------_currentStep : ") +
                    QString::number(static_cast<int>(currentStep_)) +
                    QStringLiteral("--------------------"));
        switch (currentStep_) {
        case Step::getNetwork: // mapping acknowledged
            // Finishes asynchronously, with the closing rule.
            onMappingAcknowledged(socket_.generation());
            return;
        case Step::requestNetwork: // network exchanged
            // Refused server values have already failed the attempt, so no further request is
            // sent.
            if (!onNetworkExchanged(answer))
                return;
            break;
        case Step::requestPing: // addresses requested
            // The ping waits for the handshake result: the watch calls pingRule, which stores it
            // and sends the request.
            onAddressesRequested();
            return;
        case Step::networkStatus: // ping acknowledged
            onPingAcknowledged(answer);
            break;
        case Step::complete: // status acknowledged
            // nextTry returns false here: its timer resumes the exchange, and the channel must
            // stay open for it.
            if (!onStatusAcknowledged())
                return;
            break;
        case Step::startMapping:
            break;
        }
        closingRule();
        return;
    }
    // A "PONG" answer is only printed to the console; the step neither moves on nor fails.
    if (api == QLatin1String("PONG")) {
        printConsoleLine(QStringLiteral("PONG"));
        return;
    }
    // Any other answer, including an acknowledgement for a different step, leaves the step as it
    // is and fails the attempt.
    if (!p2pStatus_)
        notifyP2pStatus(false);
    printAction(QStringLiteral("Invalid response, restarting process."));
}

void P2PTcpChannel::closingRule() {
    // At complete the control channel is closed; otherwise the new step's request goes out.
    if (currentStep_ != Step::complete) {
        _sendRequest();
    } else {
        disconnect();
        printAction(QStringLiteral("Complete all the steps of P2P.."));
    }
}

// `generation` identifies the socket attempt that got the acknowledgement, so a probe that
// finishes late can tell whether it is stale.
void P2PTcpChannel::onMappingAcknowledged(quint64 generation) {
    const auto fail = [this](const QString& error) {
        if (!p2pStatus_)
            notifyP2pStatus(false);
        printAction(QStringLiteral("An error occurred: ") + error);
    };
    const Peers* relay =
        config_.peers && !config_.peers->isEmpty() ? &config_.peers->first() : nullptr;
    // The relay is the configuration's first peer, and it needs both a public key and an endpoint.
    // This check fails the attempt without logging a reason.
    if (!config_.isAvailability() || !relay || !relay->publicKey || relay->publicKey->isEmpty() ||
        !relay->endPoint || relay->endPoint->isEmpty()) {
        if (!p2pStatus_)
            notifyP2pStatus(false);
        return;
    }
    const QStringList parts = relay->endPoint->split(QLatin1Char(':'));
    if (parts.size() != 2) {
        if (!p2pStatus_)
            notifyP2pStatus(false);
        printAction(QStringLiteral("输入的字符串格式不正确"));
        return;
    }
    QString keyError;
    const std::optional<QString> publicKey =
        wireguard_key_generator::generatePublicKey(*config_.updInterface->privateKey, &keyError);
    if (!publicKey) {
        fail(keyError);
        return;
    }
    // The probe gets the relay's host and port from its endpoint, the derived public key, and the
    // STUN port and timeout from the timings.
    stun_helper::Options options;
    options.port = timings_.stunPort;
    options.timeoutMs = timings_.stunTimeoutMs;
    // A rejected probe is reported as a worker error; this handler does not change the status
    // itself.
    options.onRejected = [this](const QString& error) {
        sendWorkerError(QStringLiteral("FormatException: ") + error,
                        QStringLiteral("stun_helper::getPublicIPAndPort"));
    };
    stun_helper::getPublicIPAndPort(
        this, parts.at(0), *publicKey, parts.at(1),
        [this, generation, publicKey = *publicKey, fail](const stun_helper::Result& result) {
            // The attempt this probe belongs to may have been given up meanwhile.
            if (generation != socket_.generation())
                return;
            // A probe without a response fails the attempt with its error.
            if (!result.response) {
                fail(result.error);
                return;
            }
            finishNetworkStep(publicKey, result.response->clientIP, result.response->clientPort);
        },
        options);
}

void P2PTcpChannel::finishNetworkStep(const QString& publicKey, const QString& clientIP,
                                      const QString& clientPort) {
    printAction(QStringLiteral("Client Public IP: ") + clientIP +
                QStringLiteral(", Client Public Port: ") + clientPort);
    // The gateway lookup runs before the empty check, and its log lines go to the main side under
    // the print-log tag. No result leaves wanIP empty, which makes isLocal false later.
    const std::optional<QString> lanAddress = GatewayUtil::getGateway(
        [port = uiSendPort_](const QString& line) {
            if (port)
                port(QVariantMap{{QStringLiteral("tag"), p2p_tags::kPrintLog},
                                 {QStringLiteral("data"), line}});
        },
        gateway_);
    if (clientIP.isEmpty() || clientPort.isEmpty()) {
        if (!p2pStatus_)
            notifyP2pStatus(false);
        return;
    }
    // These five values are what the getNetwork request sends. The step has already moved on, so
    // closingRule sends that request.
    clientParams_.insert(kPublicIP, clientIP);
    clientParams_.insert(kPublicPort, clientPort);
    clientParams_.insert(kWanIP, lanAddress.value_or(QString()));
    clientParams_.insert(kWireGuardPort, listenPort());
    clientParams_.insert(kWireGuardPublicKey, publicKey);
    closingRule();
}

bool P2PTcpChannel::onNetworkExchanged(const QJsonObject& answer) {
    // The direct peer is built from these; an answer without them is refused.
    if (!hasServerValues(answer)) {
        if (!p2pStatus_)
            notifyP2pStatus(false);
        printAction(QStringLiteral("Invalid response, restarting process."));
        return false;
    }
    // Stored as texts. hasServerValues has just checked that every value is a text.
    for (const QString& key : serverKeys())
        serverParams_.insert(key, answer.value(key).toString());
    local_ = p2p_protocol::isLocal(clientParams_, serverParams_);
    printAction(QStringLiteral("---------------------retryIntranetP2p{") + boolText(local_) +
                QStringLiteral("}--------------------"));
    return true;
}

void P2PTcpChannel::onAddressesRequested() {
    const QString endpoint = directEndpoint(serverParams_, local_);
    const Peers peer = peer_factory::createPeer(
        serverParams_.value(kServerWireGuardPublicKey).toString(), endpoint);
    // The device's texts go into the configuration text: only a configuration
    // that stays usable (one value per line) is pushed.
    NetConfig candidate = config_;
    if (candidate.peers)
        candidate.peers->append(peer);
    if (!candidate.isAvailability()) {
        if (!p2pStatus_)
            notifyP2pStatus(false);
        printAction(QStringLiteral("Invalid response, restarting process."));
        return;
    }
    // removeP2pPeer2 drops an earlier direct peer (the first flagged isP2P) before the new one is
    // appended.
    p2pPeer_ = peer;
    removeP2pPeer2();
    config_.peers->append(peer);
    changeConfigToWG();
    printAction(
        QStringLiteral("----------------------wait handshake callback----------------------"));
    // The step is now requestPing, but nothing is sent here; the watch's handshake result triggers
    // the ping through pingRule.
    watch_.startPeerHandshakeResponseTimer(endpoint, kShortHandshakeSeconds);
}

void P2PTcpChannel::onPingAcknowledged(const QJsonObject& answer) {
    // An answer without "peerStatus" counts as no handshake on the device's side.
    const bool peerStatus = answer.value(QStringLiteral("peerStatus")).toBool(false);
    // A handshake seen on either side counts. On failure a local attempt becomes "nextTry" and a
    // public one "failed", and the direct peer is removed right away. closingRule then sends
    // "/network/status" carrying this result.
    if (clientParams_.value(kHandshakeStatus).toBool() || peerStatus) {
        printAction(
            QStringLiteral("---------------------P2P handshakeStatus ok--------------------"));
        clientParams_.insert(kNetworkResult, QStringLiteral("ok"));
    } else {
        printAction(
            QStringLiteral("---------------------P2P handshakeStatus failed--------------------"));
        clientParams_.insert(kNetworkResult,
                             local_ ? QStringLiteral("nextTry") : QStringLiteral("failed"));
        removeP2pPeerAndChangeConfig();
    }
}

bool P2PTcpChannel::onStatusAcknowledged() {
    // Reached at complete, after the device acknowledged the reported result.
    const QString result = clientParams_.value(kNetworkResult).toString();
    if (result == QLatin1String("ok")) {
        // The direct peer gets the connection's allowedIps, empty when none is given, before the
        // configuration is pushed.
        const QString allowedIps = connection_.allowedIps.value_or(QString());
        if (Peers* direct = config_.getP2pPeer())
            direct->allowedIps = allowedIps;
        changeConfigToWG();
        notifyP2pStatus(true);
        printAction(QStringLiteral("---------------------P2P OK--------------------allowedIps={") +
                    allowedIps + QStringLiteral("}"));
    } else if (result == QLatin1String("nextTry")) {
        printAction(QStringLiteral(
            "---------------------P2P nextTry 内网穿透失败尝试外网--------------------"));
        // After nextTryMs the exchange goes back to requestNetwork over the public path. If the
        // channel has closed meanwhile, the _sendRequest in nowRetryExtranet does nothing.
        p2p_timers::drop(nextTryTimer_);
        QTimer* timer = p2p_timers::make(this, timings_.nextTryMs);
        nextTryTimer_ = timer;
        QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
            if (nextTryTimer_ != timer)
                return;
            nowRetryExtranet();
            p2p_timers::drop(nextTryTimer_);
        });
        timer->start();
        return false;
    } else if (result == QLatin1String("failed")) {
        printAction(
            QStringLiteral("---------------------P2P failed 外网穿透失败--------------------"));
        notifyP2pStatus(false);
    }
    return true;
}

void P2PTcpChannel::nowRetryExtranet() {
    printAction(QStringLiteral(
        "----------------------------------nowRetryExtranet()---------------------------------"));
    // The mapping values are kept; clearing local_ alone makes requestNetwork send the public
    // address and port.
    watch_.resetRetryCount();
    setCurrentStep(Step::requestNetwork);
    local_ = false;
    p2pStatus_ = false;
    _sendRequest();
}

void P2PTcpChannel::notifyP2pStatus(bool status) {
    printAction(QStringLiteral("------------------------------postP2pStatusChanged = {") +
                boolText(status) + QStringLiteral("}-------------------------"));
    // Success records everP2p_, resets the retry state, stops both timers and closes the control
    // channel. Failure removes the direct peer, pushes the configuration and arms the retry cycle,
    // which ignores the call if a timer is already running. Either way the status goes to the main
    // side.
    p2pStatus_ = status;
    if (status) {
        everP2p_ = true;
        watch_.resetRetryCount();
        iniCycleIntervals();
        stopRetryTimer();
        watch_.stopPeerHandshakeResponseTimer();
        disconnect();
    } else {
        removeP2pPeerAndChangeConfig();
        startRetryTimer();
    }
    sendUIPort(p2p_tags::kP2pStatus, status);
}

void P2PTcpChannel::startRetryTimer() {
    // The retry cycle's timer runs toRetry when it fires.
    retryCycle_.start([this] { toRetry(); });
}

void P2PTcpChannel::stopRetryTimer() {
    retryCycle_.stop();
}

void P2PTcpChannel::toRetry() {
    stopRetryTimer();
    // Retrying stops once too many pushes stand unanswered or a direct path is up.
    if (!checkRpcServer() || p2pStatus_)
        return;
    // The delay doubles before the attempt, so the next failure waits longer.
    retryCycle_.advance();
    initParams();
    connect();
}

void P2PTcpChannel::initParams() {
    setCurrentStep(Step::startMapping);
    watch_.resetRetryCount();
    local_ = false;
    // networkResult restarts as false here, not as the empty text used at construction.
    clientParams_ = initialClientParams(false);
    serverParams_ = initialServerParams();
    // pendingIds_ survive a retry: unanswered pushes count until the reset.
}

void P2PTcpChannel::iniCycleIntervals() {
    retryCycle_.reset();
}

void P2PTcpChannel::removeP2pPeer2() {
    // A configuration of one peer is left as it is. Otherwise only the first peer flagged isP2P is
    // removed, one per call.
    if (!config_.peers || config_.peers->size() <= 1)
        return;
    for (qsizetype i = 0; i < config_.peers->size(); ++i) {
        if (config_.peers->at(i).isP2P) {
            config_.peers->removeAt(i);
            printAction(QStringLiteral(
                "------------------------------removeP2pPeer()-------------------------"));
            return;
        }
    }
}

void P2PTcpChannel::removeP2pPeerAndChangeConfig() {
    printAction(QStringLiteral(
        "------------------------------removeP2pPeerAndChangeConfig()-------------------------"));
    removeP2pPeer2();
    changeConfigToWG();
}

// Only clears the flag; no notification is sent and the retry timer is not touched.
void P2PTcpChannel::setP2pStatus() {
    p2pStatus_ = false;
}

// ---- what the handshake watch drives -------------------------------------

void P2PTcpChannel::clearPeers() {
    // Leaves an empty list in place; addPeer creates the list when there is none. These two let
    // the watch rebuild the peers.
    if (config_.peers)
        config_.peers->clear();
}

void P2PTcpChannel::addPeer(const Peers& peer) {
    if (!config_.peers)
        config_.peers = QList<Peers>();
    config_.peers->append(peer);
}

bool P2PTcpChannel::handshakeStatus() const {
    // False until pingRule stores a result, and false again after initParams.
    return clientParams_.value(kHandshakeStatus).toBool();
}

void P2PTcpChannel::pingRule(bool handshakeStatus) {
    // _sendRequest ignores the ping if this step's request has already gone out or the channel is
    // not connected.
    clientParams_.insert(kHandshakeStatus, handshakeStatus);
    _sendRequest();
}
