// The main job end to end in the device lab: the real shell, peer-to-peer
// worker, tunnel service and web engine in the client namespace, the device
// simulator behind a relay and on the LAN.  Each outer case builds the lab,
// runs this binary again inside the client namespace for its inner case, and
// takes the lab down.
#include "DeviceLab.h"
#include "GrpcServerApi.h"
#include "NetnsLab.h"
#include "Paths.h"
#include "ShellTestEnv.h"
#include "TestSupport.h"
#include "WireGuardPlugin.h"
#include "WireGuardUtil.h"
#include "device/DeviceCard.h"
#include "device/HomePage.h"
#include "device/discovery/AutoBindDevicePage.h"
#include "log/LogUtil.h"
#include "remote/WebViewManager.h"
#include "remote/WebViewWindow.h"
#include "storage/StorageTool.h"

#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

using testsupport::waitUntil;

namespace {

constexpr char kInnerEnv[] = "TESSARO_LAB_INNER";

// This binary inside the client namespace, running one inner case.
netnslab::ProcessRun runInside(const lab::DeviceLab& l, const QString& filter, int timeoutMs) {
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInnerEnv), QStringLiteral("1"));
    for (const QString& kv : l.clientEnvironment())
        env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(netnslab::kIp,
                {"netns", "exec", l.clientNs, QCoreApplication::applicationFilePath(),
                 "--gtest_filter=" + filter});
    if (!inner.waitForStarted(5000))
        return {-1, "inner run did not start"};
    inner.write(QJsonDocument(l.params()).toJson(QJsonDocument::Compact) + '\n');
    if (!inner.waitForFinished(timeoutMs)) {
        inner.kill();
        inner.waitForFinished(3000);
        return {-1, "inner run timed out:\n" + inner.readAll()};
    }
    return {inner.exitStatus() == QProcess::NormalExit ? inner.exitCode() : -1, inner.readAll()};
}

class Lab : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet(kInnerEnv))
            GTEST_SKIP() << "inner run";
        if (const QString why = lab::cannotRunReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }

    // Builds the lab and runs the inner case in its client namespace.
    void runCase(const QString& inner, lab::DeviceLab::Options options = {}) {
        ASSERT_TRUE(lab.setUp(options)) << lab.error.toStdString();
        const netnslab::ProcessRun r = runInside(lab, "LabInner." + inner, 240000);
        EXPECT_EQ(r.exitCode, 0) << r.out.constData() << "\n--- device:\n"
                                 << lab::deviceEvents(lab.params()).constData();
        EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test") && !r.out.contains("[  SKIPPED ]"))
            << r.out.constData();
        if (qEnvironmentVariableIsSet("TESSARO_LAB_VERBOSE"))
            std::cout << r.out.constData() << "\n--- device:\n"
                      << lab::deviceEvents(lab.params()).constData() << std::endl;
    }

    lab::DeviceLab lab;
};

// The program side, inside the client namespace only.
class LabInner : public shelltest::ShellTest {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kInnerEnv))
            GTEST_SKIP() << "runs inside the lab made by the Lab cases";
        inner_ = true;
        ShellTest::SetUp();
        params = netnslab::readParams();
        ASSERT_FALSE(params.value("relayIf").toString().isEmpty());

        // The cloud's one relay is the lab's; as a relay node, it admits each
        // computer the cloud hands a network to.
        cloudsim::ServerNode node;
        node.regionCode = QStringLiteral("jp");
        node.ipv4 = lab::kRelayInternet;
        node.port = lab::kRelayPort;
        node.privateKey = params.value("relayKey").toString();
        node.publicKey = params.value("relayPublic").toString();
        sim.store().serverNodes = {node};
        QObject::connect(&sim, &cloudsim::CloudSimulator::logLine, [this](const QString& line) {
            if (!line.contains(QLatin1String("network ")))
                return;
            for (const cloudsim::SimNetwork& n : sim.networks()) {
                QString error;
                if (!lab::admitClient(params, n.clientPublicKey,
                                      n.clientAddress.section(u'/', 0, 0), &error))
                    ADD_FAILURE() << "relay did not admit the client: " << error.toStdString();
            }
        });

        WireGuardUtil& util = WireGuardUtil::instance();
        util.wireGuard().setServicePath(testsupport::binPath("tessaro-tunnel-service"));
        grpc_server::setListenPort(0);
    }
    void TearDown() override {
        if (inner_)
            ShellTest::TearDown();
    }

    HomePage* homeWithCard(DeviceCard** card) {
        HomePage* home = nullptr;
        waitUntil(
            [&] {
                home = shelltest::visible<HomePage>(window());
                if (!home)
                    return false;
                for (DeviceCard* c : home->cards())
                    if (c->device().id == lab::kDeviceId)
                        *card = c;
                return *card != nullptr;
            },
            15000);
        return *card ? home : nullptr;
    }

    // Signs in, Remote Control on the device's card, and waits for the
    // device's console page to have loaded in the console window.
    WebViewWindow* openConsole() {
        storeSignIn();
        startApp();
        DeviceCard* card = nullptr;
        HomePage* home = homeWithCard(&card);
        if (!home) {
            ADD_FAILURE() << "no card for the lab's device";
            return nullptr;
        }
        home->remoteControlClicked(card->device());
        WebViewWindow* console = nullptr;
        const bool loaded = waitUntil(
            [&] {
                const auto open = WebViewWindow::openWindows();
                console = open.isEmpty() ? nullptr : open.first().data();
                return console && console->view()->page()->url().host() == lab::kDeviceChannelIp &&
                       console->view()->page()->title().startsWith(QLatin1String("KVM Console"));
            },
            90000);
        if (!loaded) {
            ADD_FAILURE() << "the console page did not load; device:\n"
                          << lab::deviceEvents(params).constData();
            return nullptr;
        }
        return console;
    }

    static QVariant evalInPage(WebViewWindow* window, const QString& script) {
        auto answer = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
        window->view()->page()->runJavaScript(script, [answer](const QVariant& v) {
            answer->second = v;
            answer->first = true;
        });
        waitUntil([&] { return answer->first; }, 10000);
        return answer->second;
    }

    // Fetches the device's status call from inside the console page.
    static bool pageReachesDevice(WebViewWindow* window) {
        evalInPage(window,
                   "window.__status = 'pending';"
                   "fetch('/api/status', {cache: 'no-store'})"
                   "  .then(r => r.json()).then(j => { window.__status = j.ok ? 'ok' : 'no'; })"
                   "  .catch(e => { window.__status = 'error ' + e; });");
        QString status;
        waitUntil(
            [&] {
                status = evalInPage(window, "window.__status").toString();
                return status != QLatin1String("pending");
            },
            20000);
        return status == QLatin1String("ok");
    }

    // The program's own log, for a failure's message.
    static std::string programLog() {
        return testsupport::readFile(Paths::logDir() + u'/' + LogUtil::kLogFileName).toStdString();
    }

    bool deviceSaid(const QByteArray& text, int timeoutMs) {
        return waitUntil([&] { return lab::deviceEvents(params).contains(text); }, timeoutMs);
    }

    static netnslab::ProcessRun wgShow(const QString& what) {
        return netnslab::run(netnslab::kWg, {"show", WireGuardPlugin::kServiceName, what});
    }

    QJsonObject params;

