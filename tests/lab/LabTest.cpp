// The main job end to end in the device lab: the real shell, peer-to-peer
// worker, tunnel service and web engine in the client namespace, the device
// simulator behind a relay, on the LAN or behind home routers.  Each outer
// case builds the lab, runs this binary again inside the client namespace for
// its inner case, and takes the lab down.
#include "tests/lab/LabFixture.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

using namespace labtest;
using testsupport::waitUntil;

namespace {

lab::DeviceLab::Options behind(lab::Topology topology) {
    lab::DeviceLab::Options options;
    options.topology = topology;
    return options;
}

// Timings for the cases whose attempts all fail: the retry cycle and the
// handshake wait in tenths and twentieths, so several attempts take seconds.
P2PChannelTimings quickRetries() {
    P2PChannelTimings timings;
    timings.retrySecondMs = 50;
    timings.handshakeSecondMs = 100;
    return timings;
}

QByteArray wgEndpoint(const QString& publicKey, const QString& address, int port) {
    return publicKey.toLatin1() + '\t' + address.toLatin1() + ':' + QByteArray::number(port);
}

// The strict device closes the channel on a request out of order, such as a
// second ping: none came, and each attempt sent one ping and one status.
void expectOnePingPerAttempt(const QByteArray& events) {
    EXPECT_FALSE(events.contains("control refused")) << events.constData();
    EXPECT_GT(events.count("control /request/ping"), 0);
    EXPECT_EQ(events.count("control /request/ping"), events.count("control /network/status"))
        << events.constData();
}

} // namespace

TEST_F(Lab, ConsoleThroughTheRelayThenCloseSaysBye) {
    runCase("LabInner.DISABLED_ConsoleThroughTheRelayThenCloseSaysBye");
    // Nothing of the tunnel is left in the client namespace.
    EXPECT_NE(netnslab::run(netnslab::kIp,
                            {"-n", lab.clientNs, "link", "show", WireGuardPlugin::kServiceName})
                  .exitCode,
              0);
}

TEST_F(Lab, DirectPathThenLanCutFallsBackToTheRelay) {
    runCase("LabInner.DISABLED_DirectPathThenLanCutFallsBackToTheRelay");
}

TEST_F(Lab, DirectPathThroughTwoHomeRouters) {
    runCase("LabInner.DISABLED_DirectPathThroughTwoHomeRouters", behind(lab::Topology::twoHomes));
}

TEST_F(Lab, OneHomeRouterWithHairpinGoesDirectAfterTheLocalAttempt) {
    lab::DeviceLab::Options options = behind(lab::Topology::oneHomeHairpin);
    // A device slower to answer the ping than a ring-log poll: the local
    // attempt's failed handshake reaches the worker from the tunnel service
    // and from the ring log while the answer is awaited.
    options.pingAnswerDelayMs = 2500;
    runCase("LabInner.DISABLED_OneHomeRouterWithHairpinGoesDirectAfterTheLocalAttempt", options);
}

TEST_F(Lab, SymmetricNatOnTheComputersSideKeepsTheConsoleOnTheRelay) {
    runCase("LabInner.DISABLED_SymmetricNatOnTheComputersSideKeepsTheConsoleOnTheRelay",
            behind(lab::Topology::symmetricComputer));
}

TEST_F(Lab, PlainMasqueradeOnBothSidesKeepsTheConsoleOnTheRelay) {
    runCase("LabInner.DISABLED_PlainMasqueradeOnBothSidesKeepsTheConsoleOnTheRelay",
            behind(lab::Topology::plainMasquerade));
}

TEST_F(Lab, FindDeviceListsTheAnnouncedDevice) {
    lab::DeviceLab::Options options;
    options.mdns = true;
    runCase("LabInner.DISABLED_FindDeviceListsTheAnnouncedDevice", options);
}

