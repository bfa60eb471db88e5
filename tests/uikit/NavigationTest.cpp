/*
 * Tests of page navigation through the UIRouter facade over the root navigator of a window from
 * makeRoot, whose stack the tests expect to start as a single route named Start. Pages are pushed
 * with pushTo and its options (replace, clearStack, routeName, context), dialogs with
 * deskDialogTo, and each push returns a result that completes when the route is popped, replaced
 * or removed. The tests check stack names, result values, observer and RouteAware callbacks, a
 * nested pane navigator, modal blocking and where the focus goes, transition timing, awaiting a
 * result in a coroutine and lazily created providers. SetUp zeroes the transition scale, so most
 * pushes and pops take effect before the call returns.
 */
#include "tests/support/TestSupport.h"
#include "tests/uikit/UiKitTestUtil.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/nav/UITransitions.h"
#include "uikit/overlay/UIModalGuard.h"
#include "uikit/overlay/UIToast.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Route settings carrying only a name; the second member is left empty.
UIRouteSettings named(const QString& n) {
    return UIRouteSettings{n, {}};
}

class NavigationTest : public ::testing::Test {
protected:
    // A scale of zero lets the synchronous assertions that follow a push or pop hold without
    // waiting; tests that need animation set the scale themselves.
    void SetUp() override {
        UITransitions::setDurationScale(0);
        w = makeRoot();
    }
    RootWindow w;
};

// Records RouteAware calls of one page.
struct Recorder : UIRouteAware {
    QString name;
    QStringList* log;
    Recorder(QString n, QStringList* l) : name(std::move(n)), log(l) {}
    void didPush() override { log->append(name + ":didPush"); }
    void didPushNext() override { log->append(name + ":didPushNext"); }
    void didPop() override { log->append(name + ":didPop"); }
    void didPopNext() override { log->append(name + ":didPopNext"); }
};

} // namespace

// The builder lambda runs inside pushTo, so b is set by the time pushTo returns.
TEST_F(NavigationTest, PushAndPopDeliverResultsWithoutAnimation) {
    QWidget* b = nullptr;
    auto res = UIRouter::pushTo([&] { return b = page("B"); }, {.routeSettings = named("B")});
    // No transition: the page is up at once and the one below is hidden.
    EXPECT_EQ(w.root->routeNames(), (QStringList{"Start", "B"}));
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(w.root->routes().first()->host()->isVisible());
    // The result stays pending as long as B is on the stack.
    EXPECT_FALSE(res.isCompleted());

    QVariant got;
    // The continuation runs within pop, so got already holds 42 when it is checked two lines
    // later.
    res.then([&](const QVariant& v) { got = v; });
    UIRouter::pop(b, 42);
    EXPECT_TRUE(res.isCompleted());
    EXPECT_EQ(got.toInt(), 42);
    EXPECT_EQ(w.root->routeNames(), (QStringList{"Start"}));
    EXPECT_TRUE(w.root->routes().first()->host()->isVisible());
    // Popping the only route does nothing.
    UIRouter::pop(UIRouter::rcontext());
    EXPECT_EQ(w.root->routeNames(), (QStringList{"Start"}));
}

