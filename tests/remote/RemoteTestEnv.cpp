#include "tests/remote/RemoteTestEnv.h"

#include "base/ServiceHost.h"
#include "core/log/LogData.h"
#include "core/storage/StorageTool.h"
#include "tests/support/FakeTunnelService.h"
#include "tests/support/TestSupport.h"
#include "tunnel/GrpcServer.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/P2PWorker.h"
#include "tunnel/P2PWorkerHost.h"
#include "tunnel/WireGuardUtil.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonValue>
#include <QNetworkDatagram>

using testsupport::waitUntil;

namespace remotetest {

// One script for every case, held in a function-local static; SetUp resets its fields, so each
// case starts with handshake and direct path on and both counts at zero.
WorkerScript& worker() {
    static WorkerScript s;
    return s;
}

namespace {

class StandInWorker : public P2PWorker {
public:
    using P2PWorker::P2PWorker;

protected:
    // A control-channel worker counts itself and reports a direct path only if directPath is set;
    // any other worker counts as watching and reports connectivity only if handshake is set, so
    // handshake false keeps an attempt waiting.
    void run() override {
        if (args().autoConnect) {
            ++worker().controlChannel;
            if (worker().directPath)
                sendTag(QStringLiteral("postP2pStatusChanged"), true);
        } else {
            ++worker().watching;
            if (worker().handshake)
                sendTag(QStringLiteral("postVpnConnectivityStatusChange"), true);
        }
    }
    void onPortMessage(const QVariantMap&) override {}
};

// Answers start and stop like the tunnel service.
QString fakeTunnelService() {
    // Truncate replaces whatever an earlier case left at this path; the owner-only rights include
    // execute, so the script can be started.
    const QString path = testsupport::scratchRoot() + QStringLiteral("/fake-tunnel-service");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray("#!/bin/sh\n") + kFakeTunnelServiceConversation);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

void RemoteTest::SetUp() {
    StateCloudTest::SetUp();
    if (HasFatalFailure())
        return;
    LogData::setMemoryLogEnabled(true);
    LogData::clearMemoryLog();
    ASSERT_FALSE(signInAndLogIn().isEmpty());
    ASSERT_TRUE(StorageTool::saveDeviceToken(kDeviceToken));

    // The device answers inside the tunnel on loopback, so the bye notice stays here.
    cloudsim::Device* d = sim.store().deviceById(QStringLiteral("20001"));
    ASSERT_TRUE(d);
    d->channelIp = QStringLiteral("127.0.0.1");

    // Port 0 lets the gRPC server take any free port.
    grpc_server::setListenPort(0);
    WireGuardUtil& util = WireGuardUtil::instance();
    tunnelService_ = std::make_unique<testsupport::ServiceSocket>();
    ASSERT_TRUE(tunnelService_->start({fakeTunnelService()}))
        << tunnelService_->error().toStdString();
    util.wireGuard().setServiceSocket(tunnelService_->path());
    byeSocket_ = std::make_unique<QUdpSocket>();
    ASSERT_TRUE(byeSocket_->bind(QHostAddress::LocalHost, 0));
    // Each datagram is read and dropped; only the count in byes_ is kept.
    QObject::connect(byeSocket_.get(), &QUdpSocket::readyRead, [this] {
        while (byeSocket_->hasPendingDatagrams()) {
            byeSocket_->receiveDatagram();
            ++byes_;
        }
    });
    util.setByePort(byeSocket_->localPort());
    // A 50 ms bye wait; ConsoleLifecycle puts back the program's own with kByeWaitMs.
    util.setByeWaitMs(50);

    worker().handshake = true;
    worker().directPath = true;
    worker().watching = 0;
    worker().controlChannel = 0;
    // Every worker the host starts from here on is a StandInWorker, so its reports come only from
    // the WorkerScript flags.
    P2PWorkerHost::setEntry([](const P2PWorkerArgs& args) {
        return std::unique_ptr<P2PWorker>(std::make_unique<StandInWorker>(args));
    });

    // Short timings, so attempts, retries and reloads finish inside the cases' waits; they reach
    // the manager only if it is not made yet.
    useTimings([](WebViewTimings& fast) {
        fast.progressFirstMs = 400;
        fast.progressSecondMs = 150;
        fast.progressStepMs = 100;
        fast.attemptTimeoutMs = 3000;
        fast.retryWindowMs = 6000;
        fast.retryPauseMs = 50;
        fast.windowOpenDelayMs = 10;
        fast.reloadFirstMs = 300;
        fast.reloadSecondMs = 300;
        fast.reloadThirdMs = 100;
        fast.navigateDelayMs = 50;
        fast.pageWriteDelayMs = 10;
        fast.pageButtonDelayMs = 20;
        fast.p2pStatusDelayMs = 20;
        fast.download.tickMs = 100;
        fast.download.overlayDoneMs = 60000;
        fast.download.overlayErrorMs = 60000;
    });
}

void RemoteTest::TearDown() {
    if (wm().webview())
        QCoro::waitFor(wm().cleanup(false));
    // A teardown the test started must end here, not in the next test's
    // state (it gives its network back through the state holders).
    waitUntil([this] { return !wm().teardown().isCleaningUp(); }, 15000);
    // A sequence the case left running ends here, not at the program's end;
    // so does the tunnel's work (a gRPC server a teardown left shutting down).
    EXPECT_TRUE(QCoro::waitFor(wm().endPendingWork(10000)));
    EXPECT_TRUE(QCoro::waitFor(WireGuardUtil::instance().endPendingWork(10000)));
    WebViewWindow::closeAll();
    waitUntil([] { return WebViewWindow::openWindows().isEmpty(); }, 5000);
    WireGuardUtil& util = WireGuardUtil::instance();
    // Kills the workers even if a pending-work wait above timed out, since EXPECT only records the
    // failure and carries on.
    util.p2pWorker().kill();
    util.byeWorker().kill();
    if (util.wireGuard().isRunning())
        QCoro::waitFor(util.wireGuard().stop());
    // The device token and the console URL that carries it never reach the log.
    for (const QString& line : logLines())
        EXPECT_FALSE(line.contains(kDeviceToken)) << line.toStdString();
    StateCloudTest::TearDown();
}

void RemoteTest::useTimings(const std::function<void(WebViewTimings&)>& change) {
    // wm() copies timings_ only when it makes the manager, so a later change would never reach it.
    EXPECT_FALSE(manager_) << "the case's manager is made already";
    change(timings_);
}

WebViewManager& RemoteTest::wm() {
    if (manager_)
        return *manager_;
    WebViewManager::Options options;
    options.timings = timings_;
    // The lambda reads availability when it runs, not when it is made, so a case may set it after
    // wm(); left unset, the runtime's real check runs.
    options.availabilityCheck = [this]() -> QCoro::Task<bool> {
        if (!availability)
            co_return co_await webview_defaults::runtimeAvailable();
        co_return co_await availability();
    };
    // Likewise, without saveTarget the window's own save dialog is asked.
    options.saveTargetChooser = [this](QPointer<WebViewWindow> window,
                                       QString suggested) -> QCoro::Task<std::optional<QString>> {
        if (!saveTarget)
            co_return co_await webview_defaults::askTheWindow(window, suggested);
        co_return co_await saveTarget(suggested);
    };
    // ServiceHost owns the manager; manager_ only points into it.
    manager_ = &ServiceHost::current().put(std::make_unique<WebViewManager>(std::move(options)));
    return *manager_;
}

DeviceInfoM RemoteTest::device(const QString& mac) {
    DeviceInfoM d;
    d.id = QStringLiteral("20001");
    d.mac = mac;
    d.deviceName = QStringLiteral("Office KVM");
    d.displayStatus = QStringLiteral("001");
    return d;
}

// The flag is cleared before the coroutine starts and set once connectWireGuardAndRemoteControl
// finishes; the task is not kept, so cases poll sequenceDone.
void RemoteTest::startRemoteControl(const DeviceInfoM& d) {
    sequenceDone = false;
    [](RemoteTest* self, DeviceInfoM dev) -> QCoro::Task<> {
        co_await self->wm().connectWireGuardAndRemoteControl(dev);
        self->sequenceDone = true;
    }(this, d);
}

// Runs only the console step of the sequence, with no tunnel.
WebViewWindow* RemoteTest::openConsoleOnly() {
    [](WebViewManager* m) -> QCoro::Task<> {
        co_await m->connectSequence().gotoDesktopWebView();
    }(&wm());
    EXPECT_TRUE(waitUntil([this] { return bool(wm().webview()); }, 10000));
    WebViewWindow* window = wm().webview();
    // The connecting page is written once the start document is there.
    EXPECT_TRUE(waitUntil(
        [&] {
            return window &&
                   evalInPage(window, QStringLiteral("typeof window.setProgress")).toString() ==
                       QStringLiteral("function");
        },
        20000));
    return window;
}

QVariant RemoteTest::evalInPage(WebViewWindow* window, const QString& script, int timeoutMs) {
    if (!window)
        return {};
    // The answer may come after we gave up waiting.
    auto answer = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    // The callback holds its own share of answer, so a reply after the timeout writes there rather
    // than into a frame that is gone.
    window->evaluateForValue(script, [answer](const QJsonValue& v) {
        answer->second = v.toVariant();
        answer->first = true;
    });
    waitUntil([&] { return answer->first; }, timeoutMs);
    // After a timeout this is an invalid QVariant.
    return answer->second;
}

void RemoteTest::closeAsUser(WebViewWindow* window) {
    // The QPointer turns null if the window goes while waiting, and the assert then returns before
    // close is called.
    QPointer<WebViewWindow> w(window);
    ASSERT_TRUE(waitUntil([&] { return w && w->isVisible(); }, 30000));
    w->close();
}

void RemoteTest::postFromPage(WebViewWindow* window, const QString& messageJs) {
    evalInPage(window, QStringLiteral("window.chrome.webview.postMessage(") + messageJs +
                           QStringLiteral(")"));
}

QStringList RemoteTest::logLines() {
    QStringList lines;
    // Each entry is prepended, so the lines come out in the reverse order of memoryLog.
    for (const LogData& entry : LogData::memoryLog())
        lines.prepend(entry.log);
    return lines;
}

bool RemoteTest::logContains(const QString& text) {
    for (const QString& line : logLines())
        if (line.contains(text))
            return true;
    return false;
}

} // namespace remotetest
