/*
 * Fixes the P2P signalling protocol's wire format. For each step it checks the request path, the
 * acknowledgement expected back (the path plus /ack) and the exact compact JSON built from the
 * client parameters. It also checks the initial parameter sets, the validation of the server's
 * network answer, the choice of a local attempt and the direct endpoint. The expected JSON is
 * compared byte for byte, so both key order and value types are part of what is checked.
 */
#include "tunnel/p2p/P2PProtocol.h"

#include <gtest/gtest.h>

using namespace p2p_protocol;

namespace {

// Client parameters as they would stand after a mapping and a successful handshake. networkStatus
// keeps the value passed to initialClientParams, here a text.
QJsonObject filledClientParams() {
    QJsonObject params = initialClientParams(QStringLiteral("nextTry"));
    params.insert(kPublicIP, QStringLiteral("198.51.100.7"));
    params.insert(kPublicPort, QStringLiteral("40001"));
    params.insert(kWanIP, QStringLiteral("192.168.1.23"));
    params.insert(kWireGuardPort, QStringLiteral("51852"));
    params.insert(kWireGuardPublicKey, QStringLiteral("a2V5"));
    params.insert(kHandshakeStatus, true);
    return params;
}

} // namespace

// The complete step has no path and no acknowledgement, and sends an empty object. requestNetwork
// normally sends the client's publicIP and publicPort (40001). With local set, it sends wanIP
// instead, together with the listen port passed as request's last argument (51999).
TEST(P2PProtocol, EachStepSendsItsRequestAndExpectsItsAcknowledgement) {
    struct Case {
        P2PStep step;
        bool local;
        QString path;
        QByteArray request;
    };
    const Case cases[] = {
        {P2PStep::startMapping, false, "/start/mapping", R"({"api":"/start/mapping"})"},
        {P2PStep::getNetwork, false, "/get/network",
         R"({"api":"/get/network","publicIP":"198.51.100.7","publicPort":"40001",)"
         R"("wanIP":"192.168.1.23","wireGuardPort":"51852","wireGuardPublicKey":"a2V5"})"},
        {P2PStep::requestNetwork, false, "/request/network",
         R"({"api":"/request/network","ip":"198.51.100.7","port":"40001","local":false})"},
        // A local attempt: the LAN address and the interface's listen port.
        {P2PStep::requestNetwork, true, "/request/network",
         R"({"api":"/request/network","ip":"192.168.1.23","port":"51999","local":true})"},
        {P2PStep::requestPing, false, "/request/ping", R"({"api":"/request/ping","status":true})"},
        {P2PStep::networkStatus, false, "/network/status",
         R"({"api":"/network/status","networkStatus":"nextTry"})"},
        {P2PStep::complete, false, "", "{}"},
    };
    for (const Case& c : cases) {
        // The step number labels each failure; requestNetwork appears twice, so the request text
        // tells those two apart.
        SCOPED_TRACE(static_cast<int>(c.step));
        EXPECT_EQ(requestPath(c.step), c.path);
        // An empty path must give an empty acknowledgement, not a bare "/ack".
        EXPECT_EQ(expectedAnswer(c.step), c.path.isEmpty() ? QString() : c.path + "/ack");
        EXPECT_EQ(request(c.step, filledClientParams(), c.local, QStringLiteral("51999")),
                  c.request);
    }
}

// Every client text starts empty and the handshake status false, so requestPing sends false. The
// argument of initialClientParams goes into networkStatus with its JSON type kept: false after a
// reset, an empty text before the first attempt. Every server key starts as an empty text.
TEST(P2PProtocol, TheInitialParamsAreEmptyTextsAndNoHandshake) {
    EXPECT_EQ(request(P2PStep::getNetwork, initialClientParams(QString()), false, "51852"),
              R"({"api":"/get/network","publicIP":"","publicPort":"","wanIP":"",)"
              R"("wireGuardPort":"","wireGuardPublicKey":""})");
    EXPECT_EQ(request(P2PStep::requestPing, initialClientParams(QString()), false, "51852"),
              R"({"api":"/request/ping","status":false})");
    // After a reset the result is false, before the first attempt the empty text.
    EXPECT_EQ(request(P2PStep::networkStatus, initialClientParams(false), false, "51852"),
              R"({"api":"/network/status","networkStatus":false})");
    EXPECT_EQ(request(P2PStep::networkStatus, initialClientParams(QString()), false, "51852"),
              R"({"api":"/network/status","networkStatus":""})");
    for (const QString& key : serverKeys())
        EXPECT_EQ(initialServerParams().value(key), QJsonValue(QString())) << key.toStdString();
}

// The direct endpoint is the server's public IP and port, or its LAN address and WireGuard port
// when the attempt is local. A local attempt needs the same public IP on both sides and a
// non-empty client wanIP. If either condition fails, the attempt goes over the public addresses.
TEST(P2PProtocol, TheNetworkAnswerDecidesTheAttemptAndTheDirectEndpoint) {
    QJsonObject server{{kServerPublicIP, "203.0.113.9"},
                       {kServerPublicPort, "41000"},
                       {kServerWanIP, "192.168.1.50"},
                       {kServerWireGuardPort, "51999"},
                       {kServerWireGuardPublicKey, "ZGV2"}};
    EXPECT_TRUE(hasServerValues(server));
    EXPECT_EQ(directEndpoint(server, false), "203.0.113.9:41000");
    EXPECT_EQ(directEndpoint(server, true), "192.168.1.50:51999");

    struct Case {
        const char* name;
        QString clientPublicIP;
        QString wanIP;
        bool local;
    };
    const Case cases[] = {
        {"behind the same public address with a LAN address", "203.0.113.9", "192.168.1.23", true},
        {"behind the same public address without a LAN address", "203.0.113.9", "", false},
        {"behind another public address", "198.51.100.7", "192.168.1.23", false},
    };
    for (const Case& c : cases) {
        QJsonObject client = initialClientParams(QString());
        client.insert(kPublicIP, c.clientPublicIP);
        client.insert(kWanIP, c.wanIP);
        EXPECT_EQ(isLocal(client, server), c.local) << c.name;
    }

    // Every server value is needed, as a text.
    for (const QString& key : serverKeys()) {
        QJsonObject missing = server;
        missing.remove(key);
        EXPECT_FALSE(hasServerValues(missing)) << key.toStdString();
        QJsonObject number = server;
        // Replacing one text with the number 5 must fail the check just as removing the key does.
        number.insert(key, 5);
        EXPECT_FALSE(hasServerValues(number)) << key.toStdString();
    }
}