TEST_F(NavigationTest, ReplaceClearStackAndRouteNameTable) {
    struct Case {
        const char* what;
        UIPushOptions opts;
        QStringList expected;
    };
    // Expected stacks, given the starting stack Start, HomeTab, A, B: clearStack with a routeName
    // keeps every route up to and including the named one; with no name, or a name not on the
    // stack, it keeps none; routeName alone changes nothing; and clearStack takes precedence over
    // replace.
    const QList<Case> cases = {
        {"plain push", {}, {"Start", "HomeTab", "A", "B", "New"}},
        {"replace", {.replace = true}, {"Start", "HomeTab", "A", "New"}},
        {"clear stack, no name", {.clearStack = true}, {"New"}},
        {"clear stack to HomeTab",
         {.clearStack = true, .routeName = QString("HomeTab")},
         {"Start", "HomeTab", "New"}},
        {"routeName without clearStack pushes normally",
         {.routeName = QString("HomeTab")},
         {"Start", "HomeTab", "A", "B", "New"}},
        {"clearStack wins over replace",
         {.clearStack = true, .replace = true, .routeName = QString("HomeTab")},
         {"Start", "HomeTab", "New"}},
        {"clear stack to a missing name",
         {.clearStack = true, .routeName = QString("Nope")},
         {"New"}},
    };
    // Each case starts with a clearStack push of Start with no routeName, which drops everything
    // the previous case left.
    for (const Case& c : cases) {
        // Rebuild: Start, HomeTab, A, B.
        UIRouter::pushTo([] { return page("Start"); },
                         {.clearStack = true, .routeSettings = named("Start")});
        for (const char* n : {"HomeTab", "A", "B"})
            UIRouter::pushTo([n] { return page(n); }, {.routeSettings = named(n)});
        ASSERT_EQ(w.root->routeNames(), (QStringList{"Start", "HomeTab", "A", "B"})) << c.what;

        UIPushOptions o = c.opts;
        o.routeSettings = named("New");
        UIRouter::pushTo([] { return page("New"); }, o);
        EXPECT_EQ(w.root->routeNames(), c.expected) << c.what;
        // Runs the posted events left by the case, such as deferred deletion of removed pages,
        // before the next rebuild.
        QCoreApplication::processEvents();
    }
}

// Replacing B completes its result with an invalid QVariant, while A, still on the stack, stays
// pending until the clearStack push removes it.
TEST_F(NavigationTest, RemovedAndReplacedRoutesCompleteWithoutValue) {
    auto a = UIRouter::pushTo([] { return page("A"); }, {.routeSettings = named("A")});
    auto b = UIRouter::pushTo([] { return page("B"); }, {.routeSettings = named("B")});
    UIRouter::pushTo([] { return page("C"); }, {.replace = true, .routeSettings = named("C")});
    EXPECT_TRUE(b.isCompleted());
    EXPECT_FALSE(b.value().isValid());
    EXPECT_FALSE(a.isCompleted());
    UIRouter::pushTo([] { return page("D"); }, {.clearStack = true});
    EXPECT_TRUE(a.isCompleted());
    EXPECT_FALSE(a.value().isValid());
    // Old pages are gone once the event loop has run.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return w.root->findChildren<UIRouteHost*>().size() == 1;
    }));
}

TEST_F(NavigationTest, PopUntilHomeTabAndStopsAtBottom) {
    for (const char* n : {"HomeTab", "A", "B", "C"})
        UIRouter::pushTo([n] { return page(n); }, {.routeSettings = named(n)});
    QList<UIRouteResult> results;
    // With no argument popUntil pops down to the route named HomeTab, here removing C, B and A.
    UIRouter::popUntil();
    EXPECT_EQ(w.root->routeNames(), (QStringList{"Start", "HomeTab"}));
    // Already there: nothing happens.
    UIRouter::popUntil();
    EXPECT_EQ(w.root->routeNames(), (QStringList{"Start", "HomeTab"}));
    // No route named HomeTab: stops at the bottom route.
    UIRouter::pushTo([] { return page("X"); }, {.clearStack = true, .routeSettings = named("X")});
    UIRouter::pushTo([] { return page("Y"); }, {.routeSettings = named("Y")});
    UIRouter::popUntil();
    EXPECT_EQ(w.root->routeNames(), (QStringList{"X"}));
}

