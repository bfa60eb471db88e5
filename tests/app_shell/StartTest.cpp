// What a start shows: the start page with the sign-in panel when nothing is
// stored, the tab page at once (and the three start-up requests, not awaited)
// with a remembered sign-in.
#include "account/AppCheckbox.h"
#include "account/LoginPage.h"
#include "app/AppMain.h"
#include "app/AppTabPage.h"
#include "app/AppWindow.h"
#include "app/CustomWindowCaption.h"
#include "app/DeskTabPage.h"
#include "app/NavContainer.h"
#include "app/ShellHooks.h"
#include "app/SplashPage.h"
#include "app/StartPage.h"
#include "base/ServiceHost.h"
#include "core/PathsOptions.h"
#include "core/config/ChannelType.h"
#include "core/event/KvmEvent.h"
#include "core/log/LogData.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/StorageTool.h"
#include "desktop/WindowUtil.h"
#include "device/HomePage.h"
#include "settings/AppVersion.h"
#include "settings/LogPage.h"
#include "state/CloudProvider.h"
#include "state/NetworkProvider.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/form/AppTextField.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIButton.h"

#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <memory>
#include <optional>

using namespace shelltest;

namespace {
const QString kServerNodes = QStringLiteral("/sdwan/m-kvm/serverNode");
const QString kDeviceList = QStringLiteral("/sdwan/m-kvm/list");
const QString kUserInfo = QStringLiteral("/cloud-basic/cloud/v2/user");

class StartTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The cloud client's own request log: a request is in it once sent.
        LogData::setMemoryLogEnabled(true);
        LogData::clearMemoryLog();
    }
    void TearDown() override {
        LogData::clearMemoryLog();
        LogData::setMemoryLogEnabled(false);
        ShellTest::TearDown();
    }
    static int requestsSent(const QString& path = QString()) {
        int n = 0;
        for (const LogData& entry : LogData::memoryLog())
            n +=
                entry.log.startsWith(QStringLiteral("*** Request ***")) && entry.log.contains(path);
        return n;
    }
};
} // namespace

TEST_F(StartTest, NothingStoredShowsTheStartPageAboveTheSplash) {
    // The start's work waits until the window is up (its first frame, or a
    // moment later for a window that draws none).
    auto onScreen = [this] { return app && window()->isVisible(); };
    std::optional<bool> tunnelStarted;
    std::optional<bool> updateChecked;
    ShellHooks hooks = ShellHooks::current();
    hooks.initTunnel = [&]() -> QCoro::Task<> {
        tunnelStarted = onScreen();
        co_return;
    };
    hooks.checkVersion = [&]() -> QCoro::Task<> {
        updateChecked = onScreen();
        co_return;
    };
    ShellHooks::install(std::move(hooks));
    startApp();
    StartPage* page = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (page = visible<StartPage>(window())); }));
    EXPECT_EQ(tunnelStarted, std::optional<bool>(true));
    EXPECT_EQ(updateChecked, std::optional<bool>(true));
    EXPECT_EQ(routes(), (QStringList{App::kSplashRouteName, StartPage::kRouteName}));
    EXPECT_EQ(window()->size(), QSize(400, 600));
    EXPECT_FALSE(WindowUtil::instance().isResizable());

    // The sign-in panel spans the window under the 30-pixel caption.
    NavContainer* panel = page->signInPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(panel->width(), 400);
    EXPECT_EQ(panel->mapTo(window(), QPoint(0, 0)).y(), 30);
    EXPECT_EQ(panel->navigator()->routes().size(), 1);
    EXPECT_TRUE(panel->navigator()->topRoute()->page()->isVisible());

    auto* caption = page->findChild<CustomWindowCaption*>();
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->height(), 30);
    EXPECT_FALSE(caption->findChild<QWidget*>(CustomWindowCaption::kMaximizeName)->isVisible());
    EXPECT_FALSE(caption->findChild<QWidget*>(CustomWindowCaption::kRestoreName)->isVisible());
    EXPECT_TRUE(caption->findChild<QWidget*>(CustomWindowCaption::kCloseName)->isVisible());
    // Not resizable: a double click does not maximize.
    doubleClick(caption); // a maximize would have been asked for by now
    EXPECT_FALSE(window()->isMaximized());
    EXPECT_EQ(window()->size(), QSize(400, 600));

    // No cloud traffic for a signed-out start: the client sent nothing.
    EXPECT_EQ(requestsSent(), 0);
    EXPECT_EQ(countOf(QString()), 0);
}

