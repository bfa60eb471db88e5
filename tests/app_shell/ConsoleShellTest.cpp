// The console as the signed-in shell reaches it: Remote Control on a device
// card opens the console window, and signing out closes it and gives the
// network back to the cloud.
#include "app/AppTabPage.h"
#include "base/ServiceHost.h"
#include "core/Paths.h"
#include "device/DeviceCard.h"
#include "device/HomePage.h"
#include "remote/WebViewManager.h"
#include "remote/WebViewWindow.h"
#include "state/CloudProvider.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "tunnel/WireGuardUtil.h"

#include <QCoro/QCoroTask>

using namespace shelltest;
using testsupport::waitUntil;

namespace {

class ConsoleShellTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // No tunnel here: its start fails at once and every attempt is short.
        WireGuardUtil::instance().wireGuard().setServiceSocket(testsupport::scratchRoot() +
                                                               "/no-tunnel-service");
        WebViewManager::Options options;
        options.timings.attemptTimeoutMs = 200;
        options.timings.retryWindowMs = 60000;
        options.timings.progressFirstMs = 10;
        options.timings.progressSecondMs = 10;
        options.timings.progressStepMs = 10;
        options.timings.windowOpenDelayMs = 10;
        ServiceHost::current().make<WebViewManager>(options);
    }
};

} // namespace

TEST_F(ConsoleShellTest, RemoteControlOpensTheConsoleAndSignOutClosesIt) {
    storeSignIn();
    startApp();
    HomePage* home = nullptr;
    DeviceCard* card = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            home = visible<HomePage>(window());
            if (!home)
                return false;
            for (DeviceCard* c : home->cards())
                if (c->device().id == QStringLiteral("20001"))
                    card = c;
            return card != nullptr;
        },
        10000));

    // The sign-out below comes while the cloud is still handing out the network.
    delayReplies("/sdwan/m-kvm/network/connect", 8000);
    home->remoteControlClicked(card->device());
    WebViewWindow* console = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto open = WebViewWindow::openWindows();
            console = open.isEmpty() ? nullptr : open.first().data();
            return console && console->isVisible();
        },
        15000));
    EXPECT_EQ(console->windowTitle(), QStringLiteral("Tessaro"));
    EXPECT_EQ(console->size(), QSize(1280, 720));
    EXPECT_TRUE(WebViewManager::instance().webview());
    // The sequence asked the cloud for a network for the device.
    ASSERT_TRUE(waitUntil([&] { return countOf("/sdwan/m-kvm/network/connect") == 1; }, 10000));
    ASSERT_FALSE(answered("/sdwan/m-kvm/network/connect"));

    QCoro::waitFor(CloudProvider::provider().logOut(true));
    EXPECT_TRUE(waitUntil([] { return WebViewWindow::openWindows().isEmpty(); }, 5000));
    EXPECT_FALSE(WebViewManager::instance().webview());
    // The network handed out during the teardown is released, while the token
    // was still good: before the cloud logout.
    const QJsonArray disconnects = requests("/sdwan/m-kvm/network/disconnect");
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_EQ(disconnects.first().toObject().value("code").toInt(-1), 0);
    EXPECT_LT(disconnects.first().toObject().value("seq").toInt(),
              requests("/cloud-api/cloud/user/logout").first().toObject().value("seq").toInt());
    EXPECT_TRUE(sim.networks().isEmpty());

    EXPECT_FALSE(CloudProvider::provider().isLogin());
}