TEST_F(NavigationTest, PanePushesStayInPaneAndPopFromFirstPageClosesRootTop) {
    // A tab page with a nested pane navigator whose first route is HomeTab.
    UINavigator* pane = nullptr;
    QWidget* paneHome = nullptr;
    UIRouter::pushTo(
        [&] {
            auto* tab = new QWidget;
            auto* l = new QVBoxLayout(tab);
            // The pane's first route is named HomeTab, and the pane is given the desk device
            // observer, which the next assertion shows is then bound to the pane.
            pane = new UINavigator([&] { return paneHome = page("PaneHome"); }, named("HomeTab"),
                                   {.observers = {UIRouter::deskDeviceObserver()}});
            l->addWidget(pane);
            return tab;
        },
        {.clearStack = true, .routeSettings = named("HomeTab")});
    ASSERT_TRUE(pane && paneHome);
    EXPECT_EQ(UIRouter::deskDeviceObserver()->navigator(), pane);

    QWidget* details = nullptr;
    // Passing a page of the pane as context routes the push into the pane; the root stack keeps
    // only the tab page.
    UIRouter::pushTo([&] { return details = page("Details"); },
                     {.context = paneHome, .routeSettings = named("Details")});
    EXPECT_EQ(pane->routeNames(), (QStringList{"HomeTab", "Details"}));
    EXPECT_EQ(w.root->routeNames(), (QStringList{"HomeTab"}));

    // A dialog on the root; pop from the pane's first page closes it.
    UIRouter::pop(details);
    EXPECT_EQ(pane->routeNames(), (QStringList{"HomeTab"}));
    // The dialog goes onto the root navigator, making two root routes.
    auto dlg = UIRouter::deskDialogTo([] { return page("Dialog"); });
    EXPECT_EQ(w.root->routes().size(), 2);
    // PaneHome is the pane's first route, so this pop falls through to the root's top and closes
    // the dialog, whose result receives the value.
    UIRouter::pop(paneHome, QStringLiteral("closed"));
    EXPECT_EQ(pane->routeNames(), (QStringList{"HomeTab"}));
    EXPECT_EQ(w.root->routes().size(), 1);
    EXPECT_EQ(dlg.value().toString(), QStringLiteral("closed"));
    // Nothing left to pop anywhere: nothing happens.
    UIRouter::pop(paneHome);
    EXPECT_EQ(pane->routeNames(), (QStringList{"HomeTab"}));
    EXPECT_EQ(w.root->routes().size(), 1);

    // popUntil from inside the pane acts on the pane.
    QWidget* p1 = nullptr;
    // The context decides the navigator: p1 is pushed into the pane, and P2 goes on top of it in
    // the same pane.
    UIRouter::pushTo([&] { return p1 = page("P1"); }, {.context = paneHome});
    UIRouter::pushTo([] { return page("P2"); }, {.context = p1});
    // popUntil with a pane page acts on the pane and pops back to its first route, named HomeTab.
    UIRouter::popUntil(p1);
    EXPECT_EQ(pane->routeNames(), (QStringList{"HomeTab"}));
}

TEST_F(NavigationTest, ObserverCallsInOrder) {
    QStringList log;
    UIRouteObserver* obs = UIRouter::observer();
    Recorder home("Start", &log);
    // The log shows that subscribing delivers didPush at once; pushing A then gives
    // Start:didPushNext, and subscribing A's recorder gives A:didPush.
    obs->subscribe(&home, w.root->topRoute());
    QWidget* a = nullptr;
    UIRouter::pushTo([&] { return a = page("A"); }, {.routeSettings = named("A")});
    Recorder recA("A", &log);
    obs->subscribe(&recA, UIRoute::of(a));
    // A dialog is not a page: subscribers hear nothing.
    UIRouter::deskDialogTo([] { return page("D"); });
    // Pushing and popping the dialog adds nothing to the log; pushing B gives A:didPushNext,
    // popping it A:didPopNext, and popping A gives Start:didPopNext before A:didPop.
    UIRouter::pop(UIRouter::rcontext());
    UIRouter::pushTo([] { return page("B"); });
    UIRouter::pop(UIRouter::rcontext());
    UIRouter::pop(a);
    EXPECT_EQ(log, (QStringList{"Start:didPush", "Start:didPushNext", "A:didPush", "A:didPushNext",
                                "A:didPopNext", "Start:didPopNext", "A:didPop"}));

    // Navigator-level signals report every route, also replacements and removals.
    QStringList events;
    QObject ctx; // connections end with the test
    QObject::connect(obs, &UIRouteObserver::didPush, &ctx,
                     [&](UIRoute* r, UIRoute*) { events << "push " + r->name(); });
    QObject::connect(obs, &UIRouteObserver::didPop, &ctx,
                     [&](UIRoute* r, UIRoute*) { events << "pop " + r->name(); });
    QObject::connect(obs, &UIRouteObserver::didReplace, &ctx, [&](UIRoute* r, UIRoute* o) {
        events << "replace " + o->name() + ">" + r->name();
    });
    QObject::connect(obs, &UIRouteObserver::didRemove, &ctx,
                     [&](UIRoute* r, UIRoute*) { events << "remove " + r->name(); });
    UIRouter::pushTo([] { return page("X"); }, {.routeSettings = named("X")});
    UIRouter::pushTo([] { return page("Y"); }, {.replace = true, .routeSettings = named("Y")});
    UIRouter::pushTo([] { return page("Z"); }, {.clearStack = true, .routeSettings = named("Z")});
    // The clearStack push of Z reports the push first, then a removal for each dropped route from
    // the top down: Y, then Start.
    EXPECT_EQ(events, (QStringList{"push X", "replace X>Y", "push Z", "remove Y", "remove Start"}));
}

