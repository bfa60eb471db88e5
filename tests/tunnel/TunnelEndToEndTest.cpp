// End to end, as root only: two network namespaces joined by a veth pair; a
// relay peer runs wireguard-go in one; this test binary runs itself again
// inside the other (the gRPC service is on loopback, so the tunnel service
// must share the test's namespace) and drives the real plugin, service and
// gRPC server there.  Everything made is unique per run and removed afterwards.

#include "GrpcEnvelope.h"
#include "GrpcServer.h"
#include "GrpcServerApi.h"
#include "LogWatcher.h"
#include "NetConfig.h"
#include "Paths.h"
#include "TestSupport.h"
#include "WireGuardPlugin.h"
#include "chat.pb.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

using testsupport::waitUntil;

namespace {

constexpr char kInnerEnv[] = "TESSARO_TUNNEL_E2E_INNER";
const QString kIp = QStringLiteral("/usr/sbin/ip");
const QString kWg = QStringLiteral("/usr/bin/wg");
const QString kWireGuardGo = QStringLiteral("/usr/bin/wireguard-go");

struct Run {
    int exitCode = -1;
    QByteArray out;
};

// Test-side helper: blocking is fine here.
Run run(const QString& program, const QStringList& args, const QByteArray& input = {},
        int timeoutMs = 10000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return {};
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

QString makeKey() {
    return QString::fromLatin1(run(kWg, {"genkey"}).out.trimmed());
}
QString publicKeyOf(const QString& key) {
    return QString::fromLatin1(run(kWg, {"pubkey"}, key.toLatin1() + '\n').out.trimmed());
}

// The two namespaces, the veth pair and the relay's wireguard-go.
class NetnsLab {
public:
    NetnsLab() {
        const QString tag = QString::number(QRandomGenerator::global()->bounded(0x1000000u), 16)
                                .rightJustified(6, '0');
        clientNs = "tsr-c-" + tag;
        relayNs = "tsr-r-" + tag;
        clientVeth = "tvc" + tag;
        relayVeth = "tvr" + tag;
        clientIf = "twc" + tag;
        relayIf = "twr" + tag;
    }

    ~NetnsLab() { tearDown(); }

    bool setUp() {
        created_ = true;
        return step(kIp, {"netns", "add", clientNs}) && step(kIp, {"netns", "add", relayNs}) &&
               step(kIp, {"link", "add", clientVeth, "netns", clientNs, "type", "veth", "peer",
                          "name", relayVeth, "netns", relayNs}) &&
               step(kIp, {"-n", clientNs, "link", "set", "lo", "up"}) &&
               step(kIp, {"-n", relayNs, "link", "set", "lo", "up"}) &&
               step(kIp,
                    {"-n", clientNs, "address", "add", "192.168.231.2/24", "dev", clientVeth}) &&
               step(kIp, {"-n", relayNs, "address", "add", "192.168.231.1/24", "dev", relayVeth}) &&
               step(kIp, {"-n", clientNs, "link", "set", clientVeth, "up"}) &&
               step(kIp, {"-n", relayNs, "link", "set", relayVeth, "up"}) && startRelay();
    }

    bool startRelay() {
        relayKey = makeKey();
        relayPublic = publicKeyOf(relayKey);
        clientKey = makeKey();
        clientPublic = publicKeyOf(clientKey);
        if (relayPublic.size() != 44 || clientPublic.size() != 44)
            return fail("wg genkey/pubkey failed");
        relay_.setProcessChannelMode(QProcess::MergedChannels);
        relay_.start(kIp, {"netns", "exec", relayNs, kWireGuardGo, "-f", relayIf});
        if (!relay_.waitForStarted(5000))
            return fail("relay wireguard-go did not start");
        const QString socket = "/var/run/wireguard/" + relayIf + ".sock";
        if (!waitUntil([&] { return QFileInfo::exists(socket); }, 5000))
            return fail("relay wireguard-go made no interface");
        if (run(kIp,
                {"netns", "exec", relayNs, kWg, "set", relayIf, "listen-port", "51820",
                 "private-key", "/dev/stdin", "peer", clientPublic, "allowed-ips", "10.231.0.2/32"},
                relayKey.toLatin1() + '\n')
                .exitCode != 0)
            return fail("relay wg set failed");
        return step(kIp, {"-n", relayNs, "address", "add", "10.231.0.1/24", "dev", relayIf}) &&
               step(kIp, {"-n", relayNs, "link", "set", relayIf, "up"});
    }

    void tearDown() {
        if (!created_)
            return;
        created_ = false;
        if (relay_.state() != QProcess::NotRunning) {
            relay_.terminate();
            if (!relay_.waitForFinished(3000)) {
                relay_.kill();
                relay_.waitForFinished(2000);
            }
        }
        // Anything still running inside our own namespaces was started by this test.
        for (const QString& ns : {clientNs, relayNs}) {
            for (const QByteArray& pid : run(kIp, {"netns", "pids", ns}).out.split('\n')) {
                bool ok = false;
                const int value = pid.trimmed().toInt(&ok);
                if (ok && value > 1)
                    ::kill(value, SIGKILL);
            }
            run(kIp, {"netns", "del", ns});
        }
        for (const QString& name : {clientIf, relayIf})
            QFile::remove("/var/run/wireguard/" + name + ".sock");
    }

    QString clientNs, relayNs, clientVeth, relayVeth, clientIf, relayIf;
    QString relayKey, relayPublic, clientKey, clientPublic;
    QString error;

private:
    bool step(const QString& program, const QStringList& args) {
        const Run r = run(program, args);
        if (r.exitCode == 0)
            return true;
        return fail(args.join(' ') + ": " + QString::fromLocal8Bit(r.out));
    }
    bool fail(const QString& why) {
        error = why;
        return false;
    }

    QProcess relay_;
    bool created_ = false;
};

bool haveTools() {
    for (const QString& tool : {kIp, kWg, kWireGuardGo})
        if (!QFileInfo(tool).isExecutable())
            return false;
    return QFileInfo::exists("/dev/net/tun");
}

} // namespace

TEST(TunnelEndToEnd, RelayPingPushAndStop) {
    if (qEnvironmentVariableIsSet(kInnerEnv))
        GTEST_SKIP() << "inner run";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for network namespaces";
    if (!haveTools())
        GTEST_SKIP() << "needs ip, wg, wireguard-go and /dev/net/tun";

    NetnsLab lab;
    ASSERT_TRUE(lab.setUp()) << lab.error.toStdString();

    const QString secondPublic = publicKeyOf(makeKey());
    const QJsonObject params{{"ifname", lab.clientIf},
                             {"clientKey", lab.clientKey},
                             {"relayPublic", lab.relayPublic},
                             {"secondPublic", secondPublic}};
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kInnerEnv, "1");
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(kIp, {"netns", "exec", lab.clientNs, QCoreApplication::applicationFilePath(),
                      "--gtest_filter=TunnelEndToEnd.InnerClient"});
    ASSERT_TRUE(inner.waitForStarted(5000));
    inner.write(QJsonDocument(params).toJson(QJsonDocument::Compact) + '\n');
    const bool finished = inner.waitForFinished(150000);
    if (!finished) {
        inner.kill();
        inner.waitForFinished(3000);
    }
    const QByteArray output = inner.readAll();
    ASSERT_TRUE(finished) << "inner run timed out:\n" << output.constData();
    EXPECT_EQ(inner.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    // The client interface went with the service.
    EXPECT_NE(run(kIp, {"-n", lab.clientNs, "link", "show", "dev", lab.clientIf}).exitCode, 0);
}

TEST(TunnelEndToEnd, InnerClient) {
    if (!qEnvironmentVariableIsSet(kInnerEnv))
        GTEST_SKIP() << "runs inside the namespace made by RelayPingPushAndStop";

    std::string line;
    std::getline(std::cin, line);
    const QJsonObject params = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    const QString ifname = params.value("ifname").toString();
    const QString relayPublic = params.value("relayPublic").toString();
    const QString secondPublic = params.value("secondPublic").toString();
    const QString relayEndpoint = "192.168.231.1:51820";
    ASSERT_FALSE(ifname.isEmpty());

    // The program's side: gRPC server, forwarder, plugin.
    std::vector<chat::ChatMessage> received;
    grpc_server::messageForwarder = [&](const chat::ChatMessage& m) { received.push_back(m); };
    grpc_server::setListenPort(0);
    QCoro::waitFor(grpc_server::startGrpcServer());
    ASSERT_TRUE(grpc_server::currentServer() && grpc_server::currentServer()->isServing());

    WireGuardPlugin plugin;
    plugin.setServicePath(testsupport::binPath("tessaro-tunnel-service"));
    QStringList stages;
    QObject::connect(&plugin, &WireGuardPlugin::stageChanged,
                     [&](const QString& s) { stages << s; });
    const TunnelResult init = QCoro::waitFor(plugin.initialize(ifname));
    ASSERT_TRUE(init.ok) << init.error.toStdString();

    NetConfig config;
    UdpInterface iface;
    iface.privateKey = params.value("clientKey").toString();
    iface.address = "10.231.0.2/24";
    config.updInterface = iface;
    Peers relay;
    relay.publicKey = relayPublic;
    relay.endPoint = relayEndpoint;
    relay.allowedIps = "10.231.0.1/32";
    config.peers = QList<Peers>{relay};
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
            if (m.type() != "callback")
                continue;
            const auto envelope = grpc_envelope::parseEnvelope(QByteArray::fromStdString(m.json()));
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
            const auto envelope = grpc_envelope::parseEnvelope(QByteArray::fromStdString(m.json()));
            if (envelope && envelope->id == pushId)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(acknowledged, 15000));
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
    EXPECT_EQ(run("/usr/sbin/ip", {"-4", "route", "show", "10.231.0.9/32"})
                  .out.contains(ifname.toLatin1()),
              true);