TEST_F(LabInner, DISABLED_ConsoleThroughTheRelayThenCloseSaysBye) {
    WebViewWindow* console = openConsole();
    ASSERT_TRUE(console);
    // The page came from the device over the tunnel: the request's source is
    // the computer's tunnel address, and only the relay carries it so far.
    ASSERT_EQ(sim.networks().size(), 1);
    const cloudsim::SimNetwork handed = sim.networks().first();
    // The cloud and the device agree on the device's address and the relay.
    EXPECT_EQ(handed.channelIp, lab::kDeviceChannelIp);
    EXPECT_EQ(handed.relay.publicKey, params.value("relayPublic").toString());
    EXPECT_TRUE(lab::deviceEvents(params).contains(
        "console GET / from " + handed.clientAddress.section(u'/', 0, 0).toLatin1()))
        << lab::deviceEvents(params).constData();
    const QByteArray peers = wgShow("endpoints").out;
    EXPECT_TRUE(peers.contains(params.value("relayPublic").toString().toLatin1()));
    EXPECT_TRUE(peers.contains(QByteArray(lab::kRelayInternet.toLatin1() + ':')));
    // The page signed in: its cookie is the stored device token.
    EXPECT_TRUE(waitUntil(
        [&] { return StorageTool::deviceToken() == params.value("deviceToken").toString(); },
        10000));

    // Closing the window: the bye notice, the tunnel down, the network released.
    console->close();
    EXPECT_TRUE(
        deviceSaid("bye 3 from " + handed.clientAddress.section(u'/', 0, 0).toLatin1(), 15000))
        << lab::deviceEvents(params).constData();
    EXPECT_TRUE(waitUntil([&] { return sim.networks().isEmpty(); }, 15000));
    EXPECT_TRUE(waitUntil(
        [] {
            return netnslab::run(netnslab::kIp, {"link", "show", WireGuardPlugin::kServiceName})
                       .exitCode != 0;
        },
        15000));
    EXPECT_FALSE(WebViewManager::instance().webview());
    EXPECT_FALSE(lab::deviceEvents(params).contains("bye 4 "));
}

TEST_F(LabInner, DISABLED_DirectPathThenLanCutFallsBackToTheRelay) {
    WebViewWindow* console = openConsole();
    ASSERT_TRUE(console);
    const QString devicePublic = params.value("devicePublic").toString();

    // The page load starts the negotiation; the direct path comes up over the LAN.
    ASSERT_TRUE(waitUntil([] { return WebViewManager::instance().lastP2pStatus(); }, 90000))
        << lab::deviceEvents(params).constData() << programLog();
    EXPECT_TRUE(deviceSaid("direct path up", 10000)) << lab::deviceEvents(params).constData();
    const QByteArray endpoints = wgShow("endpoints").out;
    EXPECT_TRUE(endpoints.contains(devicePublic.toLatin1() + '\t' + lab::kDeviceLan.toLatin1() +
                                   ':' + QByteArray::number(lab::kDeviceWgPort)))
        << endpoints.constData();
    const QByteArray handshakes = wgShow("latest-handshakes").out;
    EXPECT_TRUE(handshakes.contains(devicePublic.toLatin1() + '\t'));
    EXPECT_FALSE(handshakes.contains(devicePublic.toLatin1() + "\t0\n")) << handshakes.constData();
    EXPECT_TRUE(waitUntil(
        [&] { return evalInPage(console, "window.p2pStatuses.indexOf(true) >= 0").toBool(); },
        10000));

    // Traffic to the channel address goes over the LAN link, not the relay's.
    const QString lanIf = params.value("clientLanIf").toString();
    const QString internetIf = params.value("clientInternetIf").toString();
    const qint64 lanBefore = lab::txBytes(lanIf), internetBefore = lab::txBytes(internetIf);
    const netnslab::ProcessRun ping =
        netnslab::run("/usr/bin/ping",
                      {"-c", "20", "-i", "0.05", "-s", "1000", "-W", "2", lab::kDeviceChannelIp});
    EXPECT_EQ(ping.exitCode, 0) << ping.out.constData();
    // Most of it: under load a ping may still be on its way when the path is
    // checked again, but the relay never carries the bulk.
    const qint64 overLan = lab::txBytes(lanIf) - lanBefore;
    const qint64 overInternet = lab::txBytes(internetIf) - internetBefore;
    EXPECT_GT(overLan, 15 * 1000);
    EXPECT_LT(overInternet, overLan / 2);

    // The LAN link is cut: the console falls back to the relay and the page
    // stays loaded (and still reaches the device).
    const QByteArray loadsBefore = lab::deviceEvents(params);
    ASSERT_EQ(netnslab::run(netnslab::kIp, {"link", "set", lanIf, "down"}).exitCode, 0);
    ASSERT_TRUE(waitUntil([] { return !WebViewManager::instance().lastP2pStatus(); }, 90000))
        << lab::deviceEvents(params).constData() << programLog();
    EXPECT_TRUE(waitUntil([&] { return pageReachesDevice(console); }, 60000))
        << lab::deviceEvents(params).constData();
    EXPECT_EQ(QUrl(console->url()).host(), lab::kDeviceChannelIp);
    EXPECT_EQ(lab::deviceEvents(params).count("console GET / "),
              loadsBefore.count("console GET / "));
    const qint64 internetAfterCut = lab::txBytes(internetIf);
    EXPECT_EQ(
        netnslab::run("/usr/bin/ping", {"-c", "3", "-W", "2", lab::kDeviceChannelIp}).exitCode, 0);
    EXPECT_GT(lab::txBytes(internetIf), internetAfterCut);
    EXPECT_FALSE(lab::deviceEvents(params).contains("control refused"));
    closeConsole(console);
}