// The recorder is destroyed at the end of the inner block, so the only entry is the didPush
// delivered at subscription; pushing and popping B would otherwise add T:didPushNext and
// T:didPopNext.
TEST_F(NavigationTest, ObserverLetsGoOfDestroyedSubscribers) {
    QStringList log;
    QWidget* a = nullptr;
    UIRouter::pushTo([&] { return a = page("A"); });
    {
        Recorder temp("T", &log);
        UIRouter::observer()->subscribe(&temp, UIRoute::of(a));
    }
    UIRouter::pushTo([] { return page("B"); });
    UIRouter::pop(UIRouter::rcontext());
    EXPECT_EQ(log, QStringList{"T:didPush"});
}

TEST_F(NavigationTest, DeskDialogIgnoresBarrierAndEscapeAndBlocksKeys) {
    // A field on the page beneath has focus.
    auto* field = new QLineEdit;
    UIRouter::pushTo([field] {
        auto* p = new QWidget;
        (new QVBoxLayout(p))->addWidget(field);
        return p;
    });
    field->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(field->hasFocus());

    QWidget* dialogPage = nullptr;
    auto res = UIRouter::deskDialogTo([&] {
        dialogPage = page("Dialog");
        dialogPage->setFixedSize(380, 400);
        return dialogPage;
    });
    ASSERT_TRUE(dialogPage);
    // The fixed-size dialog page is centred in the root navigator's rect.
    EXPECT_EQ(dialogPage->geometry().center(), w.root->rect().center());
    // Barrier: a click outside the dialog.
    clickAt(w.window.get(), QPoint(10, 10));
    keyClick(w.window.get(), Qt::Key_Escape);
    // Start, the page with the field and the dialog: neither the barrier click nor Escape closes a
    // desk dialog.
    EXPECT_EQ(w.root->routes().size(), 3);
    EXPECT_FALSE(res.isCompleted());
    // Typing does not reach the page beneath, neither routed nor sent to it.
    EXPECT_FALSE(field->hasFocus());
    typeText(w.window.get(), "abc");
    // Keys sent straight to the field are dropped too, not only those routed through the window.
    QTest::keyClicks(field, "xyz");
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(UIModalGuard::isBlocked(field));
    // While the guard blocks the field it cannot take the focus back.
    field->setFocus();
    EXPECT_FALSE(field->hasFocus());

    UIRouter::pop(dialogPage);
    EXPECT_TRUE(res.isCompleted());
    // Popping the dialog lifts the block and, as checked next, gives the focus back to the field
    // that had it.
    EXPECT_FALSE(UIModalGuard::isBlocked(field));
    // Focus comes back to the field the page had.
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, "ok");
    EXPECT_EQ(field->text(), QStringLiteral("ok"));
}

