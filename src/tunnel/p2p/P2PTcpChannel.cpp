#include "tunnel/p2p/P2PTcpChannel.h"

#include "core/Paths.h"
#include "core/process/Console.h"
#include "models/OrderedJson.h"
#include "tunnel/GrpcEnvelope.h"
#include "tunnel/P2PWorkerTags.h"
#include "tunnel/p2p/GatewayUtil.h"
#include "tunnel/p2p/P2PTimers.h"
#include "tunnel/p2p/PeerFactory.h"
#include "tunnel/p2p/StunHelper.h"
#include "tunnel/p2p/WireGuardKeyGenerator.h"

#include <QJsonDocument>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <QVariantList>
#include <chrono>

namespace {

const QString kPublicIP = QStringLiteral("publicIP");
const QString kPublicPort = QStringLiteral("publicPort");
const QString kWanIP = QStringLiteral("wanIP");
const QString kWireGuardPort = QStringLiteral("wireGuardPort");
const QString kWireGuardPublicKey = QStringLiteral("wireGuardPublicKey");
const QString kHandshakeStatus = QStringLiteral("handshakeStatus");
const QString kNetworkResult = QStringLiteral("networkResult");

const QString kServerPublicIP = QStringLiteral("serverPublicIP");
const QString kServerPublicPort = QStringLiteral("serverPublicPort");
const QString kServerWanIP = QStringLiteral("serverWanIP");
const QString kServerWireGuardPort = QStringLiteral("serverWireGuardPort");
const QString kServerWireGuardPublicKey = QStringLiteral("serverWireGuardPublicKey");

const QStringList kServerKeys{kServerPublicIP, kServerPublicPort, kServerWanIP,
                              kServerWireGuardPort, kServerWireGuardPublicKey};

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QJsonObject initialClientParams(const QJsonValue& networkResult) {
    return QJsonObject{
        {kPublicIP, QString()},         {kPublicPort, QString()},         {kWanIP, QString()},
        {kWireGuardPort, QString()},    {kWireGuardPublicKey, QString()}, {kHandshakeStatus, false},
        {kNetworkResult, networkResult}};
}

QJsonObject initialServerParams() {
    QJsonObject params;
    for (const QString& key : kServerKeys)
        params.insert(key, QString());
    return params;
}

} // namespace

// ---- construction ----------------------------------------------------------

std::unique_ptr<P2PTcpChannel> P2PTcpChannel::create(NetConfig config, Connection connection,
                                                     UiSendPort uiSendPort,
                                                     P2PChannelOptions options, QString* error) {
    const std::optional<QString> path = getWireGuardLogPath(uiSendPort, error);
    if (!path)
        return nullptr;
    return std::make_unique<P2PTcpChannel>(std::move(config), std::move(connection),
                                           std::move(uiSendPort), std::move(options), *path);
}

P2PTcpChannel::P2PTcpChannel(NetConfig config, Connection connection, UiSendPort uiSendPort,
                             P2PChannelOptions options, const QString& logPath)
    : timings_(options.timings), gateway_(std::move(options.gateway)),
      host_(connection.target.value_or(QString())), port_(timings_.controlPort),
      _config(std::move(config)), _connection(std::move(connection)),
      uiSendPort_(std::move(uiSendPort)), clientParams_(initialClientParams(QString())),
      serverParams_(initialServerParams()), splitter_([this](const QString& reason) {
          printAction(QStringLiteral("TCPSocket data dropped: ") + reason);
      }),
      watch_(*this, _config, uiSendPort_, timings_, logPath) {}

P2PTcpChannel::~P2PTcpChannel() = default;

