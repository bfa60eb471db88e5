/*
 * Checks the device home page against the simulated cloud that PagesTest sets up. Each fixture
 * case signs in during SetUp, opens the grid with open(), and waits for the page to report it has
 * started before it looks at cards, menus or logged requests. Every grid a case opens gets the
 * fixture's timings. Their long defaults keep the refresh, latency and click-guard timers quiet
 * unless a case shortens one before calling open(). Requests are read back from the simulator's
 * log through requests() and lastRequest(), and notice and routes record indicators, errors and
 * navigation. DeviceGridMetrics is tested on its own as layout arithmetic, with no page.
 */
#include "device/HomePage.h"

#include "core/storage/AppGlobalData.h"
#include "core/storage/StorageTool.h"
#include "device/DeviceGrid.h"
#include "device/HoverWidget.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "state/NetworkProvider.h"
#include "state/StateHolders.h"
#include "tests/account_device/PagesTestEnv.h"
#include "tests/support/TestSupport.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace pagestest;

namespace {

// Simulator paths for the device list and the restart; answered() and every request count below
// match on these exact strings.
const QString kListPath = QStringLiteral("/sdwan/m-kvm/list");
const QString kRestartPath = QStringLiteral("/sdwan/m-kvm/restart");

// Fixture for the page cases; because SetUp signs in, every case starts with a token and the
// simulated account's devices.
class HomePageTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // If the base setup failed fatally there is nothing to sign in against, so the case stops
        // here.
        if (HasFatalFailure())
            return;
        // An empty sign-in result fails the case before any page is opened.
        ASSERT_FALSE(signIn().isEmpty());
        // Without this, loadingShown would already count the sign-in, and cases that expect zero
        // or one indicator would fail.
        notice.clear(); // the sign-in's own indicator
    }

    // Requests of a path whose reply has gone out.
    int answered(const QString& path) const {
        int n = 0;
        // A logged entry without a status key is still waiting for its reply and is left out of
        // the count.
        for (const QJsonValue& entry : requests(path))
            n += entry.toObject().contains("status") ? 1 : 0;
        return n;
    }

    // The grid with its first fetch done.
    HomePage* open(QSize size = QSize(800, 600)) {
        // Keeps the window in shown so menuItems() and the navigator pushes in the cases can reach
        // it; the timings in effect at this call are the ones the grid gets.
        shown = showHomePage(size, timings);
        HomePage* page = homePage(shown);
        EXPECT_NE(page, nullptr);
        // A missing page is recorded as a failure and nullptr is returned without waiting, so
        // callers check it before using it.
        if (page) {
            // isStarted() is the signal that the first fetch has finished; waitUntil's default
            // timeout bounds the wait.
            EXPECT_TRUE(testsupport::waitUntil([page] { return page->isStarted(); }));
        }
        return page;
    }
    // Linear search by device id; returns nullptr when no card matches, which callers check with
    // ASSERT_NE.
    static DeviceCard* card(HomePage* page, const QString& id) {
        for (DeviceCard* c : page->cards())
            if (c->device().id == id)
                return c;
        return nullptr;
    }
    // The menu items shown on the device tab's navigator.
    QList<UIPopupMenuItem*> menuItems() const {
        UIRoute* top = shown.deviceNav->topRoute();
        // Only a popup route on top counts as an open menu; an empty stack or any other page gives
        // an empty list, so size assertions fail instead of dereferencing nothing.
        if (!top || !qobject_cast<UIPopupRoute*>(top))
            return {};
        return top->page()->findChildren<UIPopupMenuItem*>();
    }
    static QString itemText(UIPopupMenuItem* item) {
        const QList<UIText*> texts = item->findChildren<UIText*>();
        // Uses the first UIText child; an item without one gives an empty string.
        return texts.isEmpty() ? QString() : texts.first()->text();
    }

    // The grids this case opens; long enough that no tick falls in a case
    // unless it shortens one.
    HomePageTimings timings{.refreshMs = 60'000, .latencyMs = 60'000, .clickGuardMs = 4'000};
};

} // namespace