// Routes popped while the loading overlay holds the focus (an error that sends
// the user back): when it closes, the focus goes where the page now on top had
// it, or where that page starts, never into a page on its way out nor on to
// the next Tab stop of the window.
TEST_F(NavigationTest, RoutesPoppedUnderTheLoadingOverlayGiveTheFocusToTheNewTop) {
    // Each case is run on a fresh HomeTab page pushed with clearStack.
    struct Case {
        const char* what;
        qreal scale;     // transitions as the program runs them, or zeroed
        bool popUntil;   // back to HomeTab past a page, or only the dialog popped
        bool openerGoes; // the control that opened the road is gone meanwhile
    };
    const QList<Case> cases = {
        {"dialog popped, no transitions", 0, false, false},
        {"dialog popped, transitions", 1, false, false},
        {"back to HomeTab, no transitions", 0, true, false},
        {"back to HomeTab, transitions", 1, true, false},
        {"back to HomeTab, the opener gone", 1, true, true},
    };
    // A Tab stop outside the navigator (the window's caption).
    auto* caption = new QPushButton(QStringLiteral("Minimize"), w.window.get());
    // The caption button outside the navigator is the Tab stop the focus must never fall to.
    caption->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The scale is set per case because the last case leaves it at 1; SetUp resets it to zero
        // for the next test.
        UITransitions::setDurationScale(c.scale);
        QPointer<QPushButton> first;
        QPointer<QPushButton> opener;
        UIRouter::pushTo(
            [&] {
                QWidget* p = page("HomeTab");
                p->layout()->addWidget(first = new QPushButton(QStringLiteral("First")));
                p->layout()->addWidget(opener = new QPushButton(QStringLiteral("Opener")));
                return p;
            },
            {.clearStack = true, .routeSettings = named("HomeTab")});
        // The opener holds the focus when the overlay later takes it.
        opener->setFocus();
        ASSERT_TRUE(opener->hasFocus());
        if (c.popUntil) {
            auto* pageField = new QLineEdit;
            UIRouter::pushTo([pageField] {
                QWidget* p = page("A");
                p->layout()->addWidget(pageField);
                return p;
            });
            // With transitions the new page takes the focus only once its animation is over, so
            // the test polls.
            ASSERT_TRUE(testsupport::waitUntil([&] { return pageField->hasFocus(); }));
        }
        QPointer<QLineEdit> field = new QLineEdit;
        UIRouter::deskDialogTo([&] {
            QWidget* p = page("Dialog");
            p->layout()->addWidget(field);
            p->setFixedSize(380, 400);
            return p;
        });
        // The field is null-checked because the QPointer reads null if the dialog page is gone.
        ASSERT_TRUE(testsupport::waitUntil([&] { return field && field->hasFocus(); }));

        // The loading overlay takes the focus off the dialog's field, so the pops below happen
        // while neither the dialog nor the page beneath holds it.
        UIToast::showLoading();
        ASSERT_FALSE(field->hasFocus());
        if (c.openerGoes)
            delete opener;
        if (c.popUntil)
            UIRouter::popUntil();
        else
            UIRouter::pop(field);
        UIToast::close();
        // Polls until the dialog's field has been deleted and HomeTab is on top, flushing deferred
        // deletions on each try.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !field && w.root->routeNames().last() == QStringLiteral("HomeTab");
        }));
        // The control the HomeTab page had focused, or its first control when that one is gone.
        QWidget* expected = c.openerGoes ? first.data() : opener.data();
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << "focus on "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString() + " " +
                          QApplication::focusWidget()->metaObject()->className()
                    : std::string("nothing"));
        EXPECT_FALSE(caption->hasFocus());
    }
}

TEST_F(NavigationTest, AFocusedControlThatGoesHandsTheFocusToTheNearestOfItsPage) {
    struct Case {
        const char* what;
        bool onLayer; // on a card laid over the navigator's pages, or on the page
        bool deleted; // deleted, or hidden
    };
    const QList<Case> cases = {
        {"hidden", false, false},
        {"deleted", false, true},
        {"on a card over the page, hidden", true, false},
        {"on a card over the page, deleted", true, true},
    };
    // A Tab stop outside the navigator (the window's caption): Qt's next
    // after the page's last control, round the window's chain.
    auto* caption = new QPushButton(QStringLiteral("Minimize"), w.window.get());
    caption->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // QPointers read null once a button is deleted, so the expectations and the final delete
        // of the card stay valid in every case.
        QPointer<QPushButton> top, near, last;
        UIRouter::pushTo(
            [&] {
                QWidget* p = page("Page");
                p->layout()->addWidget(top = new QPushButton(QStringLiteral("Top")));
                p->layout()->addWidget(near = new QPushButton(QStringLiteral("Near")));
                p->layout()->addWidget(last = new QPushButton(QStringLiteral("Last")));
                return p;
            },
            {.clearStack = true, .routeSettings = named("Page")});
        QPointer<QWidget> card;
        QPointer<QPushButton> gone = last;
        // On the page, losing Last hands the focus back to Near, the control before it, and not on
        // round the window's chain to the caption.
        QPushButton* expected = near;
        if (c.onLayer) {
            // A notice card laid over the page, where its Last control is.
            card = new QWidget(w.root);
            auto* l = new QVBoxLayout(card);
            l->addWidget(gone = new QPushButton(QStringLiteral("Close")));
            QRect over(QPoint(), QSize(180, 60));
            over.moveCenter(last->mapTo(w.root, last->rect().center()));
            card->setGeometry(over);
            card->show();
            card->raise();
            expected = last;
        }
        gone->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(gone->hasFocus());
        // The whole card is hidden or deleted in the layer cases, the Last button itself in the
        // page cases.
        QWidget* what = c.onLayer ? card.data() : gone.data();
        if (c.deleted)
            delete what;
        else
            what->hide();
        EXPECT_TRUE(testsupport::waitUntil([] { return QApplication::focusWidget() != nullptr; }))
            << "the focus went nowhere";
        auto* now = qobject_cast<QPushButton*>(QApplication::focusWidget());
        EXPECT_EQ(now, expected) << "focus on " << (now ? now->text().toStdString() : "no button");
        EXPECT_FALSE(caption->hasFocus());
        // Deleting a null QPointer in the page cases is a no-op.
        delete card;
    }
}