private:
    bool inner_ = false;
};

} // namespace

TEST_F(Lab, ConsoleThroughTheRelayThenCloseSaysBye) {
    runCase("ConsoleThroughTheRelayThenCloseSaysBye");
    // Nothing of the tunnel is left in the client namespace.
    EXPECT_NE(netnslab::run(netnslab::kIp,
                            {"-n", lab.clientNs, "link", "show", WireGuardPlugin::kServiceName})
                  .exitCode,
              0);
}

TEST_F(Lab, DISABLED_DirectPathThenLanCutFallsBackToTheRelay) {
    runCase("DirectPathThenLanCutFallsBackToTheRelay");
}

TEST_F(Lab, FindDeviceListsTheAnnouncedDevice) {
    runCase("FindDeviceListsTheAnnouncedDevice");
}

TEST_F(LabInner, ConsoleThroughTheRelayThenCloseSaysBye) {
    WebViewWindow* console = openConsole();
    ASSERT_TRUE(console);
    // The page came from the device over the tunnel: the request's source is
    // the computer's tunnel address, and only the relay carries it so far.
    ASSERT_EQ(sim.networks().size(), 1);
    const cloudsim::SimNetwork handed = sim.networks().first();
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
    EXPECT_FALSE(WebViewManager::instance().webview);
    EXPECT_FALSE(lab::deviceEvents(params).contains("bye 4 "));
}

TEST_F(LabInner, DirectPathThenLanCutFallsBackToTheRelay) {
    WebViewWindow* console = openConsole();
    ASSERT_TRUE(console);
    const QString devicePublic = params.value("devicePublic").toString();

    // The page load starts the negotiation; the direct path comes up over the LAN.
    ASSERT_TRUE(waitUntil([] { return WebViewManager::lastP2pStatus; }, 90000))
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
    EXPECT_GT(lab::txBytes(lanIf) - lanBefore, 20 * 1000);
    EXPECT_LT(lab::txBytes(internetIf) - internetBefore, 20 * 1000 / 2);

    // The LAN link is cut: the console falls back to the relay and the page
    // stays loaded (and still reaches the device).
    const QByteArray loadsBefore = lab::deviceEvents(params);
    ASSERT_EQ(netnslab::run(netnslab::kIp, {"link", "set", lanIf, "down"}).exitCode, 0);
    ASSERT_TRUE(waitUntil([] { return !WebViewManager::lastP2pStatus; }, 90000))
        << lab::deviceEvents(params).constData() << programLog();
    EXPECT_TRUE(waitUntil([&] { return pageReachesDevice(console); }, 60000))
        << lab::deviceEvents(params).constData();
    EXPECT_EQ(console->view()->page()->url().host(), lab::kDeviceChannelIp);
    EXPECT_EQ(lab::deviceEvents(params).count("console GET / "),
              loadsBefore.count("console GET / "));
    const qint64 internetAfterCut = lab::txBytes(internetIf);
    EXPECT_EQ(
        netnslab::run("/usr/bin/ping", {"-c", "3", "-W", "2", lab::kDeviceChannelIp}).exitCode, 0);
    EXPECT_GT(lab::txBytes(internetIf), internetAfterCut);
    console->close();
    EXPECT_TRUE(waitUntil([&] { return sim.networks().isEmpty(); }, 15000));
}

TEST_F(LabInner, FindDeviceListsTheAnnouncedDevice) {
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
