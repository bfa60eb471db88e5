// The tunnel plugin, service and gRPC server end to end inside network
// namespaces, with a relay peer keyed by the test.

#include "core/Paths.h"
#include "models/NetConfig.h"
#include "tests/support/ServiceSocket.h"
#include "tests/support/TestSupport.h"
#include "tests/tunnel/ImpostorChatServer.h"
#include "tests/tunnel/NetnsLab.h"
#include "tunnel/GrpcEnvelope.h"
#include "tunnel/GrpcServer.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/LogWatcher.h"
#include "tunnel/TunnelServiceLink.h"
#include "tunnel/WireGuardPlugin.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

using testsupport::waitUntil;

using namespace netnslab;

namespace {
constexpr char kInnerEnv[] = "TESSARO_TUNNEL_E2E_INNER";
constexpr char kImpostorEnv[] = "TESSARO_TUNNEL_E2E_IMPOSTOR";
const QString kRelayEndpoint = QStringLiteral("192.168.231.1:51820");

// Runs the inner case in the client namespace of a keyed lab, with the keys
// and `extra` as its parameters.
void runInnerCase(NetnsLab& lab, const QString& filter, const char* envName, QJsonObject extra) {
    ASSERT_TRUE(lab.setUp()) << lab.error.toStdString();
    ASSERT_TRUE(lab.keyRelay()) << lab.error.toStdString();
    extra.insert("ifname", lab.clientIf);
    extra.insert("clientKey", lab.clientKey);
    extra.insert("relayPublic", lab.relayPublic);
    const ProcessRun inner = runSelfInside(lab.clientNs, filter, envName, extra, 150000);
    EXPECT_EQ(inner.exitCode, 0) << inner.out.constData();
    EXPECT_TRUE(inner.out.contains("[  PASSED  ] 1 test")) << inner.out.constData();
}

// The client's side of the lab's tunnel, from an inner case's parameters.
NetConfig relayConfig(const QJsonObject& params) {
    NetConfig config;
    UdpInterface iface;
    iface.privateKey = params.value("clientKey").toString();
    iface.address = "10.231.0.2/24";
    config.updInterface = iface;
    Peers relay;
    relay.publicKey = params.value("relayPublic").toString();
    relay.endPoint = kRelayEndpoint;
    relay.allowedIps = "10.231.0.1/32";
    config.peers = QList<Peers>{relay};
    return config;
}
} // namespace