std::optional<QString> P2PTcpChannel::getWireGuardLogPath(const UiSendPort& uiSendPort,
                                                          QString* error) {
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

void P2PTcpChannel::sendUIPort(const QString& tag, const QVariant& data) const {
    if (uiSendPort_)
        uiSendPort_(QVariantMap{{QStringLiteral("tag"), tag}, {QStringLiteral("data"), data}});
}

void P2PTcpChannel::sendWorkerError(const QString& error, const QString& stack) const {
    if (uiSendPort_)
        uiSendPort_(QVariantList{error, stack});
}

void P2PTcpChannel::setCurrentStep(Step step) {
    _currentStep = step;
    requestSent_ = false;
}

// ---- push bookkeeping ------------------------------------------------------

qint64 P2PTcpChannel::generateMessageId() {
    using namespace std::chrono;
    const qint64 now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Two pushes within one microsecond must still be told apart.
    lastMessageId_ = std::max(now, lastMessageId_ + 1);
    return lastMessageId_;
}

void P2PTcpChannel::changeConfigToWG() {
    const qint64 id = generateMessageId();
    pendingIds_.append(id);
    if (uiSendPort_)
        uiSendPort_(QVariantMap{{QStringLiteral("tag"), p2p_tags::kSetConfig},
                                {QStringLiteral("id"), id},
                                {QStringLiteral("data"), _config.wireGuardConfig()}});
    checkRpcServer();
}

bool P2PTcpChannel::checkRpcServer() {
    if (pendingIds_.size() < kMaxPendingIds)
        return true;
    sendUIPort(p2p_tags::kRpcException, 1);
    pendingIds_.clear();
    printAction(QStringLiteral(
        "-----------------------------------onRPCException()------------------------------"));
    return false;
}

void P2PTcpChannel::onMessageReceived(const QVariantMap& message) {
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
    if (message.value(QStringLiteral("type")).toString() != QLatin1String("callback"))
        return;
    QJsonParseError error{};
    const QJsonDocument state = QJsonDocument::fromJson(envelope->text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !state.isObject()) {
        sendWorkerError(QStringLiteral("FormatException: the peer state is not a JSON object"),
                        QStringLiteral("P2PTcpChannel::onMessageReceived"));
        return;
    }
    watch_.onPeerState(state.object());
}

// ---- control channel -------------------------------------------------------

void P2PTcpChannel::connect() {
    connected_ = false;
    printAction(QStringLiteral("start connecting to server: ") + host_ + QLatin1Char(':') +
                QString::number(port_));
    disconnect();
    const quint64 generation = ++connectGeneration_;
    connectAttempt(generation, 1);
}

void P2PTcpChannel::connectAttempt(quint64 generation, int attempt) {
    auto* socket = new QTcpSocket(this);
    pendingSocket_ = socket;
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    QObject::connect(timeout, &QTimer::timeout, this, [this, generation, attempt, socket] {
        onAttemptFailed(generation, attempt, socket, QStringLiteral("Connection timed out"));
    });
    QObject::connect(socket, &QTcpSocket::connected, this, [this, generation, socket, timeout] {
        timeout->stop();
        onConnected(generation, socket);
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this,
                     [this, generation, attempt, socket] {
                         if (socket != socket_)
                             onAttemptFailed(generation, attempt, socket, socket->errorString());
                     });
    timeout->start(timings_.connectTimeoutMs);
    socket->connectToHost(host_, port_);
}

void P2PTcpChannel::onAttemptFailed(quint64 generation, int attempt, QTcpSocket* socket,
                                    const QString& error) {
    socket->disconnect(this);
    for (QTimer* timer : socket->findChildren<QTimer*>())
        timer->stop();
    socket->abort();
    socket->deleteLater();
    if (generation != connectGeneration_ || socket != pendingSocket_)
        return;
    pendingSocket_ = nullptr;
    if (attempt < timings_.connectAttempts) {
        QTimer::singleShot(timings_.connectPauseMs, this, [this, generation, attempt] {
            if (generation == connectGeneration_)
                connectAttempt(generation, attempt + 1);
        });
        return;
    }
    printAction(QStringLiteral("TCPSocket Connection failed: ") + error);
    if (!p2pStatus_)
        notifyP2pStatus(false);
}

void P2PTcpChannel::onConnected(quint64 generation, QTcpSocket* socket) {
    socket->disconnect(this);
    if (generation != connectGeneration_) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    pendingSocket_ = nullptr;
    socket_ = socket;
    socketEndReported_ = false;
    // Nothing has been asked on this connection yet.
    requestSent_ = false;
    splitter_.reset();
    printAction(QStringLiteral("Connected to server: ") + host_ + QLatin1Char(':') +
                QString::number(port_));
    connected_ = true;
    QObject::connect(socket, &QTcpSocket::readyRead, this,
                     [this, socket] { onSocketData(socket); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this,
                     [this, socket] { onSocketError(socket); });
    QObject::connect(socket, &QAbstractSocket::disconnected, this,
                     [this, socket] { onSocketClosed(socket); });
    _sendRequest();
}

void P2PTcpChannel::disconnect() {
    p2p_timers::drop(requestTimer_);
    // A connection still being made is abandoned too.
    ++connectGeneration_;
    if (pendingSocket_) {
        pendingSocket_->disconnect(this);
        pendingSocket_->abort();
        pendingSocket_->deleteLater();
        pendingSocket_ = nullptr;
    }
    if (QTcpSocket* socket = socket_) {
        socket_ = nullptr;
        // A socket closed here reports nothing.
        socket->disconnect(this);
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        } else {
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(1000, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
        }
    }
}

void P2PTcpChannel::onSocketData(QTcpSocket* socket) {
    if (socket != socket_)
        return;
    // TCP keeps no message boundaries: one read may hold several answers or
    // part of one.
    const QList<QByteArray> answers = splitter_.feed(socket->readAll());
    for (const QByteArray& answer : answers) {
        // An answer may end this connection; what follows it is not ours.
        if (socket != socket_)
            return;
        handleAnswer(answer);
    }
}

void P2PTcpChannel::onSocketError(QTcpSocket* socket) {
    if (socket != socket_)
        return;
    // The peer's close is reported once, as the end of the connection.
    if (socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    // No answer comes over a connection that has failed.
    p2p_timers::drop(requestTimer_);
    if (socketEndReported_)
        return;
    socketEndReported_ = true;
    printAction(QStringLiteral("TCPSocket Error receiving data: ") + socket->errorString() +
                QStringLiteral(" -- p2pStatus : ") + boolText(p2pStatus_));
    if (!p2pStatus_)
        notifyP2pStatus(false);
}

void P2PTcpChannel::onSocketClosed(QTcpSocket* socket) {
    if (socket != socket_)
        return;
    connected_ = false;
    p2p_timers::drop(requestTimer_);
    if (socketEndReported_)
        return;
    socketEndReported_ = true;
    printAction(QStringLiteral("TCPSocket Connection closed by server."));
    if (!p2pStatus_)
        notifyP2pStatus(false);
}

QString P2PTcpChannel::requestPath(Step step) {
    switch (step) {
    case Step::startMapping:
        return QStringLiteral("/start/mapping");
    case Step::getNetwork:
        return QStringLiteral("/get/network");
    case Step::requestNetwork:
        return QStringLiteral("/request/network");
    case Step::requestPing:
        return QStringLiteral("/request/ping");
    case Step::networkStatus:
        return QStringLiteral("/network/status");
    case Step::complete:
        break;
    }
    return {};
}

QString P2PTcpChannel::expectedAnswer(Step step) {
    const QString path = requestPath(step);
    return path.isEmpty() ? QString() : path + QStringLiteral("/ack");
}

QByteArray P2PTcpChannel::_getCurrentRequest() const {
    OrderedJson json;
    const QString path = requestPath(_currentStep);
    if (!path.isEmpty())
        json.add(QStringLiteral("api"), QJsonValue(path));
    switch (_currentStep) {
    case Step::getNetwork:
        for (const QString& key :
             {kPublicIP, kPublicPort, kWanIP, kWireGuardPort, kWireGuardPublicKey})
            json.add(key, QJsonValue(clientParams_.value(key).toString()));
        break;
    case Step::requestNetwork: {
        const QString listenPort =
            _config.updInterface ? _config.updInterface->listenPort : UdpInterface::kListenPort;
        json.add(QStringLiteral("ip"),
                 QJsonValue(clientParams_.value(local_ ? kWanIP : kPublicIP).toString()));
        json.add(QStringLiteral("port"),
                 QJsonValue(local_ ? listenPort : clientParams_.value(kPublicPort).toString()));
        json.add(QStringLiteral("local"), QJsonValue(local_));
        break;
    }
    case Step::requestPing:
        json.add(QStringLiteral("status"), clientParams_.value(kHandshakeStatus));
        break;
    case Step::networkStatus:
        json.add(QStringLiteral("networkStatus"), clientParams_.value(kNetworkResult));
        break;
    case Step::startMapping:
    case Step::complete:
        break;
    }
    return json.text();
}

void P2PTcpChannel::_sendRequest() {
    if (!connected_ || !socket_)
        return;
    // One request per step: the ring log and the tunnel service both report
    // a failed handshake, and a device takes a request repeated before its
    // answer as out of order and closes the channel.
    if (requestSent_)
        return;
    const QByteArray request = _getCurrentRequest();
    printAction(QStringLiteral("Sending request: ") + QString::fromUtf8(request));
    if (socket_->write(request) != request.size()) {
        printAction(QStringLiteral("_sendRequest SocketException failed: ") +
                    socket_->errorString());
        toRetry();
        return;
    }
    requestSent_ = true;
    p2p_timers::drop(requestTimer_);
    QTimer* timer = p2p_timers::make(this, kRequestTimeoutSeconds * timings_.requestSecondMs);
    requestTimer_ = timer;
    QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
        if (requestTimer_ != timer)
            return;
        p2p_timers::drop(requestTimer_);
        printAction(QStringLiteral("Request timed out after ") +
                    QString::number(kRequestTimeoutSeconds) + QStringLiteral(" seconds."));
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
    const QString expected = expectedAnswer(_currentStep);
    if (!expected.isEmpty() && api == expected) {
        p2p_timers::drop(requestTimer_);
        setCurrentStep(static_cast<Step>(static_cast<int>(_currentStep) + 1));
        printAction(QStringLiteral("---------------------_currentStep : ") +
                    QString::number(static_cast<int>(_currentStep)) +
                    QStringLiteral("--------------------"));
        switch (_currentStep) {
        case Step::getNetwork: // mapping acknowledged
            // Finishes asynchronously, with the closing rule.
            onMappingAcknowledged(connectGeneration_);
            return;
        case Step::requestNetwork: // network exchanged
            if (!onNetworkExchanged(answer))
                return;
            break;
        case Step::requestPing: // addresses requested
            onAddressesRequested();
            return;
        case Step::networkStatus: // ping acknowledged
            onPingAcknowledged(answer);
            break;
        case Step::complete: // status acknowledged
            if (!onStatusAcknowledged())
                return;
            break;
        case Step::startMapping:
            break;
        }
        closingRule();
        return;
    }
    if (api == QLatin1String("PONG")) {
        printConsoleLine(QStringLiteral("PONG"));
        return;
    }
    if (!p2pStatus_)
        notifyP2pStatus(false);
    printAction(QStringLiteral("Invalid response, restarting process."));
}

void P2PTcpChannel::closingRule() {
    if (_currentStep != Step::complete) {
        _sendRequest();
    } else {
        disconnect();
        printAction(QStringLiteral("Complete all the steps of P2P.."));
    }
}

void P2PTcpChannel::onMappingAcknowledged(quint64 generation) {
    const auto fail = [this](const QString& error) {
        if (!p2pStatus_)
            notifyP2pStatus(false);
        printAction(QStringLiteral("An error occurred: ") + error);
    };
    const Peers* relay =
        _config.peers && !_config.peers->isEmpty() ? &_config.peers->first() : nullptr;
    if (!_config.isAvailability() || !relay || !relay->publicKey || relay->publicKey->isEmpty() ||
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
        wireguard_key_generator::generatePublicKey(*_config.updInterface->privateKey, &keyError);
    if (!publicKey) {
        fail(keyError);
        return;
    }
    stun_helper::Options options;
    options.port = timings_.stunPort;
    options.timeoutMs = timings_.stunTimeoutMs;
    options.onRejected = [this](const QString& error) {
        sendWorkerError(QStringLiteral("FormatException: ") + error,
                        QStringLiteral("stun_helper::getPublicIPAndPort"));
    };
    stun_helper::getPublicIPAndPort(
        this, parts.at(0), *publicKey, parts.at(1),
        [this, generation, publicKey = *publicKey, fail](const stun_helper::Result& result) {
            // The attempt this probe belongs to may have been given up meanwhile.
            if (generation != connectGeneration_)
                return;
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
    clientParams_.insert(kPublicIP, clientIP);
    clientParams_.insert(kPublicPort, clientPort);
    clientParams_.insert(kWanIP, lanAddress.value_or(QString()));
    clientParams_.insert(kWireGuardPort, _config.updInterface ? _config.updInterface->listenPort
                                                              : UdpInterface::kListenPort);
    clientParams_.insert(kWireGuardPublicKey, publicKey);
    closingRule();
}

bool P2PTcpChannel::onNetworkExchanged(const QJsonObject& answer) {
    // The direct peer is built from these; an answer without them is refused.
    for (const QString& key : kServerKeys) {
        if (!answer.value(key).isString()) {
            if (!p2pStatus_)
                notifyP2pStatus(false);
            printAction(QStringLiteral("Invalid response, restarting process."));
            return false;
        }
    }
    for (const QString& key : kServerKeys)
        serverParams_.insert(key, answer.value(key).toString());
    local_ = clientParams_.value(kPublicIP).toString() ==
                 serverParams_.value(kServerPublicIP).toString() &&
             !clientParams_.value(kWanIP).toString().isEmpty();
    printAction(QStringLiteral("---------------------retryIntranetP2p{") + boolText(local_) +
                QStringLiteral("}--------------------"));
    return true;
}

void P2PTcpChannel::onAddressesRequested() {
    const QString endpoint =
        local_ ? serverParams_.value(kServerWanIP).toString() + QLatin1Char(':') +
                     serverParams_.value(kServerWireGuardPort).toString()
               : serverParams_.value(kServerPublicIP).toString() + QLatin1Char(':') +
                     serverParams_.value(kServerPublicPort).toString();
    const Peers peer = peer_factory::createPeer(
        serverParams_.value(kServerWireGuardPublicKey).toString(), endpoint);
    // The device's texts go into the configuration text: only a configuration
    // that stays usable (one value per line) is pushed.
    NetConfig candidate = _config;
    if (candidate.peers)
        candidate.peers->append(peer);
    if (!candidate.isAvailability()) {
        if (!p2pStatus_)
            notifyP2pStatus(false);
        printAction(QStringLiteral("Invalid response, restarting process."));
        return;
    }
    p2pPeer_ = peer;
    removeP2pPeer2();
    _config.peers->append(peer);
    changeConfigToWG();
    printAction(
        QStringLiteral("----------------------wait handshake callback----------------------"));
    watch_.startPeerHandshakeResponseTimer(endpoint, kShortHandshakeSeconds);
}

void P2PTcpChannel::onPingAcknowledged(const QJsonObject& answer) {
    // An answer without "peerStatus" counts as no handshake on the device's side.
    const bool peerStatus = answer.value(QStringLiteral("peerStatus")).toBool(false);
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
    const QString result = clientParams_.value(kNetworkResult).toString();
    if (result == QLatin1String("ok")) {
        const QString allowedIps = _connection.allowedIps.value_or(QString());
        if (Peers* direct = _config.getP2pPeer())
            direct->allowedIps = allowedIps;
        changeConfigToWG();
        notifyP2pStatus(true);
        printAction(QStringLiteral("---------------------P2P OK--------------------allowedIps={") +
                    allowedIps + QStringLiteral("}"));
    } else if (result == QLatin1String("nextTry")) {
        printAction(QStringLiteral(
            "---------------------P2P nextTry 内网穿透失败尝试外网--------------------"));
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
    watch_.resetRetryCount();
    setCurrentStep(Step::requestNetwork);
    local_ = false;
    p2pStatus_ = false;
    _sendRequest();
}

void P2PTcpChannel::notifyP2pStatus(bool status) {
    printAction(QStringLiteral("------------------------------postP2pStatusChanged = {") +
                boolText(status) + QStringLiteral("}-------------------------"));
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
    if (retryTimer_)
        return;
    printAction(QStringLiteral(
                    "------------------------------startRetryTimer()-------------------------{") +
                QString::number(cycleInterval_) + QStringLiteral("}"));
    QTimer* timer = p2p_timers::make(this, cycleInterval_ * timings_.retrySecondMs);
    retryTimer_ = timer;
    QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
        if (retryTimer_ != timer)
            return;
        p2p_timers::drop(retryTimer_);
        toRetry();
    });
    timer->start();
}

void P2PTcpChannel::stopRetryTimer() {
    p2p_timers::drop(retryTimer_);
}

void P2PTcpChannel::toRetry() {
    stopRetryTimer();
    if (!checkRpcServer() || p2pStatus_)
        return;
    if (cycleRetryCount_ > 4) {
        printAction(QStringLiteral("Max retry init curr_cycle_retry_count"));
        iniCycleIntervals();
    }
    printAction(
        QStringLiteral("----------------------------------toRetry() curr_cycle_retry_count{") +
        QString::number(cycleRetryCount_) + QStringLiteral("} ，curr_cycle_intervals{") +
        QString::number(cycleInterval_) + QStringLiteral("}---------------------------------"));
    cycleInterval_ *= 2;
    cycleRetryCount_ += 1;
    initParams();
    connect();
}

void P2PTcpChannel::initParams() {
    setCurrentStep(Step::startMapping);
    watch_.resetRetryCount();
    local_ = false;
    clientParams_ = initialClientParams(false);
    serverParams_ = initialServerParams();
    // pendingIds_ survive a retry: unanswered pushes count until the reset.
}

void P2PTcpChannel::iniCycleIntervals() {
    cycleRetryCount_ = 0;
    cycleInterval_ = 5;
    printAction(QStringLiteral("init curr_cycle_retry_count"));
}

void P2PTcpChannel::removeP2pPeer2() {
    if (!_config.peers || _config.peers->size() <= 1)
        return;
    for (qsizetype i = 0; i < _config.peers->size(); ++i) {
        if (_config.peers->at(i).isP2P) {
            _config.peers->removeAt(i);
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

void P2PTcpChannel::setP2pStatus() {
    p2pStatus_ = false;
}

// ---- what the handshake watch drives -------------------------------------

void P2PTcpChannel::clearPeers() {
    if (_config.peers)
        _config.peers->clear();
}

void P2PTcpChannel::addPeer(const Peers& peer) {
    if (!_config.peers)
        _config.peers = QList<Peers>();
    _config.peers->append(peer);
}

bool P2PTcpChannel::handshakeStatus() const {
    return clientParams_.value(kHandshakeStatus).toBool();
}

void P2PTcpChannel::pingRule(bool handshakeStatus) {
    clientParams_.insert(kHandshakeStatus, handshakeStatus);
    _sendRequest();
}