TEST_F(LabInner, DISABLED_DirectPathThroughTwoHomeRouters) {
    WebViewWindow* console = openConsole();
    ASSERT_TRUE(console);
    const QString devicePublic = params.value("devicePublic").toString();

    // Different public addresses: the Internet attempt, each side dialling
    // the other's router at the port its relay session has there.
    ASSERT_TRUE(waitUntil([] { return WebViewManager::instance().lastP2pStatus(); }, 60000))
        << lab::deviceEvents(params).constData() << programLog();
    EXPECT_TRUE(deviceSaid("direct path up", 10000)) << lab::deviceEvents(params).constData();
    const QByteArray events = lab::deviceEvents(params);
    EXPECT_TRUE(events.contains("public address " + lab::kDeviceUplink.toLatin1() + ':' +
                                QByteArray::number(lab::kDeviceWgPort)))
        << events.constData();
    EXPECT_TRUE(events.contains("direct peer added " + lab::kClientInternet.toLatin1() + ':' +
                                QByteArray::number(lab::kClientWgPort) + " internet"))
        << events.constData();
    const QByteArray endpoints = wgShow("endpoints").out;
    EXPECT_TRUE(
        endpoints.contains(wgEndpoint(devicePublic, lab::kDeviceUplink, lab::kDeviceWgPort)))
        << endpoints.constData();
    EXPECT_TRUE(programLogBytes().contains("retryIntranetP2p{false}"));

    // The relay's probe answers with the key's session as the relay sees it,
    // not with where the question came from; a key without a session and
    // another port get nothing (answered, they would come first).
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::AnyIPv4, 0));
    const QByteArray ownKey = wgShow("public-key").out.trimmed();
    const auto ask = [&](const QByteArray& key, int port) {
        probe.writeDatagram(R"({"publicKey":")" + key + R"(","port":")" + QByteArray::number(port) +
                                R"("})",
                            QHostAddress(lab::kRelayInternet), 62000);
    };
    ask(QByteArray(32, 'k').toBase64(), lab::kRelayPort);
    ask(ownKey, lab::kRelayPort + 1);
    ask(ownKey, lab::kRelayPort);
    ASSERT_TRUE(waitUntil([&] { return probe.hasPendingDatagrams(); }, 10000));
    EXPECT_EQ(probe.receiveDatagram().data(), R"({"clientIP":")" + lab::kClientInternet.toLatin1() +
                                                  R"(","clientPort":")" +
                                                  QByteArray::number(lab::kClientWgPort) + R"("})");

    // Traffic to the channel address rides the computer-device flow through
    // the computer's router, not the relay's (both share its one uplink).
    const qint64 directBefore = lab::routerFlowBytes(params, "direct");
    const qint64 relayBefore = lab::routerFlowBytes(params, "relay");
    ASSERT_GE(directBefore, 0);
    ASSERT_GE(relayBefore, 0);
    const netnslab::ProcessRun ping =
        netnslab::run("/usr/bin/ping",
                      {"-c", "20", "-i", "0.05", "-s", "1000", "-W", "2", lab::kDeviceChannelIp});
    EXPECT_EQ(ping.exitCode, 0) << ping.out.constData();
    const qint64 direct = lab::routerFlowBytes(params, "direct") - directBefore;
    const qint64 relay = lab::routerFlowBytes(params, "relay") - relayBefore;
    EXPECT_GT(direct, 15 * 1000);
    EXPECT_LT(relay, direct / 2);
    EXPECT_TRUE(pageReachesDevice(console));
    EXPECT_FALSE(lab::deviceEvents(params).contains("control refused"));
    closeConsole(console);
}