TEST(TunnelEndToEnd, RelayPingPushAndStop) {
    if (const QString why = cannotRunReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    NetnsLab lab;
    // Another account, whose tunnel beside it holds a host of its network.
    TestUser member("tsem" + uniqueTag());
    ASSERT_TRUE(member.make());
    runInnerCase(lab, "TunnelEndToEnd.DISABLED_InnerClient", kInnerEnv,
                 {{"secondPublic", publicKeyOf(makeKey())},
                  {"memberUid", qint64(member.uid)},
                  {"memberGid", qint64(member.gid)}});
    // The client interface went with the service.
    EXPECT_NE(run(kIp, {"-n", lab.clientNs, "link", "show", "dev", lab.clientIf}).exitCode, 0);
}

TEST(TunnelEndToEnd, DISABLED_InnerClient) {
    if (!qEnvironmentVariableIsSet(kInnerEnv))
        GTEST_SKIP() << "runs inside the namespace made by RelayPingPushAndStop";

    const QJsonObject params = readParams();
    const QString ifname = params.value("ifname").toString();
    const QString relayPublic = params.value("relayPublic").toString();
    const QString secondPublic = params.value("secondPublic").toString();
    const QString relayEndpoint = kRelayEndpoint;
    ASSERT_FALSE(ifname.isEmpty());

    // The program's side: gRPC server, forwarder, plugin.
    std::vector<tunnelchat::Message> received;
    grpc_server::messageForwarder() = [&](const tunnelchat::Message& m) { received.push_back(m); };
    grpc_server::setListenPort(0);
    QCoro::waitFor(grpc_server::startGrpcServer());
    ASSERT_TRUE(grpc_server::currentServer() && grpc_server::currentServer()->isServing());

    // The tunnel service as systemd runs it, in this namespace.
    testsupport::ServiceSocket service;
    ASSERT_TRUE(service.start(testsupport::tunnelServiceCommand(), {}, {}, true))
        << service.error().toStdString();
    WireGuardPlugin plugin;
    plugin.setServiceSocket(service.path());
    QStringList stages;
    QObject::connect(&plugin, &WireGuardPlugin::stageChanged,
                     [&](const QString& s) { stages << s; });
    const TunnelResult init = QCoro::waitFor(plugin.initialize(ifname));
    ASSERT_TRUE(init.ok) << init.error.toStdString();

    const NetConfig config = relayConfig(params);
    ASSERT_TRUE(config.isAvailability());

    const qint64 startedAtMs = QDateTime::currentMSecsSinceEpoch();
    const TunnelResult started = QCoro::waitFor(
        plugin.start(relayEndpoint, config.wireGuardConfig(), WireGuardPlugin::kProviderId));
    ASSERT_TRUE(started.ok) << started.error.toStdString();
    EXPECT_EQ(stages, (QStringList{"preparing", "connecting", "connected"}));

    // A ping crosses the tunnel.
    bool pinged = false;
    for (int i = 0; i < 15 && !pinged; ++i)
        pinged = run("/usr/bin/ping", {"-c", "1", "-W", "1", "10.231.0.1"}).exitCode == 0;
    EXPECT_TRUE(pinged);

    // The handshake as a gRPC callback...
    auto hasCallback = [&](const QString& state, const QString& key) {
        for (const auto& m : received) {
            if (m.type != "callback")
                continue;
            const auto envelope = grpc_envelope::parseEnvelope(m.json.toUtf8());
            const QJsonObject peer = QJsonDocument::fromJson(envelope->text.toUtf8()).object();
            if (peer.value("peerState").toString() == state &&
                peer.value("publicKey").toString() == key)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return hasCallback("handshakeSuccess", relayPublic); }, 15000));

    // ...and in the ring log, where the watcher finds it with the endpoint.
    QStringList responses;
    LogWatcher watcher;
    watcher.setClock([startedAtMs] { return startedAtMs; });
    watcher.setCallbacks({}, [&](const QString&, const QString& e) { responses << e; }, {});
    watcher.parseLogContent(testsupport::readFile(Paths::tunnelRingLog()));
    EXPECT_TRUE(responses.contains(relayEndpoint)) << responses.join(", ").toStdString();

    // A push adding a second peer is applied in place and acknowledged.
    const QByteArray handshakesBefore =
        run("/usr/bin/wg", {"show", ifname, "latest-handshakes"}).out;
    Peers second;
    second.publicKey = secondPublic;
    second.endPoint = "192.168.231.1:51999";
    second.allowedIps = "10.231.0.9/32";
    second.persistentKeepalive = Peers::kDirectKeepalive;
    second.isP2P = true;
    NetConfig pushed = config;
    pushed.peers->append(second);
    const qint64 pushId = QDateTime::currentMSecsSinceEpoch() * 1000;
    grpc_server::sendMessageToClients(pushId, pushed.wireGuardConfig());
    auto acknowledged = [&] {
        for (const auto& m : received) {
            const auto envelope = grpc_envelope::parseEnvelope(m.json.toUtf8());
            if (envelope && envelope->id == pushId)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(acknowledged, 15000));
    // wireguard-go's packets stay marked: they never take the tunnel's table.
    EXPECT_NE(run("/usr/bin/wg", {"show", ifname, "fwmark"}).out.trimmed(), "off");
    const QByteArray peers = run("/usr/bin/wg", {"show", ifname, "peers"}).out;
    EXPECT_TRUE(peers.contains(secondPublic.toLatin1())) << peers.constData();
    EXPECT_TRUE(peers.contains(relayPublic.toLatin1()));
    // The relay's session was kept: same handshake, and traffic still flows.
    const QByteArray handshakesAfter =
        run("/usr/bin/wg", {"show", ifname, "latest-handshakes"}).out;
    EXPECT_TRUE(handshakesAfter.contains(handshakesBefore.trimmed()))
        << handshakesAfter.constData();
    EXPECT_EQ(run("/usr/bin/ping", {"-c", "1", "-W", "2", "10.231.0.1"}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return hasCallback("created", secondPublic); }, 5000));
    EXPECT_TRUE(
        run("/usr/sbin/ip", {"-4", "route", "get", "10.231.0.9"}).out.contains(ifname.toLatin1()));

    // A push is held to the same rule as a start: one with halves of the
    // default route, or whose address would bring a default route, is
    // refused whole and not acknowledged.
    const auto routeGetNames = [&](const QString& address) {
        return run("/usr/sbin/ip", {"route", "get", address}).out.contains(ifname.toLatin1());
    };
    NetConfig halves = pushed;
    (*halves.peers)[0].allowedIps = "0.0.0.0/1, 128.0.0.0/1, ::/1, 8000::/1, 10.231.0.1/32";
    const qint64 halvesId = pushId + 1;
    grpc_server::sendMessageToClients(halvesId, halves.wireGuardConfig());
    auto acknowledgedId = [&](qint64 id) {
        for (const auto& m : received) {
            const auto envelope = grpc_envelope::parseEnvelope(m.json.toUtf8());
            if (envelope && envelope->id == id)
                return true;
        }
        return false;
    };
    // A push the service refused, with its reason in the service's log.
    const auto refused = [&](qint64 id, const QByteArray& why) {
        return waitUntil(
            [&] { return service.errors().contains(QByteArray::number(id) + " refused: " + why); },
            15000);
    };
    EXPECT_TRUE(refused(halvesId, "no route for 0.0.0.0/1: ")) << service.errors().constData();
    EXPECT_FALSE(acknowledgedId(halvesId));
    EXPECT_FALSE(run("/usr/bin/wg", {"show", ifname, "allowed-ips"}).out.contains("128.0.0.0/1"));
    EXPECT_FALSE(routeGetNames("8.8.8.8"));
    EXPECT_FALSE(routeGetNames("203.0.113.9"));
    EXPECT_FALSE(routeGetNames("2001:4860::8888"));
    NetConfig globalAddress = pushed;
    globalAddress.updInterface->address = "10.231.0.2/24, 2001:db8::2/0";
    const qint64 globalId = pushId + 2;
    grpc_server::sendMessageToClients(globalId, globalAddress.wireGuardConfig());
    EXPECT_TRUE(refused(globalId, "address 2001:db8::2/0 refused: "))
        << service.errors().constData();
    EXPECT_FALSE(acknowledgedId(globalId));
    EXPECT_FALSE(routeGetNames("2001:4860::8888"));
    EXPECT_EQ(run("/usr/bin/ping", {"-c", "1", "-W", "2", "10.231.0.1"}).exitCode, 0);

    // Another account's tunnel routes 10.231.0.77 as its device: a push may
    // no more take that host as an address than a start, nor more than a
    // few addresses.
    {
        QTemporaryDir open(QDir::tempPath() + "/tsr-member-XXXXXX");
        ASSERT_TRUE(open.isValid());
        QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::ExeOther);
        testsupport::ServiceSocket membersSocket;
        const QString socketPath = open.path() + "/tunnel.sock";
        ASSERT_TRUE(membersSocket.start(testsupport::tunnelServiceCommand(), {}, socketPath, true));
        ASSERT_TRUE(QFile::setPermissions(socketPath, QFileDevice::Permissions(0x6666)));
        testsupport::ServiceConnection member;
        ASSERT_TRUE(member.connectAs(socketPath, uint(params.value("memberUid").toInteger()),
                                     uint(params.value("memberGid").toInteger())));
        member.send(QJsonObject{
            {"cmd", "start"},
            {"name", "tessaroM" + ifname.mid(8)},
            {"config", "[Interface]\nPrivateKey = " + makeKey() +
                           "\nAddress = 10.232.0.5/32\n\n[Peer]\nPublicKey = " + secondPublic +
                           "\nEndpoint = 192.168.231.1:51998\nAllowedIPs = 10.231.0.77/32\n"}});
        ASSERT_TRUE(member.waitFor("\"op\":\"start\"", 15000));
        ASSERT_TRUE(member.received().contains("\"ok\":true"))
            << member.received().constData() << membersSocket.errors().constData();

        NetConfig theirHost = pushed;
        theirHost.updInterface->address = "10.231.0.2/24, 10.231.0.77/32";
        const qint64 theirHostId = pushId + 3;
        grpc_server::sendMessageToClients(theirHostId, theirHost.wireGuardConfig());
        EXPECT_TRUE(refused(theirHostId,
                            "address 10.231.0.77/32 refused: another account's tunnel routes it"))
            << service.errors().constData();
        EXPECT_FALSE(acknowledgedId(theirHostId));
        NetConfig many = pushed;
        many.updInterface->address = "10.231.0.2/24, 10.231.0.3/32, 10.231.0.4/32, "
                                     "10.231.0.5/32, 10.231.0.6/32";
        const qint64 manyId = pushId + 4;
        grpc_server::sendMessageToClients(manyId, many.wireGuardConfig());
        EXPECT_TRUE(refused(manyId, "line ")) << service.errors().constData();
        EXPECT_TRUE(service.errors().contains("too many addresses (at most 4)"))
            << service.errors().constData();
        EXPECT_FALSE(acknowledgedId(manyId));
        const QByteArray addresses = run("/usr/sbin/ip", {"address", "show", "dev", ifname}).out;
        EXPECT_FALSE(addresses.contains("10.231.0.77")) << addresses.constData();
        EXPECT_FALSE(addresses.contains("10.231.0.6")) << addresses.constData();
        member.send(QJsonObject{{"cmd", "stop"}});
        EXPECT_TRUE(member.waitForClosed(15000));
    }

    // Stop takes the interface down.
    QCoro::waitFor(grpc_server::stopGrpcServer());
    const TunnelResult stopped = QCoro::waitFor(plugin.stop());
    EXPECT_TRUE(stopped.ok) << stopped.error.toStdString();
    EXPECT_EQ(stages.last(), "disconnected");
    EXPECT_NE(run("/usr/sbin/ip", {"link", "show", "dev", ifname}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return !plugin.isRunning(); }, 5000));
    grpc_server::messageForwarder() = nullptr;

    auto linkGone = [&] {
        return run("/usr/sbin/ip", {"link", "show", "dev", ifname}).exitCode != 0;
    };

    // The program going away (end of the service's input) takes it down too.
    {
        auto gone = std::make_unique<WireGuardPlugin>();
        gone->setServiceSocket(service.path());
        gone->setGrpcEndpoint(0, {});
        ASSERT_TRUE(QCoro::waitFor(gone->initialize(ifname)).ok);
        const TunnelResult again = QCoro::waitFor(
            gone->start(relayEndpoint, config.wireGuardConfig(), WireGuardPlugin::kProviderId));
        ASSERT_TRUE(again.ok) << again.error.toStdString();
        EXPECT_FALSE(linkGone());
        const QPointer<TunnelServiceLink> link = gone->findChild<TunnelServiceLink*>();
        ASSERT_TRUE(link);
        gone.reset();
        EXPECT_TRUE(waitUntil(linkGone, 10000));
        EXPECT_TRUE(waitUntil(
            [&] { return !QFileInfo::exists("/var/run/wireguard/" + ifname + ".sock"); }, 10000));
        // Its connection goes once the service has ended.
        EXPECT_TRUE(waitUntil([&] { return link.isNull(); }, 10000));
        EXPECT_TRUE(waitUntil([&] { return service.services().isEmpty(); }, 10000));
    }

    // And so does SIGTERM (systemd's stop of the service).
    {
        testsupport::ServiceConnection connection;
        ASSERT_TRUE(connection.connectTo(service.path()));
        connection.send(
            QJsonObject{{"cmd", "start"}, {"name", ifname}, {"config", config.wireGuardConfig()}});
        EXPECT_TRUE(connection.waitFor("\"op\":\"start\"", 15000));
        EXPECT_TRUE(connection.received().contains("\"stage\":\"connected\""))
            << connection.received().constData();
        EXPECT_FALSE(linkGone());
        const QList<qint64> running = service.services();
        ASSERT_EQ(running.size(), 1);
        ::kill(pid_t(running.first()), SIGTERM);
        EXPECT_TRUE(connection.waitForClosed(10000));
        EXPECT_TRUE(waitUntil([&] { return service.exitCodeOf(running.first()).has_value(); }));
        EXPECT_EQ(service.exitCodeOf(running.first()), 0) << service.errors().constData();
        EXPECT_TRUE(linkGone());
    }
    if (::testing::Test::HasFailure())
        std::cerr << "--- the tunnel service:\n" << service.errors().constData();
}