// Pure arithmetic with no widgets; each row is computed from the body width alone.
TEST(DeviceGridMetrics, ColumnsAndWidthFollowTheBodyWidth) {
    struct Case {
        qreal width;
        int columns;
        qreal itemWidth;
        int perRow;
    };
    // perRow counts how many cards of itemWidth, with 12 between them, fit in usableWidth. At
    // 5000: 4968 usable, and 17 × 280 + 16 × 12 = 4952 fits while 18 cards would not.
    const Case cases[] = {
        {560, 2, 260, 1},    // 258 raised to 260: two no longer fit
        {590, 2, 273, 2},    //
        {800, 2, 280, 2},    // 378 cut to 280
        {1000, 3, 280, 3},   // 314.67 cut to 280
        {3000, 10, 280, 10}, // 286 cut to 280
        {300, 2, 260, 1},    // at least two columns, still one per row
        {1200, 4, 280, 4},   //
        {5000, 10, 280, 17}, // at most ten columns; the flow fits more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const DeviceGridMetrics m = DeviceGridMetrics::forWidth(c.width);
        // Every width loses 32, which is 16 on each side, matching itemRect(0)'s origin at (16,
        // 16).
        EXPECT_DOUBLE_EQ(m.usableWidth, c.width - 32);
        EXPECT_EQ(m.columns, c.columns);
        EXPECT_NEAR(m.itemWidth, c.itemWidth, 1e-9);
        EXPECT_EQ(m.perRow, c.perRow);
    }
    // At 590 the usable width is 558, and (558 − 12) / 2 = 273 per card. Rows are 159 high with 12
    // between them, so item 2 wraps to y = 187.
    const DeviceGridMetrics m = DeviceGridMetrics::forWidth(590);
    EXPECT_EQ(m.itemRect(0), QRectF(16, 16, 273, 159));
    EXPECT_EQ(m.itemRect(1), QRectF(16 + 273 + 12, 16, 273, 159));
    EXPECT_EQ(m.itemRect(2), QRectF(16, 16 + 159 + 12, 273, 159));
}

// The simulated account holds three devices: 20001 and 20002 online, 20003 offline.
TEST_F(HomePageTest, TheGridShowsTheAccountsDevicesWithTheirState) {
    HomePage* page = open();
    ASSERT_EQ(page->cards().size(), 3);
    EXPECT_FALSE(page->showsEmptyView());
    struct Expect {
        QString id, name;
        bool online;
    };
    for (const Expect& e : {Expect{"20001", "Office KVM", true}, Expect{"20002", "Lab KVM", true},
                            Expect{"20003", "Server Room KVM", false}}) {
        SCOPED_TRACE(e.id.toStdString());
        DeviceCard* c = card(page, e.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->badge()->isOnline(), e.online);
        EXPECT_EQ(c->badge()->text(),
                  e.online ? S::current().device_online() : S::current().device_offline());
        // The badge has a fixed size whatever its text says.
        EXPECT_EQ(c->badge()->size(), QSize(49, 22));
        auto* name = qobject_cast<QLabel*>(c->nameWidget());
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), e.name);
        ASSERT_NE(c->detailWidget(), nullptr);
        EXPECT_TRUE(qobject_cast<QLabel*>(c->detailWidget())
                        ->text()
                        .startsWith(S::current().device_localIp() + " 192.168.1."));
        // Only online cards build a hover picture and a remote-control button; offline cards get
        // null for both and a forbidden cursor on the picture.
        EXPECT_EQ(c->hoverPicture() != nullptr, e.online);
        EXPECT_EQ(c->remoteControlButton() != nullptr, e.online);
        if (!e.online) {
            EXPECT_EQ(c->picture()->cursor().shape(), Qt::ForbiddenCursor);
        }
        EXPECT_EQ(c->picture()->height(), 90);
        // Online devices offer two menu entries and offline devices one, as the menu cases confirm
        // by their labels.
        EXPECT_EQ(HomePage::menuEntries(c->device()).size(), e.online ? 2 : 1);
    }
    // 800 wide: two columns of 280.
    const DeviceGridMetrics m = page->grid()->metrics();
    // At 800 the usable width is 768, and (768 − 12) / 2 = 378 is capped at 280. Two cards plus
    // the gap (572) fit but three (864) do not, so the third card starts the second row.
    EXPECT_EQ(m.perRow, 2);
    EXPECT_EQ(page->cards().at(0)->geometry(), QRect(16, 16, 280, 159));
    EXPECT_EQ(page->cards().at(1)->geometry(), QRect(16 + 280 + 12, 16, 280, 159));
    EXPECT_EQ(page->cards().at(2)->geometry(), QRect(16, 16 + 159 + 12, 280, 159));
    // The first fetch shows neither a loading indicator nor an error.
    EXPECT_EQ(notice.loadingShown, 0);
}

