// The root window against real stored files: geometry at start, the close
// request with its confirmation, the exit paths and the geometry switches.
#include "app/AppWindow.h"

#include "app/App.h"
#include "app/SplashPage.h"
#include "cloud/http/NetworkAccess.h"
#include "core/Paths.h"
#include "core/latency/OneShotLatch.h"
#include "core/log/LogUtil.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "desktop/AppExit.h"
#include "desktop/WindowUtil.h"
#include "tests/support/ShownText.h"
#include "tests/support/TestSupport.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScreen>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds the path of one stored value's file, for example name "x" gives the data folder plus
// "/x.dat"; the cases test for its existence to see which values a sign-out removed and which it
// kept.
QString dataFile(const QString& name) {
    return Paths::dataDir() + QLatin1Char('/') + name + QStringLiteral(".dat");
}

// Reads the whole log file on each call, so a wait that polls it sees lines written after the wait
// began.
QByteArray logText() {
    return testsupport::readFile(Paths::logDir() + QLatin1Char('/') + LogUtil::kLogFileName);
}

// Writes the token and the password only when asked and always writes the username, user info and
// device token; a failed ASSERT here returns from seed alone, so the calling case goes on and
// fails later on its own checks.
void seed(bool token, bool password) {
    StorageTool::init();
    if (token) {
        ASSERT_TRUE(AppGlobalData::updateCloudToken(QStringLiteral("cloud-token-1")));
    }
    if (password) {
        ASSERT_TRUE(StorageTool::saveCloudPwd(QStringLiteral("pass-word-1")));
    }
    ASSERT_TRUE(StorageTool::saveCloudUsername(QStringLiteral("alice")));
    ASSERT_TRUE(
        SpUtil::getInstance().putString(StorageTool::kUserInfo, QStringLiteral(R"({"id":"7"})")));
    ASSERT_TRUE(StorageTool::saveDeviceToken(QStringLiteral("device-token-1")));
    // What start-up does: the cache is filled from the files.
    AppGlobalData::cloudToken().reset();
    AppGlobalData::cloudPwd().reset();
    // The reset before init drops values cached by earlier cases, so the cache holds only what
    // this case's files hold.
    AppGlobalData::init();
}

// The kit's alert dialogs on screen.
QList<UIAlertPanel*> confirmations(QWidget* window) {
    // Only visible panels count, so a panel that has been closed but still exists as a child does
    // not keep a wait for an empty list from ending.
    QList<UIAlertPanel*> out;
    for (auto* c : window->findChildren<UIAlertPanel*>())
        if (c->isVisible())
            out.append(c);
    return out;
}

// Gives null when no child has that object name; callers assert on it before clicking.
UIButton* button(QWidget* dialog, const QString& name) {
    return dialog->findChild<UIButton*>(name);
}

// The expected window geometry: centred in the free area of the screen under the cursor, then
// pushed right and down so it never starts before that area. Example: a 1280x720 area at the
// origin and a 1600x1000 size put the left edge at -160 and the top at -140, and both are moved to
// 0.
QRect centredIn(const QSize& size) {
    const QRect area = WindowUtil::screenUnderCursor()->availableGeometry();
    QRect r(QPoint(), size);
    r.moveCenter(area.center());
    r.moveLeft(qMax(r.left(), area.left()));
    r.moveTop(qMax(r.top(), area.top()));
    return r;
}

// Turns a task into a blocking call for the case: the wrapper sets done after the task ends, and
// `running` keeps the wrapper's frame alive while the event loop spins for up to 3 seconds.
void runToEnd(QCoro::Task<> task) {
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
    };
    auto running = wrapper();
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }, 3000));
}

// Records exits instead of ending the test process.
class AppWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each case gets a fresh hook writing into its own empty list, so an exit path that would
        // end the process only adds its code here.
        AppExitHooks::install({.exitProcess = [this](int code) { exitCodes.append(code); }});
    }
    void TearDown() override {
        // A request of the case's program still in flight ends with the case.
        NetworkAccess::cancelCurrentThreadRequests();
    }

    // Exit codes in the order the hook received them; an empty list means no exit path ran.
    QList<int> exitCodes;
};

// The stored sign-in state to seed, and the size, limits and resizability the window must start
// with.
struct GeometryCase {
    bool token;
    bool password;
    QSize size;
    QSize minimum;
    QSize maximum;
    bool resizable;
};

} // namespace

class StartGeometry : public AppWindowTest, public ::testing::WithParamInterface<GeometryCase> {};