TEST_F(LabInner, DISABLED_OneHomeRouterWithHairpinGoesDirectAfterTheLocalAttempt) {
    WebViewWindow* console = openConsole();
    ASSERT_TRUE(console);
    const QString devicePublic = params.value("devicePublic").toString();

    // One public address: the local attempt first, which the LAN's filter
    // fails; "nextTry", then the Internet attempt on the same channel, which
    // the router's forward of the device's port carries.
    ASSERT_TRUE(waitUntil([] { return WebViewManager::instance().lastP2pStatus(); }, 90000))
        << lab::deviceEvents(params).constData() << programLog();
    const QByteArray log = programLogBytes();
    EXPECT_TRUE(testsupport::appearInOrder(
        log, {"retryIntranetP2p{true}", "P2P nextTry", "nowRetryExtranet()", "P2P OK"}))
        << log.constData();
    const QByteArray events = lab::deviceEvents(params);
    EXPECT_TRUE(events.contains("direct peer added " + lab::kClientLan.toLatin1() + ':' +
                                QByteArray::number(lab::kClientWgPort) + " local"))
        << events.constData();
    EXPECT_TRUE(events.contains("network status nextTry"));
    EXPECT_TRUE(events.contains("direct peer added " + lab::kClientInternet.toLatin1() + ':' +
                                QByteArray::number(lab::kClientWgPort) + " internet"))
        << events.constData();
    EXPECT_TRUE(deviceSaid("direct path up", 10000)) << lab::deviceEvents(params).constData();
    const QByteArray endpoints = wgShow("endpoints").out;
    EXPECT_TRUE(
        endpoints.contains(wgEndpoint(devicePublic, lab::kClientInternet, lab::kDeviceWgPort)))
        << endpoints.constData();
    expectOnePingPerAttempt(lab::deviceEvents(params));
    EXPECT_TRUE(pageReachesDevice(console));
    closeConsole(console);
}

