// The account state holder against the cloud simulator: what signing in and out leaves on
// disk, the local sign-out that disconnects while the token is still valid, one sign-out
// for a token rejected by several requests at once, and the device cache of the previous
// account.
#include "core/storage/AppGlobalData.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "state/Providers.h"
#include "tests/state_cloud/StateCloudTestEnv.h"
#include "tests/support/TestSupport.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <chrono>

using namespace statetest;
using cloudtest::await;

namespace {

class CloudProviderTest : public StateCloudTest {};

} // namespace

TEST_F(CloudProviderTest, HoldersAreRegisteredInOrderAndTheHooksInstalled) {
    EXPECT_EQ(Providers::registrationOrder(), (QStringList{"AppSettingProvider", "NetworkProvider",
                                                           "LogProvider", "CloudProvider"}));
    EXPECT_TRUE(static_cast<bool>(KvmInterceptorHooks::current().logOutHook));
    ASSERT_TRUE(static_cast<bool>(signOutLocally));

    // The exit path's sign-out is the holder's local one.
    const QString token = signInAndLogIn();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(await(signOutLocally()), std::nullopt);
    EXPECT_FALSE(dataFileExists(StorageTool::kCloudToken));
    EXPECT_TRUE(dataFileExists(StorageTool::kCloudUsername));
}

TEST_F(CloudProviderTest, SignInAndOutLeaveTheRightFilesOnDisk) {
    for (const bool remember : {false, true}) {
        SCOPED_TRACE(remember ? "remember password" : "do not remember password");
        windowEvents.clear();
        int notifications = 0;
        auto connection =
            QObject::connect(&cloud(), &CloudProvider::changed, [&] { ++notifications; });

        const QString token = signInAndLogIn("demo", "Demo1234!", remember);
        ASSERT_FALSE(token.isEmpty());
        EXPECT_TRUE(cloud().isLogin());
        // setIsRememberPwd, setIsLogin, logIn.
        EXPECT_EQ(notifications, 3);
        EXPECT_EQ(windowEvents,
                  (QStringList{"route:true", "opacity:0", "switch:true", "opacity:1"}));

        // Secrets are stored protected, never as they are.
        ASSERT_TRUE(dataFileExists(StorageTool::kCloudToken));
        EXPECT_FALSE(dataFileText(StorageTool::kCloudToken).contains(token));
        EXPECT_EQ(StorageTool::cloudToken(), token);
        EXPECT_EQ(AppGlobalData::cloudToken(), token);
        EXPECT_EQ(StorageTool::cloudUsername(), "demo");
        EXPECT_EQ(dataFileExists(StorageTool::kCloudPwd), remember);
        if (remember) {
            EXPECT_FALSE(dataFileText(StorageTool::kCloudPwd).contains("Demo1234!"));
            EXPECT_EQ(StorageTool::cloudPwd(), "Demo1234!");
        }
        // The next start opens signed in only with a remembered password.
        AppGlobalData::init();
        EXPECT_TRUE(AppGlobalData::cloudToken().has_value());
        EXPECT_EQ(AppGlobalData::cloudPwd().has_value(), remember);

        // Log Out from the menu: the cloud's logout once, with the token.
        windowEvents.clear();
        notifications = 0;
        const int logoutsBefore = count(kLogout);
        await(cloud().logOut(true));
        QObject::disconnect(connection);
        EXPECT_EQ(count(kLogout), logoutsBefore + 1);
        EXPECT_EQ(lastRequest(kLogout).value("headers").toObject().value("token").toString(),
                  token);
        EXPECT_FALSE(cloud().isLogin());
        EXPECT_EQ(notifications, 2);
        EXPECT_EQ(windowEvents,
                  (QStringList{"route:false", "opacity:0", "switch:false", "opacity:1"}));
        EXPECT_FALSE(dataFileExists(StorageTool::kCloudToken));
        EXPECT_FALSE(AppGlobalData::cloudToken().has_value());
        EXPECT_TRUE(dataFileExists(StorageTool::kCloudUsername));
        EXPECT_EQ(dataFileExists(StorageTool::kCloudPwd), remember);
        AppGlobalData::init();
        EXPECT_FALSE(AppGlobalData::cloudToken().has_value());

        // A sign-out not asked for by the user sends no logout.
        ASSERT_FALSE(signInAndLogIn("demo", "Demo1234!", remember).isEmpty());
        const int logouts = count(kLogout);
        await(cloud().logOut());
        EXPECT_EQ(count(kLogout), logouts);
        EXPECT_FALSE(dataFileExists(StorageTool::kCloudToken));
    }
    // A later sign-in without remembering removes the password remembered before.
    ASSERT_TRUE(dataFileExists(StorageTool::kCloudPwd));
    ASSERT_FALSE(signInAndLogIn("demo", "Demo1234!", false).isEmpty());
    EXPECT_FALSE(dataFileExists(StorageTool::kCloudPwd));
}