// A relay given by host name: WireGuard resolves it, yet the ring log names
// the peer as configured, the text the program knows it by.
TEST(TunnelEndToEnd, TheRingLogNamesARelayByItsConfiguredEndpoint) {
    if (const QString why = cannotRunReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    NetnsLab lab;
    ASSERT_TRUE(lab.setUp()) << lab.error.toStdString();
    ASSERT_TRUE(lab.keyRelay()) << lab.error.toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString ringLog = home.path() + "/KVM/conf/log.bin";

    // The service in the client namespace; the program's side, which writes
    // the ring log from the lines the service sends, here.
    testsupport::ServiceSocket service;
    ASSERT_TRUE(
        service.start(testsupport::tunnelServiceCommand(), {kIp, "netns", "exec", lab.clientNs}))
        << service.error().toStdString();
    auto plugin = std::make_unique<WireGuardPlugin>();
    plugin->setServiceSocket(service.path());
    plugin->setRingLogPath(ringLog);
    plugin->setGrpcEndpoint(0, {});
    ASSERT_TRUE(QCoro::waitFor(plugin->initialize(lab.clientIf)).ok);
    const QString config = "[Interface]\nPrivateKey = " + lab.clientKey +
                           "\nAddress = 10.231.0.2/24\n\n[Peer]\nPublicKey = " + lab.relayPublic +
                           "\nEndpoint = localhost:51820\nAllowedIPs = 10.231.0.1/32\n"
                           "PersistentKeepalive = 25\n";
    const TunnelResult started =
        QCoro::waitFor(plugin->start("localhost:51820", config, WireGuardPlugin::kProviderId));
    ASSERT_TRUE(started.ok) << started.error.toStdString();
    const auto endpoints = [&] {
        return run(kIp, {"netns", "exec", lab.clientNs, kWg, "show", lab.clientIf, "endpoints"})
            .out;
    };
    EXPECT_TRUE(endpoints().contains("127.0.0.1:51820")) << endpoints().constData();

    // No relay answers yet: the retry comes after the service has read the
    // resolved endpoint back.  Then a relay on this computer's loopback answers.
    const auto ring = [&] { return testsupport::readFile(ringLog); };
    ASSERT_TRUE(waitUntil([&] { return ring().contains("Handshake for peer"); }, 20000));
    const QString relayIf = "tsr" + lab.relayIf.mid(3);
    QProcess relay;
    relay.start(kIp, {"netns", "exec", lab.clientNs, kWireGuardGo, "-f", relayIf});
    ASSERT_TRUE(relay.waitForStarted(5000));
    ASSERT_TRUE(waitUntil(
        [&] { return QFileInfo::exists("/var/run/wireguard/" + relayIf + ".sock"); }, 5000));
    QString error;
    ASSERT_TRUE(configureRelay(lab.clientNs, relayIf, lab.relayKey, lab.clientPublic,
                               "10.232.0.2/32", "10.232.0.1/24", &error))
        << error.toStdString();
    EXPECT_TRUE(waitUntil([&] { return ring().contains("Receiving handshake response from peer"); },
                          20000));

    const QByteArray lines = ring();
    EXPECT_TRUE(lines.contains("(localhost:51820)"));
    EXPECT_FALSE(lines.contains("(127.0.0.1:51820)"));

    plugin.reset();
    EXPECT_TRUE(waitUntil([&] { return service.services().isEmpty(); }, 15000));
    relay.terminate();
    relay.waitForFinished(5000);
    QFile::remove("/var/run/wireguard/" + relayIf + ".sock");
}

// Another account's server on the program's port, after the program's gRPC
// host died without its stop notice, and in place of it from the start: it
// gets no secret, and the configuration it pushes is never applied.
TEST(TunnelEndToEnd, AnImpostorOnThePortGetsNoSecretAndItsPushIsNotApplied) {
    if (const QString why = cannotRunReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    NetnsLab lab;
    runInnerCase(lab, "TunnelEndToEnd.DISABLED_InnerImpostor", kImpostorEnv,
                 {{"impostorPublic", publicKeyOf(makeKey())}});
}

TEST(TunnelEndToEnd, DISABLED_InnerImpostor) {
    if (!qEnvironmentVariableIsSet(kImpostorEnv))
        GTEST_SKIP() << "runs inside the namespace made by AnImpostorOnThePortGetsNoSecret...";

    const QJsonObject params = readParams();
    const QString ifname = params.value("ifname").toString();
    const QString relayPublic = params.value("relayPublic").toString();
    const QString impostorPublic = params.value("impostorPublic").toString();
    ASSERT_FALSE(ifname.isEmpty());
    // This namespace's own loopback: the program's port itself.
    constexpr int kPort = 50056;

    const NetConfig config = relayConfig(params);
    // What the impostor pushes: the same tunnel with a peer of its own.
    NetConfig pushed = config;
    Peers extra;
    extra.publicKey = impostorPublic;
    extra.endPoint = "192.168.231.1:51999";
    extra.allowedIps = "10.231.0.9/32";
    pushed.peers->append(extra);
    const QByteArray push = grpc_envelope::envelopeJson(QDateTime::currentMSecsSinceEpoch() * 1000,
                                                        "configuration", pushed.wireGuardConfig());
    const auto peers = [&] { return run(kWg, {"show", ifname, "peers"}).out; };
    const auto ring = [] { return testsupport::readFile(Paths::tunnelRingLog()); };

    testsupport::ServiceSocket service;
    ASSERT_TRUE(service.start(testsupport::tunnelServiceCommand()))
        << service.error().toStdString();
    std::vector<tunnelchat::Message> received;
    grpc_server::messageForwarder() = [&](const tunnelchat::Message& m) { received.push_back(m); };
    grpc_server::setListenPort(kPort);
    QCoro::waitFor(grpc_server::startGrpcServer());
    const auto server = grpc_server::currentServer();
    ASSERT_TRUE(server && server->isServing());
    const QByteArray secret = server->secret();

    WireGuardPlugin plugin;
    plugin.setServiceSocket(service.path());
    ASSERT_TRUE(QCoro::waitFor(plugin.initialize(ifname)).ok);
    TunnelResult started = QCoro::waitFor(
        plugin.start(kRelayEndpoint, config.wireGuardConfig(), WireGuardPlugin::kProviderId));
    ASSERT_TRUE(started.ok) << started.error.toStdString();
    // The service talks to the program's server: its callbacks arrive.
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }, 15000));

    // The host dies; the service notices, and calls nobody on the port again.
    server->endHost();
    // (Its own word for it; what reaches the port is checked after.)
    EXPECT_TRUE(waitUntil([&] { return ring().contains("gRPC link ended: "); }, 15000));
    {
        ImpostorChatServer impostor(kPort, push);
        ASSERT_EQ(impostor.port(), kPort);
        // Past the service's reconnect interval and gRPC's longest back-off.
        EXPECT_FALSE(waitUntil([&] { return impostor.calls() > 0; }, 5000));
        EXPECT_FALSE(peers().contains(impostorPublic.toLatin1())) << peers().constData();
    }
    ASSERT_TRUE(QCoro::waitFor(plugin.stop()).ok);
    grpc_server::messageForwarder() = nullptr;
    QCoro::waitFor(grpc_server::stopGrpcServer());

    // The impostor holds the port before the tunnel starts: it hears a
    // challenge, never the secret, and its push is not taken.
    ImpostorChatServer impostor(kPort, push);
    ASSERT_EQ(impostor.port(), kPort);
    plugin.setGrpcEndpoint(kPort, secret);
    started = QCoro::waitFor(
        plugin.start(kRelayEndpoint, config.wireGuardConfig(), WireGuardPlugin::kProviderId));
    ASSERT_TRUE(started.ok) << started.error.toStdString();
    EXPECT_TRUE(waitUntil([&] { return ring().contains("did not prove itself"); }, 15000));
    EXPECT_EQ(impostor.calls(), 1);
    for (const QByteArray& value : impostor.metadataValues())
        EXPECT_FALSE(value.contains(secret)) << value.constData();
    EXPECT_TRUE(impostor.messages().isEmpty());
    const QByteArray now = peers();
    EXPECT_TRUE(now.contains(relayPublic.toLatin1())) << now.constData();
    EXPECT_FALSE(now.contains(impostorPublic.toLatin1())) << now.constData();
    EXPECT_TRUE(QCoro::waitFor(plugin.stop()).ok);
}