// The names are changed through the cloud API before the page opens, so the first fetch already
// returns them.
TEST_F(HomePageTest, NamesAreShownAsPlainTextAndLongOnesAreCut) {
    struct Case {
        QString id, name;
        bool selectable;
    };
    // Only the 20-character name is selectable; the 21-character name and the 22-character markup
    // name are not.
    const Case cases[] = {
        {"20001", "<b>Bold</b> & <i>x</i>", false}, // 22 characters
        {"20002", "12345678901234567890", true},
        {"20003", "123456789012345678901", false},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(cloudtest::await(api.modifyDevice(c.name, c.id)).successed());
    HomePage* page = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        DeviceCard* dc = card(page, c.id);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(dc->nameIsSelectable(), c.selectable);
        // Either widget kind passes. A QLabel must use plain text so markup is shown literally,
        // and an eliding UIText must keep the full name, so the cut happens only on screen.
        if (auto* label = qobject_cast<QLabel*>(dc->nameWidget())) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), c.name);
        } else {
            auto* cut = qobject_cast<UIText*>(dc->nameWidget());
            ASSERT_NE(cut, nullptr);
            EXPECT_EQ(cut->text(), c.name);
            EXPECT_EQ(cut->maxLines(), 1);
            EXPECT_EQ(cut->overflow(), UITextOverflow::ellipsis);
        }
    }
}

TEST_F(HomePageTest, ADeviceComingOnlineShowsWithinOneRefresh) {
    // A 400 ms period, so the change below must appear on the next refresh.
    timings.refreshMs = 400;
    HomePage* page = open();
    ASSERT_NE(card(page, "20003"), nullptr);
    ASSERT_FALSE(card(page, "20003")->isOnline());
    EXPECT_TRUE(page->anchorTexts().contains("20003_offline"));

    // Switches the simulated device online; the page can only learn of it from a later list fetch.
    control->post(QStringLiteral("/__sim/device"), {{"id", "20003"}, {"online", true}});
    QElapsedTimer clock;
    clock.start();
    // The 3000 ms limit is only a ceiling for the wait; the timing bound is the elapsed check that
    // follows.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return card(page, "20003") && card(page, "20003")->isOnline(); }, 3000));
    // One period plus the fetch itself.
    EXPECT_LT(clock.elapsed(), 400 + 600);
    EXPECT_TRUE(card(page, "20003")->badge()->isOnline());
    EXPECT_NE(card(page, "20003")->remoteControlButton(), nullptr);
    // A new anchor for the new state; the old one stays.
    EXPECT_TRUE(page->anchorTexts().contains("20003_online"));
    EXPECT_TRUE(page->anchorTexts().contains("20003_offline"));
    // Refreshes are quiet.
    EXPECT_EQ(notice.loadingShown, 0);
    EXPECT_TRUE(notice.errors.isEmpty());
}

