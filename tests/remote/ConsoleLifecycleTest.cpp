// One console connection, one lifecycle: with the program's own timings, a
// Remote Control right after a close, a reset that meets a close, and what is
// left running after each.
#include "tests/remote/RemoteTestEnv.h"
#include "tests/support/TestSupport.h"
#include "tunnel/GrpcServer.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/WireGuardUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QVariantMap>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using namespace remotetest;
using testsupport::waitUntil;

namespace {

const QString kConsoleUrl =
    QStringLiteral("https://127.0.0.1/#/?id=") + kDeviceToken + QStringLiteral("&viewType=0");

class ConsoleLifecycle : public RemoteTest {
protected:
    void SetUp() override {
        RemoteTest::SetUp();
        if (HasFatalFailure())
            return;
        useTimings([](WebViewTimings& t) { t = WebViewTimings{}; });
        WireGuardUtil::instance().setByeWaitMs(WireGuardUtil::kByeWaitMs);
    }

    // One Remote Control; the flag tells when this one's sequence ended.
    std::shared_ptr<bool> remoteControl() {
        auto done = std::make_shared<bool>(false);
        [](WebViewManager* manager, DeviceInfoM dev, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await manager->connectWireGuardAndRemoteControl(dev);
            *flag = true;
        }(&wm(), device(), done);
        return done;
    }

    static bool tunnelUp() {
        WireGuardUtil& util = WireGuardUtil::instance();
        const auto server = grpc_server::currentServer();
        return util.wireGuard().isRunning() && server && server->isServing() &&
               util.p2pWorker().isRunning();
    }
    static bool anythingUp() {
        WireGuardUtil& util = WireGuardUtil::instance();
        return util.wireGuard().isRunning() || grpc_server::currentServer() ||
               util.p2pWorker().isRunning() || util.byeWorker().isRunning();
    }

    // A console that ran to its page: the only window, its page moved on to
    // the console address, and the connection behind it up.
    void expectOneLiveConsole(const std::shared_ptr<bool>& done) {
        ASSERT_TRUE(waitUntil([&] { return *done; }, 60000));
        QPointer<WebViewWindow> window = wm().webview();
        ASSERT_TRUE(window);
        EXPECT_TRUE(
            waitUntil([&] { return window && QUrl(window->url()) == QUrl(kConsoleUrl); }, 20000))
            << (window ? window->url().toStdString() : "gone");
        EXPECT_EQ(WebViewWindow::openWindows().size(), 1);
        EXPECT_TRUE(waitUntil([] { return tunnelUp(); }, 10000));
    }

    // Closes the console and checks that nothing of it is left: tunnel, gRPC
    // service and workers down, and each network handed out given back once.
    void closeAndExpectAllGone() {
        QPointer<WebViewWindow> window = wm().webview();
        ASSERT_TRUE(window);
        closeAsUser(window);
        expectAllGone(window);
    }
    void expectAllGone(const QPointer<WebViewWindow>& window) {
        ASSERT_TRUE(waitUntil([&] { return !window && !wm().webview(); }, 10000));
        ASSERT_TRUE(waitUntil([&] { return count(kDisconnect) == count(kConnect); }, 20000));
        EXPECT_TRUE(waitUntil([] { return !anythingUp(); }, 10000));
        EXPECT_TRUE(WebViewWindow::openWindows().isEmpty());
        QSet<QString> released;
        for (const QString& body : bodies(kDisconnect))
            released
                << QJsonDocument::fromJson(body.toUtf8()).object().value("networkId").toString();
        EXPECT_EQ(released.size(), count(kDisconnect));
        EXPECT_FALSE(released.contains(QString()));
        EXPECT_TRUE(sim.networks().isEmpty());
    }
};

class CloseThenRemoteControl : public ConsoleLifecycle,
                               public ::testing::WithParamInterface<int> {};

TEST_P(CloseThenRemoteControl, TheNewConsoleRunsAndTheOldOneIsGoneOnce) {
    // The first attempt waits for its handshake, on the connecting page, until
    // the user cancels it.
    worker().handshake = false;
    useTimings([](WebViewTimings& t) { t.attemptTimeoutMs = 120000; });
    const auto first = remoteControl();
    ASSERT_TRUE(waitUntil([&] { return bool(wm().webview()); }, 20000));
    QPointer<WebViewWindow> window = wm().webview();
    // Cancel on the connecting page once the attempt has its tunnel.
    ASSERT_TRUE(waitUntil([&] { return count(kConnect) == 1 && tunnelUp(); }, 30000));
    evalInPage(window, QStringLiteral("window.onCancelBtnClick()"));
    ASSERT_TRUE(waitUntil([&] { return !window; }, 10000));
    worker().handshake = true;

    waitUntil([] { return false; }, GetParam()); // the user's pause
    const auto second = remoteControl();
    expectOneLiveConsole(second);
    EXPECT_TRUE(*first);
    EXPECT_EQ(count(kConnect), 2);
    EXPECT_EQ(count(kDisconnect), 1);
    closeAndExpectAllGone();
}

// The console process ends (crashed, killed): as if the window were closed.
TEST_F(ConsoleLifecycle, TheConsoleProcessEndingTearsTheConsoleDownWithTheBye) {
    expectOneLiveConsole(remoteControl());
    QPointer<WebViewWindow> window = wm().webview();
    const qint64 pid = window->processId();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    expectAllGone(window);
    EXPECT_TRUE(waitUntil([&] { return byeDatagrams() >= 1; }, 15000));
    // Nothing of the old process is left, and a new console starts a new one.
    EXPECT_NE(::kill(pid_t(pid), 0), 0);
    expectOneLiveConsole(remoteControl());
    EXPECT_NE(wm().webview()->processId(), pid);
    closeAndExpectAllGone();
}

INSTANTIATE_TEST_SUITE_P(AfterMs, CloseThenRemoteControl, ::testing::Values(0, 200, 1000, 2000));

TEST_F(ConsoleLifecycle, AResetEndsWhenTheConsoleCloses) {
    expectOneLiveConsole(remoteControl());
    // The worker reports that the tunnel service stopped confirming its pushes.
    WireGuardUtil::instance().dispatchWorkerMessage(
        QVariantMap{{"tag", "onRPCException"}, {"data", 1}});
    ASSERT_TRUE(waitUntil([] { return WireGuardUtil::instance().byeWorker().isRunning(); }, 5000));
    closeAndExpectAllGone();
    // No restart follows the teardown.
    EXPECT_FALSE(waitUntil([] { return anythingUp(); }, 3000));
    EXPECT_EQ(worker().watching, 1);
}

TEST_F(ConsoleLifecycle, ARemoteControlWhileAConsoleIsOpenReplacesIt) {
    expectOneLiveConsole(remoteControl());
    QPointer<WebViewWindow> old = wm().webview();
    const auto next = remoteControl();
    expectOneLiveConsole(next);
    EXPECT_FALSE(old);
    EXPECT_GE(byeDatagrams(), 1);
    EXPECT_EQ(count(kDisconnect), 1);
    closeAndExpectAllGone();
}

} // namespace
