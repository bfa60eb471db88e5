/*
 * Runs the device's side of the control channel. Each TCP connection from the computer becomes a
 * Session whose JsonStream cuts the incoming bytes into JSON objects. handle then walks the
 * session through a fixed order of requests kept in Session::expect, and closes the connection on
 * anything out of order or malformed. Along the way it adds the computer as a WireGuard direct
 * peer through WgInterface, may ask the relay's address probe for the device's public address, and
 * routes the computer over that peer once it reports success and disconnects. A one-second timer
 * drops the peer when its received-byte counter stops moving; directKey_ and directRouted_ outlive
 * any single session.
 */
#include "tools/device-sim/src/ControlServer.h"

#include "tools/device-sim/src/PublicAddress.h"
#include "tools/device-sim/src/Tools.h"
#include "tools/device-sim/src/WgInterface.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

namespace devicesim {

namespace {

// JSON text with the members in the order given (the wire keeps it).
QByteArray ordered(std::initializer_list<std::pair<const char*, QJsonValue>> members) {
    // Each value is serialized as a one-element compact array with its brackets stripped, so true
    // becomes "[true]" and then "true"; ordered({{"api","X"},{"peerStatus",true}}) gives
    // {"api":"X","peerStatus":true}.
    QByteArray out = "{";
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first)
            out += ',';
        first = false;
        const QByteArray item = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out += '"' + QByteArray(key) + "\":" + item.mid(1, item.size() - 2);
    }
    return out + '}';
}

// True only when every listed key holds a JSON string; a missing key or a number in its place
// fails the check.
bool hasTexts(const QJsonObject& o, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (!o.value(QLatin1String(k)).isString())
            return false;
    return true;
}

} // namespace

ControlServer::ControlServer(const DeviceConfig& config, WgInterface& wg, QObject* parent)
    : QObject(parent), config_(config), wg_(wg) {
    connect(&server_, &QTcpServer::newConnection, this, &ControlServer::onConnection);
    // The watch ticks once a second but is started only when a direct route is up.
    idleWatch_.setInterval(1000);
    connect(&idleWatch_, &QTimer::timeout, this, &ControlServer::watchDirectPeer);
}

bool ControlServer::listen(QString* error) {
    // Binds only the tunnel address channelIp, on port 58080.
    if (server_.listen(QHostAddress(config_.channelIp), kPort))
        return true;
    *error = QStringLiteral("control channel: ") + server_.errorString();
    return false;
}