TEST_F(LabInner, DISABLED_SymmetricNatOnTheComputersSideKeepsTheConsoleOnTheRelay) {
    const P2PChannelTimings timings = quickRetries();
    useChannelTimings(timings);
    WebViewWindow* console = openConsole();
    ASSERT_TRUE(console);
    const QByteArray loadsBefore = lab::deviceEvents(params);

    // Its router gives the device session another port than the relay's:
    // every attempt fails, and they follow the retry cycle.
    ASSERT_TRUE(waitUntil([] { return retryDelays().size() >= 5; }, 120000))
        << lab::deviceEvents(params).constData() << programLog();
    const QList<RetryDelay> delays = retryDelays();
    QList<int> seconds;
    for (const RetryDelay& d : delays.mid(0, 5))
        seconds << d.seconds;
    EXPECT_EQ(seconds, (QList<int>{5, 10, 20, 40, 80}));
    // Each delay kept before the next attempt, by the worker's clock (a
    // coarse timer may end up to 5 % early).
    for (const RetryDelay& d : delays.mid(0, 4)) {
        ASSERT_GE(d.startedMs, 0) << d.seconds;
        ASSERT_GE(d.retriedMs, 0) << d.seconds;
        EXPECT_GE(d.retriedMs - d.startedMs, d.seconds * timings.retrySecondMs * 9 / 10)
            << d.seconds;
    }
    const QByteArray events = lab::deviceEvents(params);
    EXPECT_FALSE(events.contains("direct path up")) << events.constData();
    EXPECT_FALSE(WebViewManager::instance().lastP2pStatus());
    expectOnePingPerAttempt(events);

    // The console stays on the relay with its page: loaded once, reachable,
    // told of each failure.
    EXPECT_TRUE(pageReachesDevice(console)) << lab::deviceEvents(params).constData();
    EXPECT_EQ(QUrl(console->url()).host(), lab::kDeviceChannelIp);
    EXPECT_EQ(lab::deviceEvents(params).count("console GET / "),
              loadsBefore.count("console GET / "));
    const QVariantList statuses = pageStatuses(console);
    EXPECT_FALSE(statuses.isEmpty());
    EXPECT_FALSE(statuses.contains(QVariant(true)));
    closeConsole(console);
}

TEST_F(LabInner, DISABLED_PlainMasqueradeOnBothSidesKeepsTheConsoleOnTheRelay) {
    useChannelTimings(quickRetries());
    WebViewWindow* console = openConsole();
    ASSERT_TRUE(console);
    const QByteArray loadsBefore = lab::deviceEvents(params);

    // The device dials the computer's router before the computer has added
    // its peer; with nothing dropped, that router keeps the stray entry and
    // gives the computer's packets to the device another port.
    ASSERT_TRUE(waitUntil([] { return programLogBytes().count("P2P failed") >= 2; }, 60000))
        << lab::deviceEvents(params).constData() << programLog();
    const QByteArray events = lab::deviceEvents(params);
    EXPECT_FALSE(events.contains("direct path up")) << events.constData();
    EXPECT_FALSE(WebViewManager::instance().lastP2pStatus());
    expectOnePingPerAttempt(events);
    EXPECT_TRUE(pageReachesDevice(console)) << lab::deviceEvents(params).constData();
    EXPECT_EQ(lab::deviceEvents(params).count("console GET / "),
              loadsBefore.count("console GET / "));
    EXPECT_FALSE(pageStatuses(console).contains(QVariant(true)));
    closeConsole(console);
}

TEST_F(LabInner, DISABLED_FindDeviceListsTheAnnouncedDevice) {
    storeSignIn();
    startApp();
    DeviceCard* card = nullptr;
    HomePage* home = homeWithCard(&card);
    ASSERT_TRUE(home);
    home->addDevice();
    AutoBindDevicePage* page = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            page = shelltest::visible<AutoBindDevicePage>(window());
            if (!page)
                return false;
            for (ScanResultTile* tile : page->tiles())
                if (tile->entry().local.name == lab::kDeviceName)
                    return true;
            return false;
        },
        30000));
    for (ScanResultTile* tile : page->tiles())
        if (tile->entry().local.name == lab::kDeviceName) {
            EXPECT_EQ(tile->entry().local.mac, lab::kDeviceMac);
            EXPECT_TRUE(tile->entry().local.deviceID.startsWith(QLatin1String("LAB")));
        }
}
