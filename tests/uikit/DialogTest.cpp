/*
 * Exercises the desk alert dialog and the popup menu in a root window built by makeRoot. Each test
 * opens an alert through UIDialog or a menu through UIPopMenu and drives it with synthetic mouse
 * and key events. It then checks the navigator's route count, whether the returned UIRouteResult
 * has completed, how often callbacks ran, and the geometry. The fixture sets the transition
 * duration scale to 0 so pushes and pops finish at once; a few tests raise it when they need a
 * running animation. Popped panels are only deleted later, so tests flush DeferredDelete events
 * before looking up a fresh alert's widgets by object name.
 */
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/UiKitTestUtil.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/nav/UITransitions.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

class DialogTest : public ::testing::Test {
protected:
    // The scale is set before makeRoot so that even the window's first route is built without
    // animation.
    void SetUp() override {
        UITransitions::setDurationScale(0);
        w = makeRoot();
    }
    // Searches by object name anywhere under the root navigator. A popped alert whose deletion is
    // still pending would also match, which is why callers flush DeferredDelete before opening the
    // next one.
    UIButton* button(const char* name) {
        return w.root->findChild<UIButton*>(QString::fromLatin1(name));
    }
    // Opens the standard alert on the root context with the answers Cancel and Quit and the title
    // Quit. Only the confirm callback, the options and the message vary between tests, and they
    // read the returned result to see whether the dialog was closed.
    UIRouteResult alert(std::function<void()> confirm, UIAlertOptions o = {},
                        QString text = QStringLiteral("Are you sure?")) {
        return UIDialog::showDeskAlertDiaLog(UIRouter::rcontext(), "Cancel", text, "Quit",
                                             std::move(confirm), "Quit", o);
    }
    // Root starts with one route, the home page; an open alert makes it 2, and closing it brings
    // it back to 1.
    RootWindow w;
};

} // namespace

// Only an answer button closes an alert. A click near each corner of the barrier and Escape must
// leave both routes in place and the result pending. The centring check expects, for a root 800
// wide, the panel's left edge at (800 - 320) / 2 = 240.
TEST_F(DialogTest, AlertStaysOpenOnEscapeAndBarrierClick) {
    auto res = alert([] {});
    auto* panel = w.root->findChild<QWidget*>("UIAlertPanel");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->width(), 320);
    EXPECT_EQ(panel->mapTo(w.root, QPoint(0, 0)).x(), (w.root->width() - 320) / 2);
    clickAt(w.window.get(), QPoint(5, 5));
    clickAt(w.window.get(), QPoint(w.window->width() - 5, w.window->height() - 5));
    keyClick(w.window.get(), Qt::Key_Escape);
    EXPECT_EQ(w.root->routes().size(), 2);
    EXPECT_FALSE(res.isCompleted());
}