TEST_F(NavigationTest, TransitionsRunTheirDurationWhenNotZeroed) {
    UITransitions::setDurationScale(1);
    QElapsedTimer t;
    t.start();
    // The route is built and pushed on the root directly, as the facade never animates, with a
    // fade-in transition.
    auto* route = new UIRoute([] { return page("Fade"); }, named("Fade"), TransitionType::fadeIn);
    bool entered = false;
    QObject::connect(route, &UIRoute::entered, [&] { entered = true; });
    w.root->push(route);
    // The page beneath stays visible until the fade is over.
    EXPECT_TRUE(w.root->routes().first()->host()->isVisible());
    EXPECT_FALSE(entered);
    ASSERT_TRUE(testsupport::waitUntil([&] { return entered; }, 3000));
    // At scale 1 the fade takes at least 200 ms before entered fires.
    EXPECT_GE(t.elapsed(), 200);
    // Runs the events queued after entered, after which the page beneath is hidden.
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.root->routes().first()->host()->isVisible());

    // Pages pushed through the facade never animate.
    t.restart();
    QWidget* p = nullptr;
    // Even with the scale still at 1, the page is visible at once and the Fade route beneath, at
    // index 1, is hidden right away.
    UIRouter::pushTo([&] { return p = page("None"); });
    EXPECT_TRUE(p->isVisible());
    EXPECT_FALSE(w.root->routes()[1]->host()->isVisible());
}

namespace {
// The coroutine runs up to the co_await on the dialog's result and resumes when the dialog is
// popped, storing the value and setting done.
QCoro::Task<void> awaitDialog(QVariant* out, bool* done) {
    const QVariant v = co_await UIRouter::deskDialogTo([] { return page("Awaited"); });
    *out = v;
    *done = true;
}
} // namespace

TEST_F(NavigationTest, CompletionCanBeAwaited) {
    QVariant got;
    bool done = false;
    // The task has reached its await and is pending, so done is still false.
    auto task = awaitDialog(&got, &done);
    EXPECT_FALSE(done);
    // Popping the dialog resumes the coroutine within this call, so done and the value are set
    // when checked.
    UIRouter::pop(UIRouter::rcontext(), QStringLiteral("value"));
    EXPECT_TRUE(done);
    EXPECT_EQ(got.toString(), QStringLiteral("value"));
}

TEST_F(NavigationTest, ProvidersAreCreatedOnFirstLookupAndKept) {
    struct Holder : QObject {
        int n = 7;
    };
    int created = 0;
    // provide only registers the factory; nothing is created until the first lookup.
    UIRouter::provide<Holder>([&] {
        ++created;
        return new Holder;
    });
    EXPECT_EQ(created, 0);
    Holder* a = UIRouter::lookup<Holder>();
    Holder* b = UIRouter::lookup<Holder>();
    // The second lookup returns the kept instance, so the factory ran once.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->n, 7);
    // A type with no provider looks up to nullptr.
    EXPECT_EQ(UIRouter::lookup<QWidget>(), nullptr);
}