TEST_F(CloudProviderTest, CleanUpDisconnectsWithTheTokenThenRemovesIt) {
    const QString token = signInAndLogIn();
    ASSERT_FALSE(token.isEmpty());
    cloud().getUserInfo();
    ASSERT_TRUE(testsupport::waitUntil([&] { return cloud().userInfo().has_value(); }));
    EXPECT_TRUE(SpUtil::getInstance().getString(StorageTool::kUserInfo).has_value());
    ASSERT_TRUE(StorageTool::saveDeviceToken(QStringLiteral("device-token-1")));
    await(net().getDeviceList());
    ASSERT_TRUE(StorageTool::localDeviceList().has_value());

    // An open console, as the connect sequence leaves it.
    await(net().connectNetwork("20001"));
    ASSERT_TRUE(net().netConfigM().has_value());
    net().setCurrentDeviceInfo(net().deviceList()->first());
    net().setNetworkId(net().netConfigM()->networkId);
    ASSERT_EQ(sim.networks().size(), 1);

    // The console's teardown ends with the cloud's disconnect.
    std::optional<QString> tokenWhileClosing;
    int closes = 0;
    CloudProviderHooks hooks = CloudProviderHooks::current();
    hooks.closeConsoleHook = [&]() -> QCoro::Task<> {
        ++closes;
        tokenWhileClosing = AppGlobalData::cloudToken();
        co_await net().disconnectNetwork();
    };
    CloudProviderHooks::install(std::move(hooks));
    int notifications = 0;
    QObject::connect(&cloud(), &CloudProvider::changed, [&] { ++notifications; });
    windowEvents.clear();

    EXPECT_EQ(await(cloud().cleanUp()), std::nullopt);

    EXPECT_EQ(closes, 1);
    EXPECT_EQ(tokenWhileClosing, token);
    const QJsonObject disconnect = lastRequest(kDisconnect);
    EXPECT_EQ(disconnect.value("headers").toObject().value("token").toString(), token);
    EXPECT_EQ(disconnect.value("code").toInt(-1), 0);
    EXPECT_EQ(disconnect.value("body").toString(),
              QStringLiteral(R"({"deviceId":"20001","networkId":"%1"})").arg(*net().networkId()));
    // The cloud accepted it: the network is gone there.
    EXPECT_TRUE(sim.networks().isEmpty());

    // Then the traces of the sign-in went; the password and the user name stay.
    EXPECT_FALSE(dataFileExists(StorageTool::kCloudToken));
    EXPECT_FALSE(AppGlobalData::cloudToken().has_value());
    EXPECT_FALSE(SpUtil::getInstance().getString(StorageTool::kUserInfo).has_value());
    EXPECT_FALSE(SpUtil::getInstance().getString(StorageTool::kDeviceToken).has_value());
    EXPECT_FALSE(cloud().userInfo().has_value());
    EXPECT_EQ(StorageTool::cloudPwd(), "Demo1234!");
    EXPECT_EQ(StorageTool::cloudUsername(), "demo");
    EXPECT_FALSE(StorageTool::localDeviceList().has_value());
    EXPECT_FALSE(net().deviceList().has_value());
    // The holder and the window stay as they were, without a notification.
    EXPECT_TRUE(cloud().isLogin());
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(windowEvents.isEmpty());
}

