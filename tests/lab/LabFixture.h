#pragma once

// The lab's two sides: an outer case (root namespace) that builds the lab and
// runs this binary again in the client namespace, and the inner fixture there
// with the real shell, worker, tunnel service and web engine.
#include "core/Paths.h"
#include "core/log/LogUtil.h"
#include "core/storage/StorageTool.h"
#include "device/DeviceCard.h"
#include "device/HomePage.h"
#include "device/discovery/AutoBindDevicePage.h"
#include "remote/WebViewManager.h"
#include "remote/WebViewWindow.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/lab/DeviceLab.h"
#include "tests/support/ServiceSocket.h"
#include "tests/support/TestSupport.h"
#include "tests/tunnel/NetnsLab.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/P2PWorkerHost.h"
#include "tunnel/WireGuardPlugin.h"
#include "tunnel/WireGuardUtil.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

using testsupport::waitUntil;

namespace labtest {

inline constexpr char kInnerEnv[] = "TESSARO_LAB_INNER";

// This binary inside the client namespace, running one inner case.
inline netnslab::ProcessRun runInside(const lab::DeviceLab& l, const QString& filter,
                                      int timeoutMs) {
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInnerEnv), QStringLiteral("1"));
    for (const QString& kv : l.clientEnvironment())
        env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    // The tunnel's control socket is named after its interface under
    // /run/wireguard, which every namespace shares: the inner run gets a
    // folder of its own (with the lab relay's socket in it), so another
    // tunnel of the same name elsewhere on the machine is never the one it
    // talks to.
    const QString host = l.dir + "/host-wireguard";
    const QString relaySocket = l.relayIf + ".sock";
    QDir().mkpath(host);
    inner.start(netnslab::kIp,
                {"netns", "exec", l.clientNs, "/usr/bin/unshare", "--mount", "--propagation",
                 "private", "/bin/sh", "-c",
                 "mount --bind /run/wireguard " + host +
                     " && mount -t tmpfs tmpfs /run/wireguard && ln -s " + host + "/" +
                     relaySocket + " /run/wireguard/" + relaySocket + " && exec \"$0\" \"$@\"",
                 QCoreApplication::applicationFilePath(), "--gtest_filter=" + filter,
                 "--gtest_also_run_disabled_tests"});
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
        if (const QString why = lab::cannotRunReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }
    void TearDown() override {
        // Every namespace the case made goes, and what ran in it with it.
        lab.tearDown();
        EXPECT_EQ(lab.leftovers(), QStringList());
    }

    // Builds the lab and runs the inner case (a test name) in its client namespace.
    void runCase(const QString& inner, lab::DeviceLab::Options options = {},
                 int timeoutMs = 240000) {
        ASSERT_TRUE(lab.setUp(options)) << lab.error.toStdString();
        const netnslab::ProcessRun r = runInside(lab, inner, timeoutMs);
        innerOutput = r.out;
        // The inner run's own words, with its skip marker defused: CTest would
        // take this case for skipped when the marker shows in its output.
        const QByteArray said = QByteArray(r.out).replace("[  SKIPPED ]", "[ skipped ]");
        const bool innerPassed = r.exitCode == 0 && r.out.contains("[  PASSED  ] 1 test") &&
                                 !r.out.contains("[  SKIPPED ]");
        EXPECT_TRUE(innerPassed) << said.constData() << "\n--- device:\n"
                                 << lab::deviceEvents(lab.params()).constData();
        if (qEnvironmentVariableIsSet("TESSARO_LAB_VERBOSE"))
            std::cout << said.constData() << "\n--- device:\n"
                      << lab::deviceEvents(lab.params()).constData() << std::endl;
    }

    lab::DeviceLab lab;
    QByteArray innerOutput;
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

        // The tunnel service as systemd runs it, in this namespace and with
        // this run's own /run/wireguard.
        ASSERT_TRUE(tunnelService.start(testsupport::tunnelServiceCommand()))
            << tunnelService.error().toStdString();
        WireGuardUtil& util = WireGuardUtil::instance();
        util.wireGuard().setServiceSocket(tunnelService.path());
        grpc_server::setListenPort(0);
    }
    void TearDown() override {
        if (!inner_)
            return;
        ShellTest::TearDown();
    }

    // Every peer-to-peer worker spawned from now on runs with these timings
    // (the control port and probe port stay the lab's).
    static void useChannelTimings(const P2PChannelTimings& timings) {
        P2PWorkerHost::setEntry([timings](const P2PWorkerArgs& args) {
            P2PWorkerArgs shorter = args;
            shorter.channel.timings = timings;
            return WireGuardUtil::startTcpChannelConnectionInIsolate(shorter);
        });
    }

    testsupport::ServiceSocket tunnelService;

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

    // Signs in and waits for the device's card on the grid.
    HomePage* signedInHome(DeviceCard** card) {
        storeSignIn();
        startApp();
        return homeWithCard(card);
    }

    // Waits for the device's console page to have loaded in the console window.
    WebViewWindow* waitConsoleLoaded(int timeoutMs = 90000) {
        WebViewWindow* console = nullptr;
        const bool loaded = waitUntil(
            [&] {
                const auto open = WebViewWindow::openWindows();
                console = open.isEmpty() ? nullptr : open.first().data();
                return console && QUrl(console->url()).host() == lab::kDeviceChannelIp &&
                       console->title().startsWith(QLatin1String("KVM Console"));
            },
            timeoutMs);
        if (!loaded) {
            ADD_FAILURE() << "the console page did not load; device:\n"
                          << lab::deviceEvents(params).constData();
            return nullptr;
        }
        return console;
    }

    // Signs in, Remote Control on the device's card, and waits for the
    // device's console page to have loaded in the console window.
    WebViewWindow* openConsole() {
        DeviceCard* card = nullptr;
        HomePage* home = signedInHome(&card);
        if (!home) {
            ADD_FAILURE() << "no card for the lab's device";
            return nullptr;
        }
        home->remoteControlClicked(card->device());
        return waitConsoleLoaded();
    }

    // Closes the console window; the cloud's network is given back.
    void closeConsole(WebViewWindow* console) {
        console->close();
        EXPECT_TRUE(waitUntil([&] { return sim.networks().isEmpty(); }, 15000));
    }

    static QVariant evalInPage(WebViewWindow* window, const QString& script) {
        auto answer = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
        window->evaluateForValue(script, [answer](const QJsonValue& v) {
            answer->second = v.toVariant();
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
    static std::string programLog() { return programLogBytes().toStdString(); }
    static QByteArray programLogBytes() {
        return testsupport::readFile(Paths::logDir() + u'/' + LogUtil::kLogFileName);
    }

    // The retry timer's delays in the log's order, each with the time (ms
    // since the epoch) of its start and of the retry that ended it (-1: not
    // yet), as the worker's clock read them: the line's own stamp is taken
    // when the main side gets to it, which a busy main thread delays.
    struct RetryDelay {
        int seconds = 0;
        qint64 startedMs = 0;
        qint64 retriedMs = -1;
    };
    static QList<RetryDelay> retryDelays() {
        static const QByteArray start = "startRetryTimer()-------------------------{";
        QList<RetryDelay> delays;
        for (const QByteArray& line : programLogBytes().split('\n')) {
            if (const qsizetype at = line.indexOf(start); at >= 0)
                delays.append(
                    {line.mid(at + start.size()).split('}').first().toInt(), workerStampMs(line)});
            else if (line.contains("toRetry() curr_cycle_retry_count") && !delays.isEmpty() &&
                     delays.last().retriedMs < 0)
                delays.last().retriedMs = workerStampMs(line);
        }
        return delays;
    }
    // "[yyyy-MM-dd HH:mm:ss:ms]-[P2P Channel Action]": when the worker wrote
    // the line (ms without leading zeros); -1 without it.
    static qint64 workerStampMs(const QByteArray& line) {
        static const QRegularExpression stamp(QStringLiteral(
            R"(\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}):(\d{1,3})\]-\[P2P Channel Action\])"));
        const QRegularExpressionMatch m = stamp.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            return -1;
        const QDateTime time =
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return time.isValid() ? time.toMSecsSinceEpoch() + m.captured(2).toInt() : -1;
    }

    // The statuses the console page was given, in order.
    static QVariantList pageStatuses(WebViewWindow* window) {
        return evalInPage(window, "window.p2pStatuses || []").toList();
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

} // namespace labtest