// The first confirmation is cancelled and the second confirmed, so exactly one restart request
// must reach the simulator.
TEST_F(HomePageTest, RebootAsksFirstThenSendsTheRestart) {
    HomePage* page = open();
    // Opening the menu pushes a popup route onto the device navigator, which menuItems() reads.
    click(card(page, "20001")->menuButton());
    QList<UIPopupMenuItem*> items = menuItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(itemText(items[0]), S::current().device_deviceInfo());
    EXPECT_EQ(itemText(items[1]), S::current().device_reboot());
    items[1]->tap();
    // Runs pending events so the confirmation is in place before findButton looks it up.
    QCoreApplication::processEvents();

    // The confirmation sits on the root navigator; Cancel sends nothing.
    auto findButton = [&](const char* name) -> UIButton* {
        // Looks on the root navigator, not on the device tab's navigator where the menu was.
        UIRoute* top = shown.root->topRoute();
        return top && top->page() ? top->page()->findChild<UIButton*>(name) : nullptr;
    };
    ASSERT_NE(findButton("UIAlertCancel"), nullptr);
    click(findButton("UIAlertCancel"));

    // The menu is opened again for the second attempt.
    click(card(page, "20001")->menuButton());
    items = menuItems();
    ASSERT_EQ(items.size(), 2);
    items[1]->tap();
    QCoreApplication::processEvents();
    ASSERT_NE(findButton("UIAlertConfirm"), nullptr);
    click(findButton("UIAlertConfirm"));
    // Waits for the request to be logged before reading it, then for the success toast.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !requests(kRestartPath).isEmpty(); }));
    ASSERT_TRUE(testsupport::waitUntil([] { return toastText() == S::current().base_success(); }));
    // The cancelled dialog sent nothing: the one restart is the confirmed one.
    EXPECT_EQ(requests(kRestartPath).size(), 1);
    const QJsonObject sent = lastRequest(kRestartPath);
    EXPECT_EQ(sent.value("method").toString(), "POST");
    // The restart body names the device by a mac field, not by the card's id.
    EXPECT_EQ(requestField(sent, "mac"), "0200a1000001");
    ASSERT_TRUE(testsupport::waitUntil([] { return toastText() == S::current().base_success(); }));
}

// The offline card's single entry must still open details for that card's id.
TEST_F(HomePageTest, AnOfflineDeviceOffersOnlyItsDetails) {
    QString openedId;
    // The hook records which id the info entry was opened for.
    HomePageHooks::install({.deviceInfoHook = [&](QWidget*, const QString& id) { openedId = id; }});
    HomePage* page = open();
    click(card(page, "20003")->menuButton());
    const QList<UIPopupMenuItem*> items = menuItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(itemText(items[0]), S::current().device_deviceInfo());
    items[0]->tap();
    QCoreApplication::processEvents();
    EXPECT_EQ(openedId, "20003");
}

