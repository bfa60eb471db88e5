// The console's tunnel end to end: the cloud (the local simulator, in the
// test's process) hands out a network whose relay is wireguard-go in the relay
// namespace; WireGuardUtil brings the tunnel up from it, the stage reaches
// NetworkProvider, and the teardown's bye notice reaches a listener at the
// device's address on the far side.

#include "base/ServiceHost.h"
#include "core/event/EventTool.h"
#include "core/log/LogData.h"
#include "tests/state_cloud/StateCloudTestEnv.h"
#include "tests/support/ServiceSocket.h"
#include "tests/support/TestSupport.h"
#include "tests/tunnel/NetnsLab.h"
#include "tunnel/GrpcServer.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/WireGuardPlugin.h"
#include "tunnel/WireGuardUtil.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <iostream>

using namespace netnslab;
using cloudtest::await;
using testsupport::waitUntil;

namespace {

constexpr char kConsoleEnv[] = "TESSARO_TUNNEL_E2E_CONSOLE";
constexpr char kListenEnv[] = "TESSARO_TUNNEL_E2E_LISTEN";
const QString kDeviceId = QStringLiteral("20001");

bool memoryLogContains(const QString& text) {
    for (const LogData& entry : LogData::memoryLog())
        if (entry.log.contains(text))
            return true;
    return false;
}

// The program side runs only inside the client namespace the outer case made.
class ConsoleTunnel : public statetest::StateCloudTest {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kConsoleEnv))
            GTEST_SKIP() << "runs inside the namespace made by TunnelEndToEnd.ConsoleFromCloud";
        inner_ = true;
        StateCloudTest::SetUp();
    }
    void TearDown() override {
        if (inner_)
            StateCloudTest::TearDown();
    }

private:
    bool inner_ = false;
};

} // namespace

TEST(TunnelEndToEnd, ConsoleFromCloud) {
    if (const QString why = cannotRunReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    NetnsLab lab;
    ASSERT_TRUE(lab.setUp()) << lab.error.toStdString();
    const ProcessRun inner =
        runSelfInside(lab.clientNs, "ConsoleTunnel.DISABLED_InnerFromCloud", kConsoleEnv,
                      {{"relayNs", lab.relayNs}, {"relayIf", lab.relayIf}}, 150000);
    EXPECT_EQ(inner.exitCode, 0) << inner.out.constData();
    EXPECT_TRUE(inner.out.contains("[  PASSED  ] 1 test")) << inner.out.constData();
    EXPECT_NE(run(kIp, {"-n", lab.clientNs, "link", "show", "dev", WireGuardPlugin::kServiceName})
                  .exitCode,
              0);
}

// Inside the relay namespace: prints "ready", then every datagram that
// arrives at the address within the wait, one line each.
TEST(TunnelEndToEnd, DISABLED_ByeListener) {
    if (!qEnvironmentVariableIsSet(kListenEnv))
        GTEST_SKIP() << "runs inside the relay namespace for ConsoleFromCloud";
    const QJsonObject params = readParams();
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress(params.value("address").toString()),
                            quint16(params.value("port").toInt())))
        << socket.errorString().toStdString();
    std::cout << "ready" << std::endl;
    QList<QByteArray> datagrams;
    auto drain = [&] {
        while (socket.hasPendingDatagrams()) {
            QByteArray data(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(data.data(), data.size());
            datagrams << data;
        }
    };
    waitUntil(
        [&] {
            drain();
            return datagrams.size() >= 3;
        },
        params.value("waitMs").toInt());
    // A fourth would be a fault too.
    waitUntil([&] { return drain(), false; }, 500);
    for (const QByteArray& d : datagrams)
        std::cout << "datagram " << d.toStdString() << std::endl;
}