// With both token and password stored the window opens at the main 800x600 size, resizable up to
// 3000x3000; any missing one gives the fixed 400x600 login size.
TEST_P(StartGeometry, FollowsTheStoredSignIn) {
    const GeometryCase c = GetParam();
    seed(c.token, c.password);
    App app(App::startsSignedIn());
    QWidget* w = app.window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->objectName(), AppWindow::kObjectName);
    EXPECT_TRUE(qApp->topLevelWidgets().contains(w));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(w->size(), c.size);
    EXPECT_EQ(w->minimumSize(), c.minimum);
    EXPECT_EQ(w->maximumSize(), c.maximum);
    EXPECT_EQ(WindowUtil::instance().isResizable(), c.resizable);
    EXPECT_EQ(w->geometry(), centredIn(c.size));
    // The root navigator starts at the splash page.
    ASSERT_TRUE(app.rootNavigator());
    EXPECT_EQ(app.rootNavigator()->routeNames().value(0), App::kSplashRouteName);
    EXPECT_TRUE(w->findChild<SplashPage*>());
    // Every start stores the release channel.
    EXPECT_EQ(SpUtil::getInstance().getInt(StorageTool::kChannelType), 4);
}

INSTANTIATE_TEST_SUITE_P(
    TokenAndPassword, StartGeometry,
    ::testing::Values(GeometryCase{true, true, {800, 600}, {800, 600}, {3000, 3000}, true},
                      GeometryCase{true, false, {400, 600}, {400, 600}, {400, 600}, false},
                      GeometryCase{false, true, {400, 600}, {400, 600}, {400, 600}, false},
                      GeometryCase{false, false, {400, 600}, {400, 600}, {400, 600}, false}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) {
        // Names each instance from its flags, for example "TokenNoPassword".
        return std::string(info.param.token ? "Token" : "NoToken") +
               (info.param.password ? "Password" : "NoPassword");
    });

// Two close requests before any dialog shows still give one panel, and close requests never hide
// the window by themselves.
TEST_F(AppWindowTest, TwoCloseRequestsShowOneConfirmationAndCancelKeepsTheWindow) {
    seed(true, true);
    App app(App::startsSignedIn());
    QWidget* w = app.window();
    w->close();
    w->close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !confirmations(w).isEmpty(); }));
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(confirmations(w).size(), 1);
    EXPECT_TRUE(app.isQuitDialogShowing());

    UIAlertPanel* confirm = confirmations(w).first();
    EXPECT_EQ(testsupport::shownText(confirm->findChild<UIText*>(QStringLiteral("UIAlertTitle"))),
              QStringLiteral("Quit"));
    EXPECT_EQ(testsupport::shownText(confirm->findChild<UIText*>(QStringLiteral("UIAlertMessage"))),
              QStringLiteral("Are you sure you want to quit the application?"));
    auto* cancel = button(confirm, QStringLiteral("UIAlertCancel"));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(testsupport::shownText(cancel), QStringLiteral("Cancel"));
    cancel->click();

    EXPECT_TRUE(testsupport::waitUntil([&] { return confirmations(w).isEmpty(); }));
    EXPECT_FALSE(app.isQuitDialogShowing());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(exitCodes.isEmpty());
    // The token file still exists, so Cancel signed nothing out.
    EXPECT_TRUE(QFileInfo::exists(dataFile(StorageTool::kCloudToken)));

    // The next request asks again.
    w->close();
    EXPECT_TRUE(testsupport::waitUntil([&] { return confirmations(w).size() == 1; }));
}

// Quit removes the token file and clears the user info, the device token and the cached token, but
// keeps the password and username files, hides the window and exits with code 0.
TEST_F(AppWindowTest, QuitSignsOutLocallyHidesAndExitsZero) {
    seed(true, true);
    App app(App::startsSignedIn());
    QWidget* w = app.window();
    w->close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return confirmations(w).size() == 1; }));
    auto* quit = button(confirmations(w).first(), QStringLiteral("UIAlertConfirm"));
    ASSERT_TRUE(quit);
    EXPECT_EQ(testsupport::shownText(quit), QStringLiteral("Quit"));
    quit->click();

    ASSERT_TRUE(testsupport::waitUntil([&] { return !exitCodes.isEmpty(); }));
    EXPECT_EQ(exitCodes, QList<int>{0});
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(app.isQuitDialogShowing());
    EXPECT_FALSE(QFileInfo::exists(dataFile(StorageTool::kCloudToken)));
    EXPECT_TRUE(QFileInfo::exists(dataFile(StorageTool::kCloudPwd)));
    EXPECT_TRUE(QFileInfo::exists(dataFile(StorageTool::kCloudUsername)));
    EXPECT_FALSE(SpUtil::getInstance().getString(StorageTool::kUserInfo));
    EXPECT_FALSE(SpUtil::getInstance().getString(StorageTool::kDeviceToken));
    EXPECT_FALSE(AppGlobalData::cloudToken());
}

TEST_F(AppWindowTest, FailedSignOutIsLoggedAndTheProgramKeepsRunning) {
    seed(true, true);
    // Starts from the installed hooks so the recording exit hook from SetUp stays and only the
    // sign-out is replaced.
    AppExitHooks hooks = AppExitHooks::current();
    hooks.signOutLocally = []() -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("disk full");
    };
    AppExitHooks::install(std::move(hooks));
    App app(App::startsSignedIn());
    QWidget* w = app.window();
    w->close();
    ASSERT_TRUE(testsupport::waitUntil([&] { return confirmations(w).size() == 1; }));
    button(confirmations(w).first(), QStringLiteral("UIAlertConfirm"))->click();

    // The error text returned by the sign-out hook must reach the log after the "close error: "
    // prefix.
    ASSERT_TRUE(
        testsupport::waitUntil([] { return logText().contains("close error: disk full"); }));
    EXPECT_TRUE(exitCodes.isEmpty());
    EXPECT_TRUE(w->isVisible());
    ASSERT_TRUE(testsupport::waitUntil([&] { return confirmations(w).isEmpty(); }));
    w->close();
    // After a failed quit the window asks again on the next close request.
    EXPECT_TRUE(testsupport::waitUntil([&] { return confirmations(w).size() == 1; }));
}

