/*
 * Builds and reads the device control channel's messages without touching a socket. The caller
 * keeps the client and server parameter objects, starts them from the two initial builders, fills
 * them as answers arrive and passes them back in. Each step maps to a request path, and the answer
 * expected for it is that path plus "/ack". request serializes a step's own members through
 * OrderedJson in insertion order. hasServerValues, isLocal and directEndpoint read the device's
 * "/get/network" values once they are stored.
 */
#include "tunnel/p2p/P2PProtocol.h"

#include "models/OrderedJson.h"

namespace p2p_protocol {

// Built once, on the first call; initialServerParams and hasServerValues both walk it, so a new
// server value needs only this list.
const QStringList& serverKeys() {
    static const QStringList keys{kServerPublicIP, kServerPublicPort, kServerWanIP,
                                  kServerWireGuardPort, kServerWireGuardPublicKey};
    return keys;
}

QJsonObject initialClientParams(const QJsonValue& networkResult) {
    return QJsonObject{
        {kPublicIP, QString()},         {kPublicPort, QString()},         {kWanIP, QString()},
        {kWireGuardPort, QString()},    {kWireGuardPublicKey, QString()}, {kHandshakeStatus, false},
        {kNetworkResult, networkResult}};
}

QJsonObject initialServerParams() {
    QJsonObject params;
    for (const QString& key : serverKeys())
        params.insert(key, QString());
    return params;
}

// complete leaves the switch and gives the empty text, which in turn makes expectedAnswer empty
// and keeps "api" out of request.
QString requestPath(P2PStep step) {
    switch (step) {
    case P2PStep::startMapping:
        return QStringLiteral("/start/mapping");
    case P2PStep::getNetwork:
        return QStringLiteral("/get/network");
    case P2PStep::requestNetwork:
        return QStringLiteral("/request/network");
    case P2PStep::requestPing:
        return QStringLiteral("/request/ping");
    case P2PStep::networkStatus:
        return QStringLiteral("/network/status");
    case P2PStep::complete:
        break;
    }
    return {};
}

QString expectedAnswer(P2PStep step) {
    const QString path = requestPath(step);
    // For example getNetwork gives "/get/network/ack"; complete gives the empty text, not "/ack".
    return path.isEmpty() ? QString() : path + QStringLiteral("/ack");
}

QByteArray request(P2PStep step, const QJsonObject& clientParams, bool local,
                   const QString& listenPort) {
    OrderedJson json;
    const QString path = requestPath(step);
    if (!path.isEmpty())
        json.add(QStringLiteral("api"), QJsonValue(path));
    switch (step) {
    case P2PStep::getNetwork:
        // Each value is read with toString, so a member that is missing or not a text is sent as
        // the empty text.
        for (const QString& key :
             {kPublicIP, kPublicPort, kWanIP, kWireGuardPort, kWireGuardPublicKey})
            json.add(key, QJsonValue(clientParams.value(key).toString()));
        break;
    case P2PStep::requestNetwork:
        json.add(QStringLiteral("ip"),
                 QJsonValue(clientParams.value(local ? kWanIP : kPublicIP).toString()));
        json.add(QStringLiteral("port"),
                 QJsonValue(local ? listenPort : clientParams.value(kPublicPort).toString()));
        json.add(QStringLiteral("local"), QJsonValue(local));
        break;
    case P2PStep::requestPing:
        // Passed through as the stored JSON value, so the bool set by pingRule goes out as a JSON
        // bool.
        json.add(QStringLiteral("status"), clientParams.value(kHandshakeStatus));
        break;
    case P2PStep::networkStatus:
        json.add(QStringLiteral("networkStatus"), clientParams.value(kNetworkResult));
        break;
    case P2PStep::startMapping:
    case P2PStep::complete:
        break;
    }
    return json.text();
}

bool hasServerValues(const QJsonObject& answer) {
    for (const QString& key : serverKeys())
        if (!answer.value(key).isString())
            return false;
    return true;
}

bool isLocal(const QJsonObject& clientParams, const QJsonObject& serverParams) {
    return clientParams.value(kPublicIP).toString() ==
               serverParams.value(kServerPublicIP).toString() &&
           !clientParams.value(kWanIP).toString().isEmpty();
}

QString directEndpoint(const QJsonObject& serverParams, bool local) {
    const QString& host = local ? kServerWanIP : kServerPublicIP;
    const QString& port = local ? kServerWireGuardPort : kServerPublicPort;
    return serverParams.value(host).toString() + QLatin1Char(':') +
           serverParams.value(port).toString();
}

} // namespace p2p_protocol