TEST_F(StartTest, AFreshStoreAsksForTheReleaseChinaVersionFile) {
    // The update check of the splash page against the simulator as static host.
    ShellHooks hooks = ShellHooks::current();
    hooks.checkVersion = [host = sim.baseUrl()] {
        return AppVersion::checkVersion({.versionHost = host});
    };
    ShellHooks::install(std::move(hooks));
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(std::nullopt)); // as on a fresh install
    startApp();
    const QString release = QStringLiteral("/app/kvm/app_version_cn.json");
    ASSERT_TRUE(testsupport::waitUntil([&] { return answered(release); }));
    EXPECT_EQ(countOf(QString()), 1);
    EXPECT_EQ(currentChannelType(), ChannelType::cnrelease);
}

TEST_F(StartTest, RouteIsChosenOnlyOnceTheTunnelComponentHasStarted) {
    bool release = false;
    int turns = 0;
    ShellHooks hooks = ShellHooks::current();
    hooks.initTunnel = [&]() -> QCoro::Task<> {
        while (!release) {
            ++turns;
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        }
    };
    ShellHooks::install(std::move(hooks));
    startApp();
    // The start is held in the tunnel step for a while: no route yet.
    ASSERT_TRUE(testsupport::waitUntil([&] { return turns >= 10; }));
    EXPECT_EQ(routes(), QStringList{App::kSplashRouteName});
    EXPECT_TRUE(visible<SplashPage>(window()));
    release = true;
    EXPECT_TRUE(testsupport::waitUntil([&] { return visible<StartPage>(window()) != nullptr; }));
}

TEST_F(StartTest, MovingOntoTheCaptionTakesTheFieldsFocus) {
    startApp();
    StartPage* page = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (page = visible<StartPage>(window())); }));
    QLineEdit* field = visible<QLineEdit>(page);
    ASSERT_TRUE(field);
    QTest::mouseMove(window()->windowHandle(), QPoint(200, 300));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    auto* caption = page->findChild<CustomWindowCaption*>();
    QTest::mouseMove(window()->windowHandle(), caption->mapTo(window(), QPoint(100, 15)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(StartTest, TabReachesTheSignUpLinkAndTheCaptionButtonsWhichEnterPressesOnce) {
    int registers = 0;
    LoginPageHooks hooks = LoginPageHooks::current();
    hooks.registerHandler = [&](QWidget*, LoginPage::RegisteredAction) { ++registers; };
    LoginPageHooks::install(std::move(hooks));
    startApp();
    StartPage* page = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (page = visible<StartPage>(window())); }));
    auto* login = page->findChild<LoginPage*>();
    auto* caption = page->findChild<CustomWindowCaption*>();
    ASSERT_TRUE(login && caption);
    // The tip's link: a Tab stop of its own inside the tip.
    QWidget* signUp = login->signUpTip()->findChild<QWidget*>(QStringLiteral("UIRichTipLink"));
    QWidget* forget = login->findChild<QWidget*>(QStringLiteral("LoginForgetPassword"));
    QWidget* minimize = caption->findChild<QWidget*>(CustomWindowCaption::kMinimizeName);
    QWidget* close = caption->findChild<QWidget*>(CustomWindowCaption::kCloseName);
    ASSERT_TRUE(signUp && forget && minimize && close);

    // The sign-in page's links read as links; the caption's glyphs by name.
    const auto reads = [](QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a ? std::pair(a->role(), a->text(QAccessible::Name))
                 : std::pair(QAccessible::NoRole, QString());
    };
    EXPECT_EQ(reads(signUp), std::pair(QAccessible::Link, QStringLiteral("or Sign Up")));
    EXPECT_EQ(reads(forget), std::pair(QAccessible::Link, QStringLiteral("Forgot Password?")));
    EXPECT_EQ(reads(minimize), std::pair(QAccessible::Button, QStringLiteral("Minimize")));
    EXPECT_EQ(reads(close), std::pair(QAccessible::Button, QStringLiteral("Close")));

    const auto tabTo = [&](QWidget* target) {
        for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(window()->windowHandle(), Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };
    login->loginButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabTo(signUp));
    QTest::keyClick(window()->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(registers, 1);
    EXPECT_EQ(countOf(QString()), 0); // Enter on the link is not a sign-in

    const QPoint edge(1, close->height() / 2);
    const QColor before = close->grab().toImage().pixelColor(edge);
    ASSERT_TRUE(tabTo(minimize));
    ASSERT_TRUE(tabTo(close));
    const QColor ring = close->grab().toImage().pixelColor(edge);
    EXPECT_LT(std::abs(ring.hue() - UIColor::primary().hue()), 12) << ring.name().toStdString();
    EXPECT_NE(ring, before);
    QTest::keyClick(window()->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::waitUntil([&] { return app->isQuitDialogShowing(); }));
    auto* cancel = window()->findChild<UIButton*>(QStringLiteral("UIAlertCancel"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return cancel && cancel->isVisible(); }));
    int panels = 0;
    for (auto* p : window()->findChildren<UIAlertPanel*>())
        panels += p->isVisible() ? 1 : 0;
    EXPECT_EQ(panels, 1);
    cancel->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !app->isQuitDialogShowing(); }));

    minimize->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window()->windowHandle(), Qt::Key_Enter);
    EXPECT_TRUE(window()->isMinimized());
    window()->showNormal();
}