TEST_F(DialogTest, EachButtonClosesTheDialogBeforeItsAction) {
    struct Case {
        const char* button;
        bool withCancelCallback;
        int expectConfirm, expectCancel;
    };
    // Each case names the button to click, whether a cancel callback is set, and how many confirm
    // and cancel calls to expect. The last case clicks Cancel with no callback, so it only closes.
    for (const Case c : {Case{"UIAlertConfirm", true, 1, 0}, Case{"UIAlertCancel", true, 0, 1},
                         Case{"UIAlertCancel", false, 0, 0}}) {
        int confirms = 0, cancels = 0;
        // Set by whichever callback runs to the route count at that moment. A value of 1 proves
        // the alert's route was popped before the action was called.
        int routesSeenInAction = -1;
        UIAlertOptions o;
        if (c.withCancelCallback)
            o.cancelCallBack = [&] {
                ++cancels;
                routesSeenInAction = w.root->routes().size();
            };
        auto res = alert(
            [&] {
                ++confirms;
                routesSeenInAction = w.root->routes().size();
            },
            o);
        UIButton* b = button(c.button);
        ASSERT_TRUE(b) << c.button;
        clickAt(w.window.get(), centreIn(b, w.window.get()));
        EXPECT_EQ(confirms, c.expectConfirm) << c.button;
        EXPECT_EQ(cancels, c.expectCancel) << c.button;
        EXPECT_EQ(w.root->routes().size(), 1) << c.button;
        EXPECT_TRUE(res.isCompleted());
        // The no-callback case runs no action, so routesSeenInAction stays -1 and is not checked.
        if (c.expectConfirm + c.expectCancel > 0) {
            EXPECT_EQ(routesSeenInAction, 1) << "the dialog was gone when the action ran";
        }
        // Deleting the popped alert now keeps the next iteration's button() from finding this
        // iteration's buttons.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs once with instant transitions and once with real ones. The second click of a double click
// must not confirm again, whether the dialog's exit transition has already finished or is still
// running.
TEST_F(DialogTest, DoubleClickActsOnce) {
    for (qreal scale : {0.0, 1.0}) {
        UITransitions::setDurationScale(scale);
        int confirms = 0;
        alert([&] { ++confirms; });
        UIButton* b = button("UIAlertConfirm");
        ASSERT_TRUE(b);
        const QPoint at = centreIn(b, w.window.get());
        QTest::mouseDClick(w.window->windowHandle(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        EXPECT_EQ(confirms, 1) << scale;
        EXPECT_EQ(w.root->routes().size(), 1);
        // With scale 1 the panel lingers until its exit animation ends, so this polls and flushes
        // deferred deletes until no UIAlertPanel remains. Otherwise the next round, or the code
        // below, could pick up this dialog's buttons.
        testsupport::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return w.root->findChildren<QWidget*>("UIAlertPanel").isEmpty();
        });
    }
    // Two activations of the same dialog's buttons: only the first acts.
    int confirms = 0, cancels = 0;
    alert([&] { ++confirms; }, {.cancelCallBack = [&] { ++cancels; }});
    UIButton* confirm = button("UIAlertConfirm");
    UIButton* cancel = button("UIAlertCancel");
    // click() runs synchronously with no event loop in between, so the guard against a second
    // answer must already hold on return. The cancel click after a confirm must not run its
    // callback either.
    confirm->click();
    confirm->click();
    cancel->click();
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(w.root->routes().size(), 1);
}

// With isWanring the confirm fill becomes dangerFont, while cancel stays a transparent outline
// drawn in secondryBoder. A second alert with default options must show the primary fill again, so
// the style does not stick.
TEST_F(DialogTest, WarningStyleColoursOnlyTheConfirmButton) {
    alert([] {}, {.isWanring = true});
    UIButton* confirm = button("UIAlertConfirm");
    UIButton* cancel = button("UIAlertCancel");
    ASSERT_TRUE(confirm && cancel);
    EXPECT_EQ(confirm->resolved().backgroundColor, UIColor::dangerFont());
    EXPECT_EQ(cancel->resolved().backgroundColor, QColor(Qt::transparent));
    EXPECT_EQ(cancel->resolved().side->color, UIColor::secondryBoder());
    // Popping and flushing makes the lookup below find the new alert's confirm, not the warning
    // one.
    UIRouter::pop(UIRouter::rcontext());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    alert([] {});
    EXPECT_EQ(button("UIAlertConfirm")->resolved().backgroundColor, UIColor::primary());
}

// Covers short, multi-line and 60-sentence messages in English and Chinese. Each button must be
// visible, 32 px tall and inside the panel. Its label's text must fit the label width and its
// label height must hold ascent plus descent. layoutcheck::all must report nothing.
TEST_F(DialogTest, ButtonsAreWholeForEveryMessageLength) {
    QString longEn, longZh;
    for (int i = 0; i < 60; ++i) {
        longEn += QStringLiteral("A long line of the message number %1. ").arg(i);
        longZh += QStringLiteral("这是一条很长的提示信息，第%1句。").arg(i);
    }
    struct Case {
        QString title, message, cancel, confirm;
    };
    const Case cases[] = {
        {"Log Out", "Are you sure you want to log out?", "Cancel", "Log Out"},
        {"Quit", "Are you sure you want to quit?\nThe console windows close.\nAny transfer stops.",
         "Cancel", "Quit"},
        {"Notice", longEn, "Cancel", "Confirm"},
        {"退出登录", "确定要退出登录吗？", "取消", "退出登录"},
        {"退出", "确定要退出吗？\n远程控制窗口将关闭。\n传输将停止。", "取消", "退出"},
        {"提示", longZh, "取消", "确定"},
    };
    for (const Case& c : cases) {
        // Failure messages carry the title and the first 20 characters of the message to tell
        // cases apart.
        const std::string tag = (c.title + " / " + c.message.left(20)).toStdString();
        // Unlike alert(), this passes the case's own title as the argument after the callback.
        UIDialog::showDeskAlertDiaLog(
            UIRouter::rcontext(), c.cancel, c.message, c.confirm, [] {}, c.title);
        // Lets the layout settle before any geometry is read.
        QCoreApplication::processEvents();
        auto* panel = w.root->findChild<QWidget*>("UIAlertPanel");
        ASSERT_TRUE(panel) << tag;
        // The panel rectangle is in window coordinates, so button rectangles mapped the same way
        // can be compared with contains.
        const QRect pg(panel->mapTo(w.window.get(), QPoint(0, 0)), panel->size());
        for (const char* name : {"UIAlertCancel", "UIAlertConfirm"}) {
            UIButton* b = button(name);
            ASSERT_TRUE(b && b->isVisible()) << tag << " " << name;
            const QRect bg(b->mapTo(w.window.get(), QPoint(0, 0)), b->size());
            EXPECT_EQ(bg.height(), 32) << tag << " " << name;
            EXPECT_TRUE(pg.contains(bg)) << tag << " " << name;
            auto* label = b->findChild<UIText*>();
            ASSERT_TRUE(label) << tag;
            const QFontMetricsF fm(label->effectiveFont());
            // horizontalAdvance is fractional while the label width is whole pixels; the 0.5
            // allows for that rounding.
            EXPECT_LE(fm.horizontalAdvance(label->text()), label->width() + 0.5) << tag << name;
            EXPECT_TRUE(b->rect().contains(QRect(label->mapTo(b, QPoint(0, 0)), label->size())))
                << tag << " " << name;
            EXPECT_GE(label->height(), qCeil(fm.ascent() + fm.descent())) << tag << " " << name;
        }
        EXPECT_TRUE(layoutcheck::all(w.window.get()).isEmpty())
            << tag << "\n"
            << layoutcheck::all(w.window.get()).join('\n').toStdString();
        // Pop, flush and make sure no panel survives, so the next case's findChild sees only its
        // own alert.
        UIRouter::pop(UIRouter::rcontext());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(w.root->findChildren<QWidget*>("UIAlertPanel").isEmpty());
    }
}

// Two hundred sentences are far taller than the window. The panel must cap its height at the
// window minus 16 px top and bottom and scroll the message instead. The confirm button must stay
// inside the panel and visible rather than be pushed out.
TEST_F(DialogTest, LongMessageScrollsAndButtonsStayVisible) {
    QString longText;
    for (int i = 0; i < 200; ++i)
        longText += QStringLiteral("A long line of the message number %1. ").arg(i);
    alert([] {}, {}, longText);
    auto* panel = w.root->findChild<QWidget*>("UIAlertPanel");
    auto* scroll = w.root->findChild<QScrollArea*>("UIAlertScroll");
    ASSERT_TRUE(panel && scroll);
    QCoreApplication::processEvents();
    // The panel keeps a 16-px inset from the window's top and bottom.
    const QRect g(panel->mapTo(w.root, QPoint(0, 0)), panel->size());
    EXPECT_GE(g.top(), 16);
    EXPECT_LE(g.bottom(), w.root->height() - 16);
    // A maximum above 0 proves the message really overflows its scroll area.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    UIButton* confirm = button("UIAlertConfirm");
    const QRect cg(confirm->mapTo(w.root, QPoint(0, 0)), confirm->size());
    EXPECT_TRUE(g.contains(cg));
    EXPECT_TRUE(confirm->isVisible());
}

// The alert is opened with the desk dialog's page as context on top of that dialog, making 3
// routes. Confirming must pop only the alert, leaving 2 routes and the desk dialog's result
// pending.
TEST_F(DialogTest, AlertOnTopOfDeskDialogClosesOnlyItself) {
    QWidget* desk = nullptr;
    // The builder stores the page in desk; the next call uses it, so it relies on the builder
    // having run before deskDialogTo returns.
    auto deskRes = UIRouter::deskDialogTo([&] { return desk = page("Desk"); });
    bool confirmed = false;
    UIDialog::showDeskAlertDiaLog(
        desk, "Cancel", "Text", "OK", [&] { confirmed = true; }, "T");
    EXPECT_EQ(w.root->routes().size(), 3);
    clickAt(w.window.get(), centreIn(button("UIAlertConfirm"), w.window.get()));
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(w.root->routes().size(), 2);
    EXPECT_FALSE(deskRes.isCompleted());
}

// ---- popup menu ---------------------------------------------------------------

namespace {

// Builds n entries item0 to item{n-1}, each using its name as both value and text. A tap appends
// "tap itemN" to log. The log pointer is captured by value, so the list must outlive any tap.
QList<UIPopupMenuItem*> items(QStringList* log, int n = 3) {
    QList<UIPopupMenuItem*> out;
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("item%1").arg(i);
        out.append(new UIPopupMenuItem({.value = name, .textText = name, .onTap = [log, name] {
                                            log->append("tap " + name);
                                        }}));
    }
    return out;
}

// Places a Menu button on the root's top page at pos, in page coordinates, 60x30 unless a size is
// given.
UIButton* anchorAt(RootWindow& w, QPoint pos, QSize size = QSize(60, 30)) {
    auto* a = UIButton::text([] {}, "Menu");
    a->setParent(w.root->topRoute()->page());
    a->setGeometry(QRect(pos, size));
    a->show();
    return a;
}

} // namespace

// The menu's result must receive the chosen value before the entry's onTap runs, and the menu
// route must be gone afterwards.
TEST_F(DialogTest, MenuDeliversTheValueBeforeTheAction) {
    QStringList log;
    UIButton* a = anchorAt(w, QPoint(100, 100));
    auto res = UIPopMenu::showMenu(a, [&](QWidget*, std::function<void()>) { return items(&log); });
    res.then([&](const QVariant& v) { log.append("value " + v.toString()); });
    auto* route = qobject_cast<UIPopupRoute*>(w.root->topRoute());
    ASSERT_TRUE(route);
    // n entries get n - 1 separators: 3 gives 2 here, and 20 gives 19 below.
    EXPECT_EQ(route->separatorCount(), 2);
    auto entries = route->page()->findChildren<UIPopupMenuItem*>();
    ASSERT_EQ(entries.size(), 3);
    // Press and release without running the event loop in between: the value
    // arrives during the release, the action only afterwards.
    const QPoint at = centreIn(entries[1], w.window.get());
    QTest::mousePress(w.window->windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(w.window->windowHandle(), Qt::LeftButton, {}, at);
    // The tap runs after the release returns, so the test polls until both log lines have arrived.
    EXPECT_TRUE(testsupport::waitUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log, (QStringList{"value item1", "tap item1"}));
    EXPECT_EQ(w.root->routes().size(), 1);
}

// Each case places a 20x20 anchor, then checks that the panel stays at least 8 px inside the root
// on every side and is 120 to 300 px wide. Some cases add a placement check chosen by the prefix
// of `what`.
TEST_F(DialogTest, MenuOpensBelowTheAnchorAndStaysInsideTheWindow) {
    struct Case {
        const char* what;
        QPoint anchor;
        QPointF offset;
    };
    // "near the top" puts the anchor partly above the window. "near the left edge" adds a -20
    // offset that pushes the panel left, which clamping must undo.
    const QList<Case> cases = {
        {"left half: left edges aligned", {100, 100}, {}},
        {"right half: right edges aligned", {600, 100}, {}},
        {"offset 5 below", {100, 100}, {0, 5}},
        {"near the right edge", {780, 100}, {}},
        {"near the left edge", {0, 100}, {-20, 0}},
        {"near the bottom", {100, 580}, {}},
        {"near the top", {100, -40}, {}},
    };
    for (const Case& c : cases) {
        QStringList log;
        UIButton* a = anchorAt(w, c.anchor, QSize(20, 20));
        UIPopMenu::showMenu(a, [&](QWidget*, std::function<void()>) { return items(&log); },
                            {.offset = c.offset});
        auto* route = qobject_cast<UIPopupRoute*>(w.root->topRoute());
        ASSERT_TRUE(route) << c.what;
        const QRect g = route->panelGeometry();
        const QRect win = w.root->rect();
        EXPECT_GE(g.left(), 8) << c.what;
        // QRect::right() is left + width - 1, so +1 gives the outer edge. For example, on a root
        // 800 wide, right() of 791 puts the edge at exactly 800 - 8.
        EXPECT_LE(g.right() + 1, win.width() - 8) << c.what;
        EXPECT_GE(g.top(), 8) << c.what;
        EXPECT_LE(g.bottom() + 1, win.height() - 8) << c.what;
        EXPECT_GE(g.width(), 120) << c.what;
        EXPECT_LE(g.width(), 300) << c.what;
        const QRect ag(a->mapTo(w.root, QPoint(0, 0)), a->size());
        if (QString(c.what).startsWith("left half")) {
            EXPECT_EQ(g.left(), ag.left()) << c.what;
        }
        if (QString(c.what).startsWith("right half")) {
            EXPECT_EQ(g.right(), ag.right()) << c.what;
        }
        if (QString(c.what).startsWith("offset")) {
            // Anchor at y 100, height 20, has bottom() 119, so with offset (0, 5) the panel top
            // must be 119 + 1 + 5 = 125.
            EXPECT_EQ(g.top(), ag.bottom() + 1 + 5) << c.what;
        }
        // With no offset the panel starts right under the anchor: top 120 for this anchor.
        if (QString(c.what).startsWith("left half")) {
            EXPECT_EQ(g.top(), ag.bottom() + 1) << c.what;
        }
        // No room below an anchor at y 580, so the panel is clamped to end exactly 8 px above the
        // root's bottom.
        if (QString(c.what).startsWith("near the bottom")) {
            EXPECT_EQ(g.bottom() + 1, win.height() - 8) << c.what;
        }
        // Pops the menu and deletes the anchor so the next case starts with only the page.
        w.root->pop();
        delete a;
    }
}

// Twenty entries exceed the cap, so the panel is 400 px tall and its list scrolls. A click at
// (700, 550), far from the anchor at (100, 40), closes the menu.
TEST_F(DialogTest, LongMenuScrollsAndOutsideTapClosesWithoutValue) {
    QStringList log;
    UIButton* a = anchorAt(w, QPoint(100, 40));
    auto res =
        UIPopMenu::showMenu(a, [&](QWidget*, std::function<void()>) { return items(&log, 20); });
    auto* route = qobject_cast<UIPopupRoute*>(w.root->topRoute());
    ASSERT_TRUE(route);
    EXPECT_EQ(route->panelGeometry().height(), 400);
    EXPECT_EQ(route->separatorCount(), 19);
    auto* scroll = route->panel()->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // A tap outside the panel closes it with no value and runs no action.
    clickAt(w.window.get(), QPoint(700, 550));
    EXPECT_TRUE(res.isCompleted());
    // An outside tap completes the result with an invalid QVariant rather than any entry's value.
    EXPECT_FALSE(res.value().isValid());
    // Gives a deferred tap the chance to run, so an empty log means none was queued.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.isEmpty());
}

// With real durations, the reveal animation is stepped to its midpoint, where the panel mask
// covers less than the full height. The mask must be cleared once the animation ends. Calling the
// rebuild function handed to the builder must run the builder again in place.
TEST_F(DialogTest, MenuRebuildsAndUnfoldsOverItsAnimation) {
    UITransitions::setDurationScale(1);
    QStringList log;
    int builds = 0;
    std::function<void()> rebuild;
    UIButton* a = anchorAt(w, QPoint(100, 40));
    UIPopMenu::showMenu(a, [&](QWidget*, std::function<void()> r) {
        ++builds;
        rebuild = r;
        // The first build gives 2 entries and a rebuild gives 4, which is why 3 separators are
        // expected at the end.
        return items(&log, builds == 1 ? 2 : 4);
    });
    auto* route = qobject_cast<UIPopupRoute*>(w.root->topRoute());
    ASSERT_TRUE(route);
    // Mid-way the panel is only partly revealed (the animation is put there).
    auto* reveal = route->findChild<QVariantAnimation*>();
    ASSERT_TRUE(reveal);
    // Setting the time directly freezes the reveal at half its duration, so the mask check does
    // not depend on timing.
    reveal->setCurrentTime(reveal->duration() / 2);
    EXPECT_FALSE(route->panel()->mask().isEmpty());
    EXPECT_LT(route->panel()->mask().boundingRect().height(), route->panel()->height());
    // Waits up to 2000 ms for the real animation to finish.
    ASSERT_TRUE(testsupport::waitUntil([&] { return route->panel()->mask().isEmpty(); }, 2000));
    rebuild();
    EXPECT_EQ(builds, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(route->separatorCount(), 3);
}

// A UINavigator nested in a pushed page, 210 px from the left. By default the menu goes onto the
// anchor's nearest navigator, the pane, giving it 2 routes while the root keeps 1.
// useRootNavigator puts the second menu on the root instead.
TEST_F(DialogTest, MenuInAPaneStaysInThePane) {
    UINavigator* pane = nullptr;
    UIRouter::pushTo(
        [&] {
            auto* tab = new QWidget;
            auto* l = new QHBoxLayout(tab);
            l->setContentsMargins(210, 0, 0, 0);
            pane = new UINavigator([] { return page("Pane"); }, UIRouteSettings{"HomeTab", {}});
            l->addWidget(pane);
            return tab;
        },
        {.clearStack = true});
    QCoreApplication::processEvents();
    auto* a = UIButton::text([] {}, "Menu");
    a->setParent(pane->topRoute()->page());
    a->setGeometry(0, 10, 20, 20);
    a->show();
    QStringList log;
    UIPopMenu::showMenu(a, [&](QWidget*, std::function<void()>) { return items(&log); });
    EXPECT_EQ(pane->routes().size(), 2);
    EXPECT_EQ(w.root->routes().size(), 1);
    UIPopMenu::showMenu(a, [&](QWidget*, std::function<void()>) { return items(&log); },
                        {.useRootNavigator = true});
    EXPECT_EQ(w.root->routes().size(), 2);
}
