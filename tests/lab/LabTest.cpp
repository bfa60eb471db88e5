// The main job end to end in the device lab: the real shell, peer-to-peer
// worker, tunnel service and web engine in the client namespace, the device
// simulator behind a relay and on the LAN.  Each outer case builds the lab,
// runs this binary again inside the client namespace for its inner case, and
// takes the lab down.
#include "LabFixture.h"

using namespace labtest;
using testsupport::waitUntil;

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

TEST_F(Lab, FindDeviceListsTheAnnouncedDevice) {
    runCase("LabInner.DISABLED_FindDeviceListsTheAnnouncedDevice");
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
    console->close();
    EXPECT_TRUE(waitUntil([&] { return sim.networks().isEmpty(); }, 15000));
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