TEST_F(CloudProviderTest, CleanUpGoesOnWhenTheConsoleTeardownFails) {
    ASSERT_FALSE(signInAndLogIn().isEmpty());
    CloudProviderHooks hooks = CloudProviderHooks::current();
    hooks.closeConsoleHook = []() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        throw std::runtime_error("window gone");
    };
    CloudProviderHooks::install(std::move(hooks));
    EXPECT_EQ(await(cloud().cleanUp()), std::nullopt);
    EXPECT_FALSE(dataFileExists(StorageTool::kCloudToken));
    EXPECT_TRUE(logFileText().contains("closing the console failed: window gone"));
}

TEST_F(CloudProviderTest, TokenRejectedByThreeRequestsSignsOutOnce) {
    const QString token = signInAndLogIn();
    ASSERT_FALSE(token.isEmpty());
    int closes = 0;
    CloudProviderHooks hooks = CloudProviderHooks::current();
    hooks.closeConsoleHook = [&]() -> QCoro::Task<> {
        ++closes;
        co_await net().disconnectNetwork();
    };
    CloudProviderHooks::install(std::move(hooks));
    // The teardown's disconnect is slow, so every rejection arrives during the sign-out.
    control->fault({{"path", kDisconnect}, {"delayMs", 400}});
    control->post("/__sim/reject-token", {{"code", -1002}});
    windowEvents.clear();
    notice.clear();

    auto list = net().getDeviceList();
    auto nodes = net().getServerNodeList();
    auto detail = net().getDeviceDetail("20001");
    await(std::move(list));
    await(std::move(nodes));
    await(std::move(detail));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !cloud().isSigningOut(); }, 5000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return windowEvents.size() == 4; }, 5000));
    // Only a rejected reply starts a sign-out: every request the client sent has come back.
    ASSERT_TRUE(testsupport::waitUntil([] { return ended() == sent(); }));

    // Every failed request asked; one sign-out ran.
    EXPECT_GE(logOutHookCalls, 3);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(count(kDisconnect), 1);
    EXPECT_EQ(windowEvents, (QStringList{"route:false", "opacity:0", "switch:false", "opacity:1"}));
    // Not asked for by the user: no cloud logout.
    EXPECT_EQ(count(kLogout), 0);
    EXPECT_FALSE(cloud().isLogin());
    EXPECT_FALSE(dataFileExists(StorageTool::kCloudToken));
    EXPECT_FALSE(AppGlobalData::cloudToken().has_value());
}

TEST_F(CloudProviderTest, TheNextAccountNeverSeesTheLastOnesDevices) {
    ASSERT_FALSE(signInAndLogIn().isEmpty());
    await(net().getDeviceList());
    ASSERT_EQ(net().deviceList()->size(), 3);
    // A cache of another channel too.
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(2));
    ASSERT_TRUE(StorageTool::saveDeviceList(*net().deviceList()));
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(4));

    // A list request still under way when the sign-out happens.
    control->fault({{"path", kList}, {"delayMs", 300}, {"count", 1}});
    auto late = net().getDeviceList();
    await(cloud().logOut());
    EXPECT_FALSE(net().deviceList().has_value());
    await(std::move(late));
    EXPECT_FALSE(net().deviceList().has_value());
    EXPECT_FALSE(StorageTool::localDeviceList().has_value());
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(2));
    EXPECT_FALSE(StorageTool::localDeviceList().has_value());
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(4));

    // The next account starts from nothing and sees only its own.
    ASSERT_FALSE(signInAndLogIn("otheruser", "Other1234!x").isEmpty());
    auto next = net().getDeviceList();
    EXPECT_FALSE(net().deviceList().has_value());
    await(std::move(next));
    ASSERT_TRUE(net().deviceList().has_value());
    ASSERT_EQ(net().deviceList()->size(), 1);
    EXPECT_EQ(net().deviceList()->first().id, "20005");
}