    // Stop takes the interface down.
    QCoro::waitFor(grpc_server::stopGrpcServer());
    const TunnelResult stopped = QCoro::waitFor(plugin.stop());
    EXPECT_TRUE(stopped.ok) << stopped.error.toStdString();
    EXPECT_EQ(stages.last(), "disconnected");
    EXPECT_NE(run("/usr/sbin/ip", {"link", "show", "dev", ifname}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return !plugin.isRunning(); }, 5000));
    grpc_server::messageForwarder = nullptr;

    auto linkGone = [&] {
        return run("/usr/sbin/ip", {"link", "show", "dev", ifname}).exitCode != 0;
    };

    // The program going away (end of the service's input) takes it down too.
    {
        auto gone = std::make_unique<WireGuardPlugin>();
        gone->setServicePath(testsupport::binPath("tessaro-tunnel-service"));
        gone->setGrpcEndpoint(0, {});
        ASSERT_TRUE(QCoro::waitFor(gone->initialize(ifname)).ok);
        const TunnelResult again = QCoro::waitFor(
            gone->start(relayEndpoint, config.wireGuardConfig(), WireGuardPlugin::kProviderId));
        ASSERT_TRUE(again.ok) << again.error.toStdString();
        EXPECT_FALSE(linkGone());
        gone.reset();
        EXPECT_TRUE(waitUntil(linkGone, 10000));
        EXPECT_TRUE(waitUntil(
            [&] { return !QFileInfo::exists("/var/run/wireguard/" + ifname + ".sock"); }, 10000));
    }

    // And so does SIGTERM.
    {
        QProcess service;
        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service.start(testsupport::binPath("tessaro-tunnel-service"), {});
        ASSERT_TRUE(service.waitForStarted(5000));
        const QJsonObject start{{"cmd", "start"},
                                {"name", ifname},
                                {"config", config.wireGuardConfig()},
                                {"ringLog", Paths::tunnelRingLog()}};
        service.write(QJsonDocument(start).toJson(QJsonDocument::Compact) + '\n');
        QByteArray lines;
        EXPECT_TRUE(waitUntil(
            [&] {
                lines += service.readAllStandardOutput();
                return lines.contains("\"op\":\"start\"");
            },
            15000));
        EXPECT_TRUE(lines.contains("\"stage\":\"connected\"")) << lines.constData();
        EXPECT_FALSE(linkGone());
        service.terminate();
        EXPECT_TRUE(service.waitForFinished(10000));
        EXPECT_EQ(service.exitCode(), 0);
        EXPECT_TRUE(linkGone());
    }
}