// After the simulator starts rejecting the token, several refreshes hit the rejection, but only
// one sign-out navigation happens and no cloud logout is sent.
TEST_F(HomePageTest, ARejectedTokenDuringARefreshSignsOutOnce) {
    KvmInterceptorHooks hooks = KvmInterceptorHooks::current();
    hooks.logOutHook = stateHolderHooks().logOut;
    // Routes the interceptor's sign-out to the state holder's logOut, so the navigation shows up
    // in routes.
    KvmInterceptorHooks::install(std::move(hooks));
    // A 100 ms refresh lets several failing fetches happen within the default wait.
    timings.refreshMs = 100;
    HomePage* page = open();
    ASSERT_EQ(page->cards().size(), 3);
    // Baseline for the logout path, taken after sign-in, so only calls made from now on are
    // compared.
    const int logoutsBefore = requests("/cloud-api/cloud/user/logout").size();

    // The simulator starts rejecting the token with the given code.
    control->post(QStringLiteral("/__sim/reject-token"), {{"code", -1002}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !routes.isEmpty(); }, 3000));
    // Several more refreshes run into the rejected token: still one sign-out.
    const int answeredThen = answered(kListPath);
    // Three more answered list requests after the first sign-out give repeated rejections a chance
    // to add entries.
    ASSERT_TRUE(testsupport::waitUntil([&] { return answered(kListPath) >= answeredThen + 3; }));
    // A single false entry means exactly one sign-out navigation.
    EXPECT_EQ(routes, QList<bool>{false});
    // Both the in-memory token and the stored token are cleared.
    EXPECT_TRUE(AppGlobalData::cloudToken().value_or(QString()).isEmpty());
    EXPECT_EQ(StorageTool::cloudToken(), std::nullopt);
    // Not asked for by the user: no cloud logout.
    EXPECT_EQ(requests("/cloud-api/cloud/user/logout").size(), logoutsBefore);
    // The user is told why they were signed out.
    EXPECT_TRUE(notice.errors.contains(S::current().account_tokenInvalid()));
}

// The guard lets one connect through, ignores further clicks for clickGuardMs, then accepts clicks
// again.
TEST_F(HomePageTest, RemoteControlTakesOneClickPerGuardPeriod) {
    // A 300 ms guard, so the wait for it to lift below stays well within 2000 ms.
    timings.clickGuardMs = 300;
    QStringList connected;
    HomePageHooks::install(
        {.remoteControlHook = [&](const DeviceInfoM& d) { connected << d.id.value_or(""); }});
    HomePage* page = open();
    DeviceCard* c = card(page, "20001");
    ASSERT_NE(c, nullptr);
    HoverWidget* hover = c->hoverPicture();
    ASSERT_NE(hover, nullptr);
    moveTo(hover);
    // The remote-control button is checked for visibility only after the hover has registered.
    ASSERT_TRUE(testsupport::waitUntil([&] { return hover->isHovered(); }, 2000));
    ASSERT_TRUE(c->remoteControlButton()->isVisible());
    click(c->remoteControlButton());
    click(c->remoteControlButton());
    // Two button clicks and this direct call all fall within the guard, yet only one connect is
    // recorded.
    page->remoteControlClicked(c->device()); // a click on the picture
    EXPECT_EQ(connected, QStringList{"20001"});
    EXPECT_TRUE(page->clickGuard());
    // The guard lifts after its period with no further input.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->clickGuard(); }, 2000));
    click(c->remoteControlButton());
    EXPECT_EQ(connected, (QStringList{"20001", "20001"}));
}

TEST_F(HomePageTest, AnEmptyListShowsTheEmptyView) {
    // The list path is made to answer with an empty info array, so the first fetch finds no
    // devices.
    control->fault({{"path", kListPath}, {"code", 0}, {"info", QJsonArray()}});
    int added = 0;
    HomePageHooks::install({.addDeviceHook = [&](QWidget*) { ++added; }});
    HomePage* page = open();
    EXPECT_TRUE(page->showsEmptyView());
    EXPECT_TRUE(page->cards().isEmpty());
    auto* add = page->emptyView()->findChild<UIButton*>("HomeEmptyAddDevice");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->size(), QSize(128, 38));
    click(add);
    // The empty view's button and the page's own add button both reach the same hook, so two
    // clicks count two.
    click(page->addButton());
    EXPECT_EQ(added, 2);
}