void ControlServer::onConnection() {
    // Drains every pending connection. Each one replaces session_, and the old session lives on
    // only in its own lambdas, which see its QPointer socket go null once the closed socket is
    // deleted.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // One computer at a time: a new connection starts a new negotiation.
        if (session_ && session_->socket)
            session_->socket->close();
        auto s = std::make_shared<Session>();
        s->socket = socket;
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        session_ = s;
        report(QStringLiteral("control connected from ") + socket->peerAddress().toString());
        // The lambda holds the Session by shared_ptr, so data is handled for the session its
        // socket belongs to, even after a newer connection has replaced session_.
        connect(socket, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ControlServer::onData(const std::shared_ptr<Session>& s) {
    if (!s->socket)
        return;
    s->stream.append(s->socket->readAll());
    for (const QByteArray& text : s->stream.take()) {
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
        // The first object that does not parse ends the session, and later objects from the same
        // read are dropped.
        if (!doc.isObject()) {
            refuse(s, QStringLiteral("not a JSON object: ") + parse.errorString());
            return;
        }
        handle(s, doc.object());
        // A refused request ends the session; what came after it is not read.
        if (!s->socket || s->socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
    // Checked after the loop: the stream sets this when more than 64 KiB stay unconsumed, an
    // object that never closes.
    if (s->stream.overflowed())
        refuse(s, QStringLiteral("request too long"));
}

// The expected order is /start/mapping, /get/network, a wait on the probe, /request/network,
// /request/ping, then /network/status, where "nextTry" goes back to /request/network. A request
// whose api does not match the current Expect, including one sent twice, reaches the final else
// and closes the session.
void ControlServer::handle(const std::shared_ptr<Session>& s, const QJsonObject& r) {
    const QString api = r.value(QLatin1String("api")).toString();
    report(QStringLiteral("control ") + api);
    if (api == QLatin1String("/start/mapping") && s->expect == Expect::mapping) {
        // A new negotiation removes whatever direct peer an earlier one left behind.
        dropDirectPeer(QStringLiteral("new negotiation"));
        s->expect = Expect::network;
        answer(s, ordered({{"api", QStringLiteral("/start/mapping/ack")}}));
    } else if (api == QLatin1String("/get/network") && s->expect == Expect::network) {
        if (!hasTexts(r,
                      {"publicIP", "publicPort", "wanIP", "wireGuardPort", "wireGuardPublicKey"}) ||
            r.value(QLatin1String("wireGuardPublicKey")).toString().size() != 44) {
            refuse(s, QStringLiteral("/get/network without the computer's addresses and key"));
            return;
        }
        s->clientKey = r.value(QLatin1String("wireGuardPublicKey")).toString();
        // With a fixed publicAddress configured (load requires exactly one of the two), the answer
        // goes out at once.
        if (config_.addressProbe.isEmpty()) {
            answerNetwork(s, config_.publicAddress, config_.publicPort);
            return;
        }
        // Its public address as the relay sees its session now; until the
        // answer, any request is out of order.
        s->expect = Expect::learning;
        // The port is what follows the last colon of relayEndpoint, so "host:51820" gives "51820";
        // the probe has 3000 ms to answer.
        PublicAddress::ask(
            this, config_.addressProbe, config_.publicKey, config_.relayEndpoint.section(u':', -1),
            3000, [this, s](const std::optional<PublicAddress::Result>& result) {
                // By the time the probe answers, the session may have been refused or replaced.
                // Only a still-connected session that is still in learning gets the answer.
                if (!s->socket || s->expect != Expect::learning ||
                    s->socket->state() != QAbstractSocket::ConnectedState)
                    return;
                if (!result) {
                    refuse(s, QStringLiteral("no answer from the address probe"));
                    return;
                }
                report(
                    QStringLiteral("public address %1:%2").arg(result->address).arg(result->port));
                answerNetwork(s, result->address, result->port);
            });
    } else if (api == QLatin1String("/request/network") && s->expect == Expect::requestNetwork) {
        const QString ip = r.value(QLatin1String("ip")).toString();
        const QString port = r.value(QLatin1String("port")).toString();
        bool portOk = false;
        const uint portNumber = port.toUInt(&portOk);
        // ip must parse as IPv4 and port as a number from 1 to 65535. "local" must be a boolean,
        // and it only changes the log line.
        if (!hasTexts(r, {"ip", "port"}) || !r.value(QLatin1String("local")).isBool() ||
            QHostAddress(ip).protocol() != QAbstractSocket::IPv4Protocol || !portOk ||
            portNumber == 0 || portNumber > 65535) {
            refuse(s, QStringLiteral("/request/network without a usable address"));
            return;
        }
        const QString endpoint = ip + u':' + port;
        // The old peer goes first, so a retry after "nextTry" replaces the earlier endpoint;
        // directKey_ is set only after the add succeeds.
        dropDirectPeer(QStringLiteral("new address"));
        if (!wg_.addDirectPeer(s->clientKey, endpoint)) {
            refuse(s, QStringLiteral("direct peer could not be added"));
            return;
        }
        directKey_ = s->clientKey;
        report(QStringLiteral("direct peer added ") + endpoint +
               (r.value(QLatin1String("local")).toBool() ? QStringLiteral(" local")
                                                         : QStringLiteral(" internet")));
        s->expect = Expect::ping;
        answer(s, ordered({{"api", QStringLiteral("/request/network/ack")}}));
    } else if (api == QLatin1String("/request/ping") && s->expect == Expect::ping) {
        // The status is required to be a boolean but is not otherwise used.
        if (!r.value(QLatin1String("status")).isBool()) {
            refuse(s, QStringLiteral("/request/ping without a status"));
            return;
        }
        // Until the answer, a second ping is out of order too.
        s->expect = Expect::status;
        QTimer::singleShot(config_.pingAnswerDelayMs, this, [this, s] {
            if (!s->socket || s->socket->state() != QAbstractSocket::ConnectedState)
                return;
            // seen is true only when a direct peer exists and WireGuard has recorded a handshake
            // with it.
            const bool seen = !directKey_.isEmpty() && wg_.latestHandshake(directKey_) > 0;
            answer(s,
                   ordered({{"api", QStringLiteral("/request/ping/ack")}, {"peerStatus", seen}}));
        });
    } else if (api == QLatin1String("/network/status") && s->expect == Expect::status) {
        const QString result = r.value(QLatin1String("networkStatus")).toString();
        if (result == QLatin1String("ok")) {
            // The computer routes the device to the direct peer only once it
            // has this answer, and then closes the channel: until then the
            // answer must go the way the request came.
            const QString client = s->socket->peerAddress().toString();
            const QString key = directKey_;
            // The route is switched only if directKey_ still holds this negotiation's key at
            // disconnect. A bye, an idle drop or a newer negotiation in between clears or replaces
            // it, and the lambda then does nothing.
            connect(s->socket, &QTcpSocket::disconnected, this, [this, client, key] {
                if (key.isEmpty() || directKey_ != key || !wg_.routeDirect(key, client))
                    return;
                directRouted_ = true;
                // -1 makes the first timer tick see a change and start the idle clock from then.
                lastRx_ = -1;
                idleWatch_.start();
                report(QStringLiteral("direct path up for ") + client);
            });
            s->expect = Expect::done;
        } else if (result == QLatin1String("nextTry")) {
            dropDirectPeer(QStringLiteral("local attempt failed"));
            s->expect = Expect::requestNetwork;
        } else if (result == QLatin1String("failed")) {
            dropDirectPeer(QStringLiteral("attempt failed"));
            s->expect = Expect::done;
        } else {
            refuse(s, QStringLiteral("/network/status with an unknown result"));
            return;
        }
        report(QStringLiteral("network status ") + result);
        // Every known result (ok, nextTry or failed) is acknowledged; only an unknown one is
        // refused.
        answer(s, ordered({{"api", QStringLiteral("/network/status/ack")}}));
    } else {
        refuse(s, QStringLiteral("unexpected request ") + api);
    }
}

void ControlServer::answerNetwork(const std::shared_ptr<Session>& s, const QString& publicAddress,
                                  int publicPort) {
    // The session moves on to /request/network whichever way the public address was found.
    s->expect = Expect::requestNetwork;
    answer(s, ordered({{"api", QStringLiteral("/get/network/ack")},
                       {"serverPublicIP", publicAddress},
                       {"serverPublicPort", QString::number(publicPort)},
                       {"serverWanIP", config_.lanAddress},
                       {"serverWireGuardPort", QString::number(config_.listenPort)},
                       {"serverWireGuardPublicKey", config_.publicKey}}));
}

void ControlServer::refuse(const std::shared_ptr<Session>& s, const QString& why) {
    // Closing is the whole refusal: no error answer is sent, and the session's later callbacks
    // find a null or unconnected socket and stop.
    report(QStringLiteral("control refused: ") + why);
    if (s->socket)
        s->socket->close();
}

void ControlServer::answer(const std::shared_ptr<Session>& s, const QByteArray& json) {
    QTcpSocket* socket = s->socket;
    // n counts the answers sent before this one: n=0 goes whole, n=1 is split, n=2 gets a PONG
    // appended, and n=3 goes whole again. In a first pass the /get/network ack is therefore split,
    // and the /request/network ack carries a PONG.
    const int n = s->answers++;
    if (config_.framing == Framing::whole) {
        socket->write(json);
        return;
    }
    // As any TCP peer may: every third answer goes over two segments, the one
    // after it together with a PONG in one segment.
    if (n % 3 == 1) {
        // A 37-byte answer goes out as 18 bytes now and 19 bytes 40 ms later; flush pushes the
        // first part out before the timer fires.
        const qsizetype half = json.size() / 2;
        socket->write(json.left(half));
        socket->flush();
        // The socket may be closed and deleted within those 40 ms, and the QPointer keeps the
        // second write from reaching it.
        QPointer<QTcpSocket> guard(socket);
        const QByteArray rest = json.mid(half);
        QTimer::singleShot(40, this, [guard, rest] {
            if (guard)
                guard->write(rest);
        });
    } else if (n % 3 == 2) {
        socket->write(json + ordered({{"api", QStringLiteral("PONG")}}));
    } else {
        socket->write(json);
    }
}

void ControlServer::dropDirectPeer(const QString& reason) {
    // Always stops the watch and clears the route flag, even when there is no peer to remove.
    idleWatch_.stop();
    directRouted_ = false;
    if (directKey_.isEmpty())
        return;
    wg_.removeDirectPeer(directKey_);
    directKey_.clear();
    report(QStringLiteral("direct peer removed: ") + reason);
}

void ControlServer::watchDirectPeer() {
    if (!directRouted_ || directKey_.isEmpty())
        return;
    // The computer's keepalives stop when the local link is gone; the relay
    // carries its traffic again.
    const qint64 rx = wg_.receivedBytes(directKey_).value_or(-1);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Any change in the counter restarts the idle clock. With directIdleMs 10000 and a 1000 ms
    // tick, about ten ticks with no new bytes drop the peer.
    if (rx != lastRx_) {
        lastRx_ = rx;
        idleSinceMs_ = now;
    } else if (now - idleSinceMs_ >= config_.directIdleMs) {
        dropDirectPeer(QStringLiteral("idle"));
    }
}

} // namespace devicesim