TEST_F(CloudProviderTest, UserRecordIsPublishedStoredAndReadAtCreation) {
    ASSERT_FALSE(signInAndLogIn().isEmpty());
    int notifications = 0;
    QObject::connect(&cloud(), &CloudProvider::changed, [&] { ++notifications; });
    cloud().getUserInfo();
    EXPECT_FALSE(cloud().userInfo().has_value()); // returns at once
    ASSERT_TRUE(testsupport::waitUntil([&] { return notifications == 1; }));
    ASSERT_TRUE(cloud().userInfo().has_value());
    EXPECT_EQ(cloud().userInfo()->username, "demo");
    EXPECT_EQ(StorageTool::getUserInfo(), cloud().userInfo());

    // A failed request leaves the record and notifies nothing.
    control->fault({{"path", "/cloud-basic/cloud/v2/user"}, {"status", 500}, {"count", 1}});
    cloud().getUserInfo();
    ASSERT_TRUE(testsupport::waitUntil([&] { return count("/cloud-basic/cloud/v2/user") == 2; }));
    // The holder takes the failure in the turn the client logs it.
    ASSERT_TRUE(testsupport::waitUntil([] { return ended("/cloud-basic/cloud/v2/user") == 2; }));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(cloud().userInfo()->username, "demo");

    // A reply that arrives after the sign-out is dropped.
    control->fault({{"path", "/cloud-basic/cloud/v2/user"}, {"delayMs", 300}, {"count", 1}});
    cloud().getUserInfo();
    await(cloud().cleanUp());
    ASSERT_TRUE(testsupport::waitUntil([&] { return count("/cloud-basic/cloud/v2/user") == 3; }));
    ASSERT_TRUE(testsupport::waitUntil([] { return ended("/cloud-basic/cloud/v2/user") == 3; }));
    EXPECT_FALSE(cloud().userInfo().has_value());
    EXPECT_FALSE(StorageTool::getUserInfo().has_value());

    // A holder made while a token is cached reads the stored record; without one, nothing.
    UserInfoM stored;
    stored.username = QStringLiteral("stored");
    ASSERT_TRUE(StorageTool::saveUserInfo(&stored));
    AppGlobalData::cloudToken() = QStringLiteral("cached-token");
    {
        CloudProvider made;
        EXPECT_TRUE(made.isLogin());
        EXPECT_FALSE(made.isRememberPwd());
        ASSERT_TRUE(made.userInfo().has_value());
        EXPECT_EQ(made.userInfo()->username, "stored");
    }
    AppGlobalData::cloudToken().reset();
    {
        CloudProvider made;
        EXPECT_FALSE(made.isLogin());
        EXPECT_FALSE(made.userInfo().has_value());
    }
}

TEST_F(CloudProviderTest, WindowIsHiddenAroundTheGeometrySwitch) {
    Providers::makeWith<CloudProvider>(CloudProviderTimings{.fadeOutMs = 80, .fadeInDelayMs = 40});
    QElapsedTimer clock;
    clock.start();
    qint64 hidden = -1, switchStart = -1, switchEnd = -1, shown = -1;
    CloudProviderHooks hooks = CloudProviderHooks::current();
    hooks.windowOpacityHook = [&](double opacity) {
        (opacity == 0.0 ? hidden : shown) = clock.elapsed();
    };
    hooks.windowSwitchHook = [&](bool) -> QCoro::Task<> {
        switchStart = clock.elapsed();
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        switchEnd = clock.elapsed();
    };
    CloudProviderHooks::install(std::move(hooks));
    int notifications = 0;
    QObject::connect(&cloud(), &CloudProvider::changed, [&] {
        ++notifications;
        EXPECT_GE(shown, 0); // notified only once the window is back
    });

    await(cloud().setIsLogin(true));
    EXPECT_TRUE(cloud().isLogin());
    EXPECT_EQ(notifications, 1);
    ASSERT_GE(hidden, 0);
    EXPECT_GE(switchStart - hidden, 75);
    EXPECT_GE(shown - switchEnd, 35);
}

// A holder that goes while its fade waits ends the fade at once: no wait outlives it.
TEST_F(CloudProviderTest, TheHoldersEndEndsItsFade) {
    auto holder = std::make_unique<CloudProvider>(
        CloudProviderTimings{.fadeOutMs = 60000, .fadeInDelayMs = 10});
    QCoro::Task<> fading = holder->setIsLogin(true);
    EXPECT_FALSE(fading.isReady());
    holder.reset();
    EXPECT_TRUE(testsupport::waitUntil([&] { return fading.isReady(); }, 5000));
    EXPECT_FALSE(windowEvents.contains(QStringLiteral("switch:true")));
}