TEST_F(ConsoleTunnel, DISABLED_InnerFromCloud) {
    const QJsonObject params = readParams();
    const QString relayNs = params.value("relayNs").toString();
    const QString relayIf = params.value("relayIf").toString();
    ASSERT_FALSE(relayIf.isEmpty());

    // The cloud's one relay is the wireguard-go across the veth pair.
    QList<cloudsim::ServerNode>& nodes = sim.store().serverNodes;
    ASSERT_FALSE(nodes.isEmpty());
    nodes.resize(1);
    nodes.first().ipv4 = kRelayVethAddress;

    ASSERT_FALSE(signInAndLogIn().isEmpty());
    await(net().getDeviceList());
    ASSERT_TRUE(net().deviceList().has_value());
    std::optional<DeviceInfoM> device;
    for (const DeviceInfoM& d : *net().deviceList())
        if (d.id == kDeviceId)
            device = d;
    ASSERT_TRUE(device.has_value());

    await(net().connectNetwork(kDeviceId));
    ASSERT_TRUE(net().netConfigM().has_value());
    net().setCurrentDeviceInfo(device);
    net().setNetworkId(net().netConfigM()->networkId);
    ASSERT_EQ(sim.networks().size(), 1);
    const cloudsim::SimNetwork handed = sim.networks().first();

    // The relay learns the client the cloud made and answers as the device.
    QString error;
    ASSERT_TRUE(configureRelay(relayNs, relayIf, handed.relay.privateKey, handed.clientPublicKey,
                               handed.clientAddress.section('/', 0, 0) + "/32",
                               handed.channelIp + "/16", &error))
        << error.toStdString();

    LogData::setMemoryLogEnabled(true);
    WireGuardUtil& util = WireGuardUtil::instance();
    testsupport::ServiceSocket service;
    ASSERT_TRUE(service.start(testsupport::tunnelServiceCommand()))
        << service.error().toStdString();
    util.wireGuard().setServiceSocket(service.path());
    grpc_server::setListenPort(0);
    await(util.wireguardInitialize());

    int vpnEvents = 0;
    EventSubscription onVpn = ServiceHost::get<KvmEvent>().addObserveEvent(
        EventTool::kVpnStatusChanged, [&](const Event&) { ++vpnEvents; });
    // The worker watching the tunnel reports the first handshake once.
    QList<bool> firstHandshake;
    EventSubscription onHandshake = EventTool::addObserveVpnConnectivityStatusChange(
        [&](const Event& e) { firstHandshake << e.value<bool>().value_or(false); });

    const NetConfigM config = *net().netConfigM();
    const std::optional<Connection> connection =
        WireGuardUtil::getConnectionByMac(device->mac, config.kvmList);
    ASSERT_TRUE(connection.has_value());
    EXPECT_EQ(connection->target, handed.channelIp);

    await(util.startVpn(config.netConfig, connection));
    EXPECT_EQ(net().stage(), NetworkProvider::kConnectedStage);
    EXPECT_TRUE(waitUntil([&] { return vpnEvents == 1; }, 5000));
    EXPECT_TRUE(util.p2pWorker().isRunning());
    EXPECT_TRUE(waitUntil([&] { return !firstHandshake.isEmpty(); }, 20000));
    EXPECT_EQ(firstHandshake, QList<bool>{true});
    ASSERT_TRUE(grpc_server::currentServer() && grpc_server::currentServer()->isServing());

    // The device's address answers through the relay.
    bool pinged = false;
    for (int i = 0; i < 15 && !pinged; ++i)
        pinged = run("/usr/bin/ping", {"-c", "1", "-W", "1", handed.channelIp}).exitCode == 0;
    EXPECT_TRUE(pinged);

    QProcess listener;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(kConsoleEnv);
    env.insert(kListenEnv, "1");
    listener.setProcessEnvironment(env);
    listener.start(kIp, {"netns", "exec", relayNs, QCoreApplication::applicationFilePath(),
                         "--gtest_filter=TunnelEndToEnd.DISABLED_ByeListener",
                         "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(listener.waitForStarted(5000));
    const QJsonObject listen{
        {"address", handed.channelIp}, {"port", int(WireGuardUtil::kByePort)}, {"waitMs", 10000}};
    listener.write(QJsonDocument(listen).toJson(QJsonDocument::Compact) + '\n');
    QByteArray heard;
    ASSERT_TRUE(waitUntil(
        [&] {
            heard += listener.readAllStandardOutput();
            return heard.contains("ready\n");
        },
        10000))
        << heard.constData();

    // The teardown tells the device, gives it its time, then the tunnel goes.
    await(util.disconnect(true));
    EXPECT_FALSE(util.p2pWorker().isRunning());
    EXPECT_FALSE(grpc_server::currentServer() && grpc_server::currentServer()->isServing());
    EXPECT_EQ(net().stage(), "disconnected");
    EXPECT_NE(run(kIp, {"link", "show", "dev", WireGuardPlugin::kServiceName}).exitCode, 0);
    EXPECT_TRUE(memoryLogContains("Notify KVM to drop back on the cloud node"));

    // It may well be done already: it ends once it has heard the notice.
    if (listener.state() != QProcess::NotRunning) {
        ASSERT_TRUE(listener.waitForFinished(20000));
    }
    heard += listener.readAllStandardOutput();
    const QByteArray bye = "datagram {\"api\":\"/p2p/peer/remove\"}\n";
    EXPECT_EQ(heard.count(bye), 3) << heard.constData();
    EXPECT_EQ(heard.count("datagram "), 3) << heard.constData();

    // And the cloud lets the network go.
    await(net().disconnectNetwork());
    EXPECT_TRUE(sim.networks().isEmpty());
}