TEST_F(StartTest, RememberedSignInGoesStraightToTheTabPageWithoutWaiting) {
    storeSignIn();
    const int before = countOf(QString());
    // Slow replies: the tab page must not wait for them.
    delayReplies(kServerNodes, 1500);
    delayReplies(kDeviceList, 1500);
    delayReplies(kUserInfo, 1500);

    startApp();
    AppTabPage* tab = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (tab = visible<AppTabPage>(window())); }));
    EXPECT_EQ(routes(), QStringList{QStringLiteral("HomeTab")});
    EXPECT_TRUE(testsupport::waitUntil([&] { return !window()->findChild<SplashPage*>(); }));
    EXPECT_EQ(window()->size(), QSize(800, 600));
    EXPECT_EQ(window()->maximumSize(), QSize(3000, 3000));
    EXPECT_TRUE(WindowUtil::instance().isResizable());

    ASSERT_TRUE(testsupport::waitUntil([&] {
        return countOf(kServerNodes) >= 1 && countOf(kDeviceList) >= 1 && countOf(kUserInfo) >= 1;
    }));
    // All three went out, and the page is up while none has been answered.
    EXPECT_FALSE(answered(kServerNodes));
    EXPECT_FALSE(answered(kDeviceList));
    EXPECT_FALSE(answered(kUserInfo));
    EXPECT_FALSE(UIToast::isLoadingShown());
    EXPECT_GT(countOf(QString()), before);

    // Their results arrive through the holders.
    ASSERT_TRUE(testsupport::waitUntil(
        [] { return CloudProvider::provider().userInfo().has_value(); }, 5000));
    EXPECT_EQ(CloudProvider::provider().userInfo()->username, QStringLiteral("demo"));
    EXPECT_TRUE(testsupport::waitUntil(
        [] { return NetworkProvider::provider().serverNodeList().has_value(); }, 5000));
    EXPECT_TRUE(testsupport::waitUntil(
        [] { return NetworkProvider::provider().deviceList().has_value(); }, 5000));
    DeskTabPage* desk = tab->desk();
    EXPECT_TRUE(testsupport::waitUntil([&] { return desk->accountTitle() == "demo"; }));
    EXPECT_EQ(desk->accountLetter(), QStringLiteral("D"));
    EXPECT_EQ(desk->accountDetail(), QStringLiteral("demo@tessaro.local"));
}

TEST_F(StartTest, TokenWithoutRememberedPasswordOpensSignedOut) {
    storeSignIn();
    ASSERT_TRUE(StorageTool::saveCloudPwd(std::nullopt));
    AppGlobalData::cloudPwd().reset();
    startApp();
    ASSERT_TRUE(testsupport::waitUntil([&] { return visible<StartPage>(window()) != nullptr; }));
    EXPECT_EQ(window()->size(), QSize(400, 600));
    EXPECT_EQ(requestsSent(kDeviceList), 0);
    EXPECT_EQ(countOf(kDeviceList), 0);
}