TEST_F(AppWindowTest, SignalExitSignsOutWithoutAsking) {
    seed(true, true);
    App app(App::startsSignedIn());
    QWidget* w = app.window();
    w->close(); // a confirmation is open when the signal comes
    ASSERT_TRUE(testsupport::waitUntil([&] { return confirmations(w).size() == 1; }));
    // The exit runs with a confirmation still open; the checks below expect the panel gone and no
    // second question.
    app.handleAppExit();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !exitCodes.isEmpty(); }));
    EXPECT_EQ(exitCodes, QList<int>{0});
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(confirmations(w).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dataFile(StorageTool::kCloudToken)));
    EXPECT_TRUE(QFileInfo::exists(dataFile(StorageTool::kCloudPwd)));
    // A second signal does not exit twice: a sign-out and exit of the test's
    // own, begun after it, ends with the only other exit.
    app.handleAppExit();
    // Passes nullptr and false to the exit path directly; the expected {0, 0} shows the second
    // handleAppExit added no exit.
    QCoro::waitFor(AppExit::signOutAndExit(nullptr, false));
    EXPECT_EQ(exitCodes, (QList<int>{0, 0}));
}

// A sign-out that hangs (its waits are cut short, and it still does not end)
// holds Quit a few seconds at most: the process ends with code 0, signed out.
TEST_F(AppWindowTest, AHangingSignOutStillEndsTheProgramSignedOut) {
    seed(true, true);
    // Its frame holds what it waits on: it may be resumed after this case.
    auto release = std::make_shared<OneShotLatch>();
    int cuts = 0;
    AppExitHooks hooks = AppExitHooks::current();
    // The latch is passed as a parameter rather than captured, because a coroutine lambda's
    // captures stay in the closure, while parameters are copied into the coroutine frame that
    // outlives this call.
    hooks.signOutLocally = [release] {
        return [](std::shared_ptr<OneShotLatch> latch) -> QCoro::Task<std::optional<QString>> {
            co_await latch->wait();
            co_return std::nullopt;
        }(release);
    };
    // Counts each call; at least one call shows the hanging sign-out's waits were cut short.
    hooks.endPendingWork = [&cuts]() -> QCoro::Task<> {
        ++cuts;
        co_return;
    };
    AppExitHooks::install(hooks);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(QCoro::waitFor(AppExit::signOutAndExit(nullptr, true)));
    EXPECT_EQ(exitCodes, QList<int>{0});
    // Generous against the few seconds Quit may wait, so a slow machine does not fail the case.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_GE(cuts, 1);
    EXPECT_FALSE(QFileInfo::exists(dataFile(StorageTool::kCloudToken)));
    EXPECT_TRUE(QFileInfo::exists(dataFile(StorageTool::kCloudPwd)));
    release->open(); // the hung sign-out ends after all
}

TEST_F(AppWindowTest, HandOverShowsTheWindowAgain) {
    seed(false, false);
    App app(App::startsSignedIn());
    QWidget* w = app.window();
    w->showMinimized();
    w->hide();
    // The window was both minimised and hidden; a hand-over must make it visible and not
    // minimised.
    app.onHandOver();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized());
}

TEST_F(AppWindowTest, SwitchesBetweenTheTwoGeometries) {
    seed(false, false);
    App app(App::startsSignedIn());
    QWidget* w = app.window();
    WindowUtil& util = WindowUtil::instance();
    ASSERT_EQ(w->size(), WindowUtil::kLoginSize);

    w->move(37, 41); // moved by the user
    // The switch re-centres the window even though the user moved it, and sets the main limits.
    runToEnd(util.switchToMainWindow());
    EXPECT_EQ(w->size(), QSize(800, 600));
    EXPECT_EQ(w->minimumSize(), QSize(800, 600));
    EXPECT_EQ(w->maximumSize(), QSize(3000, 3000));
    EXPECT_TRUE(util.isResizable());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->geometry(), centredIn(QSize(800, 600)));

    w->resize(1600, 1000); // enlarged by the user
    // The user's larger size is dropped: back to the fixed login size, centred again.
    runToEnd(util.switchToLoginWindow());
    EXPECT_EQ(w->size(), QSize(400, 600));
    EXPECT_EQ(w->minimumSize(), QSize(400, 600));
    EXPECT_EQ(w->maximumSize(), QSize(400, 600));
    EXPECT_FALSE(util.isResizable());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->geometry(), centredIn(QSize(400, 600)));
}