TEST_F(HomePageTest, ReloadShowsTheLoadingIndicatorAndReturningReloadsQuietly) {
    HomePage* page = open();
    const int before = requests(kListPath).size();
    // A reload the user asks for shows the loading indicator once and closes it once.
    click(page->reloadButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return requests(kListPath).size() == before + 1; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return notice.loadingClosed == 1; }));
    EXPECT_EQ(notice.loadingShown, 1);

    // A page above the grid, then back: one quiet fetch.
    shown.deviceNav->push(new UIRoute([] { return new QWidget; }, {"Details", {}}));
    QCoreApplication::processEvents();
    // Covering the grid with another page sends no fetch.
    EXPECT_EQ(requests(kListPath).size(), before + 1);
    // Returning to the grid triggers one fetch, and the indicator count stays at 1.
    shown.deviceNav->pop();
    ASSERT_TRUE(testsupport::waitUntil([&] { return requests(kListPath).size() == before + 2; }));
    // Shown (or not) before the request went out.
    EXPECT_EQ(notice.loadingShown, 1);
    EXPECT_EQ(page->cards().size(), 3);
}

// A newer grid takes over polling from the one beneath it, and the older grid resumes once the
// newer one is gone.
TEST_F(HomePageTest, OnlyTheNewestGridPolls) {
    // A 100 ms period makes one grid versus two distinguishable within the timing check below.
    timings.refreshMs = 100;
    HomePage* first = open();
    ASSERT_TRUE(first->isActiveGrid());
    // A bind pushes a fresh grid above the first one.
    shown.deviceNav->push(new UIRoute([this] { return new HomePage(timings); }, {"Grid2", {}}));
    auto* second = qobject_cast<HomePage*>(shown.deviceNav->topRoute()->page());
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([second] { return second->isStarted(); }));
    // activeGrid() is a single static slot that points at the newest started grid.
    EXPECT_EQ(HomePage::activeGrid(), second);
    EXPECT_FALSE(first->isActiveGrid());

    // One grid at 100 ms needs at least four periods for five more requests
    // (a timer may end up to 5 % early, never a period early); two grids would
    // need about half of that.  A slow machine only makes it longer.
    const int before = requests(kListPath).size();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return requests(kListPath).size() >= before + 5; }));
    // 95 ms allows each period to end 5 % early: four periods give 380 ms, while two grids polling
    // would finish in about half of that.
    EXPECT_GE(clock.elapsed(), 4 * 95);

    // Popping the second grid begins its teardown.
    shown.deviceNav->pop();
    ASSERT_TRUE(testsupport::waitUntil([] { return HomePage::activeGrid() != nullptr; }));
    // Deleting deferred objects finishes removing the second grid, so the slot can return to the
    // first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(testsupport::waitUntil([first] { return HomePage::activeGrid() == first; }));
    // The first grid polls again.
    const int after = requests(kListPath).size();
    // Two more fetches show the first grid is polling again; 5000 ms allows for slow machines.
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return requests(kListPath).size() - after >= 2; }, 5000));
}

// With a 250 ms latency period, node measurements must run at start and on each tick, and stop
// once the page is destroyed.
TEST_F(HomePageTest, LatencyIsMeasuredAtStartAndOnEveryTick) {
    const QString nodes = QStringLiteral("/sdwan/m-kvm/serverNode");
    timings.latencyMs = 250;
    // Logs requests on the client side, so sends can still be counted after the page is gone.
    ClientRequestLog client;
    HomePage* page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return requests(nodes).size() >= 1; }));
    // A first request at start, then at least two more ticks within 3000 ms.
    ASSERT_TRUE(testsupport::waitUntil([&] { return requests(nodes).size() >= 3; }, 3000));
    EXPECT_TRUE(notice.errors.isEmpty());
    // Gone with the page: no more measurements.
    shown.window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // What was under way has ended (the client logged its reply or failure);
    // then two more periods pass and the client sends nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return client.idle(nodes); }));
    // After the last measurement has ended, this count must stay fixed through two more latency
    // periods.
    const int after = client.sent(nodes);
    EXPECT_GE(after, 3);
    testsupport::waitPastTimersOf(timings.latencyMs);
    testsupport::waitPastTimersOf(timings.latencyMs);
    EXPECT_EQ(client.sent(nodes), after);
}