// The first road: a new start, sign in with the cloud's account on the start
// page, and the window switches to the tab page with the account's devices.
TEST_F(StartTest, SigningInOnTheStartPageOpensTheTabPageWithTheDevices) {
    startApp();
    LoginPage* login = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (login = visible<LoginPage>(window())); }));
    EXPECT_EQ(window()->size(), QSize(400, 600));

    for (const auto& [field, text] : {std::pair{login->userNameField(), "demo"},
                                      std::pair{login->passwordField(), "Demo1234!"}}) {
        UIEditLine* editor = field->textField()->editor();
        click(editor);
        QTest::keyClicks(editor, QString::fromLatin1(text));
    }
    click(login->rememberBox());
    click(login->loginButton());

    HomePage* home = nullptr;
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return (home = visible<HomePage>(window())); }, 15000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return window()->size() == QSize(800, 600); }));
    // Made resizable as the switch's last step.
    EXPECT_TRUE(testsupport::waitUntil([] { return WindowUtil::instance().isResizable(); }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return home->cards().size() == 3; }, 10000));
    int online = 0;
    for (DeviceCard* card : home->cards())
        online += card->device().isOnline() ? 1 : 0;
    EXPECT_EQ(online, 2);

    // What is stored follows the remember box.
    EXPECT_TRUE(StorageTool::cloudToken().has_value());
    EXPECT_EQ(StorageTool::cloudUsername(), std::optional<QString>(QStringLiteral("demo")));
    EXPECT_EQ(StorageTool::cloudPwd(), std::optional<QString>(QStringLiteral("Demo1234!")));
}

TEST_F(StartTest, TheLogViewsRestartStartsOverAtANewSplashPage) {
    startApp();
    ASSERT_TRUE(testsupport::waitUntil([&] { return visible<StartPage>(window()) != nullptr; }));
    const QPointer<SplashPage> first = window()->findChild<SplashPage*>();
    ASSERT_TRUE(first);
    ASSERT_TRUE(LogPageHooks::current().restartHook);
    LogPageHooks::current().restartHook();
    // The whole stack goes; a new splash page chooses the route again.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const QList<UIRoute*> stack = app->rootNavigator()->routes();
        const auto* splash =
            stack.size() == 2 ? qobject_cast<SplashPage*>(stack[0]->page()) : nullptr;
        return splash && (!first || splash != first) && qobject_cast<StartPage*>(stack[1]->page());
    }));
}

// The program's own start in a host of its own: after what `adjust` puts there (the case's
// scratch folder), every service is one makeServices makes, in the order it lists; the rest
// of the start makes none, and the end (which makes nothing) finds what each end asks for.
TEST(ProgramComposition, TheStartMakesEveryServiceInTheOrderMakeServicesLists) {
    using Origin = ServiceHost::Origin;
    const PathsOptions scratch = PathsOptions::current();
    {
        ServiceHost program;
        composeProgram(program, [&] { PathsOptions::install(scratch); });
        const std::vector<ServiceHost::Made> made = program.made();
        ASSERT_GT(made.size(), 1u);
        EXPECT_EQ(made.front().origin, Origin::put);
        for (size_t i = 1; i < made.size(); ++i)
            EXPECT_EQ(made[i].origin, Origin::ordered)
                << ServiceHost::nameOf(made[i].type) << " is not made by makeServices";
        EXPECT_EQ(PathsOptions::current().root, scratch.root);
    }
    EXPECT_EQ(PathsOptions::current().root, scratch.root);
}

// A service a lookup made before makeServices reached it would end out of its order: the
// start stops there, naming it.
TEST(ProgramCompositionDeath, AServiceALookupMadeBeforeMakeServicesStopsTheStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const PathsOptions scratch = PathsOptions::current();
    EXPECT_DEATH(
        {
            ServiceHost program;
            composeProgram(program, [&] {
                PathsOptions::install(scratch);
                ServiceHost::get<KvmEvent>();
            });
        },
        "KvmEvent was made by a lookup before its place in the order");
}
