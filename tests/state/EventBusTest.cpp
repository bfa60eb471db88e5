// The event bus: exact names, payloads, delivery order, cancellation, and what happens to a
// post made while the bus is delivering.
#include "base/ServiceHost.h"
#include "core/event/EventTool.h"
#include "core/event/KvmEvent.h"
#include "tests/support/TestSupport.h"

#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// One delivery as an observer saw it: the name the observer subscribed under, plus the event's own
// name and payload, so a test can tell which observer fired and what it carried.
struct Seen {
    QString observer;
    QString name;
    QVariant data;
};

// One observer is subscribed per name, then each EventTool post fires in turn and must produce
// exactly one delivery, to the observer of the exact same name. The near misses differ only in
// case or spelling, so a match on any of them would show up as a second entry in seen.
TEST(EventBusTest, EachPostReachesOnlyTheObserversOfItsExactName) {
    // Observers of the four names as the console connection spells them, plus near misses.
    const QStringList names{"getNetworkConfigChange", "vpnConnectivityStatusChange",
                            "p2pStatusChanggeEvent",  "vpnStatusChanggeEvent",
                            "GetNetworkConfigChange", "p2pstatuschanggeevent",
                            "p2pStatusChangeEvent",   "vpnStatusChangeEvent"};
    std::vector<Seen> seen;
    // The handles are kept for the whole test, because dropping a handle ends delivery, as
    // CancellationStopsLaterDeliveries shows.
    std::vector<EventSubscription> subs;
    for (const auto& n : names)
        subs.push_back(ServiceHost::get<KvmEvent>().addObserveEvent(n, [&seen, n](const Event& e) {
            seen.push_back({n, e.name, e.data});
        }));

    struct Case {
        std::function<bool()> post;
        QString name;
        QVariant data;
    };
    // Each case pairs a post with the exact name and payload it must produce; postVpnStatusChanged
    // carries no payload, so its expected QVariant is invalid.
    const std::vector<Case> cases{
        {[] { return EventTool::postNetworkConfigChange(); }, "getNetworkConfigChange",
         QVariant(true)},
        {[] { return EventTool::postVpnConnectivityStatusChange(true); },
         "vpnConnectivityStatusChange", QVariant(true)},
        {[] { return EventTool::postVpnConnectivityStatusChange(false); },
         "vpnConnectivityStatusChange", QVariant(false)},
        {[] { return EventTool::postP2pStatusChanged(true); }, "p2pStatusChanggeEvent",
         QVariant(true)},
        {[] { return EventTool::postP2pStatusChanged(false); }, "p2pStatusChanggeEvent",
         QVariant(false)},
        {[] { return EventTool::postVpnStatusChanged(); }, "vpnStatusChanggeEvent", QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Cleared per case so that a delivery from an earlier post cannot satisfy the size check.
        seen.clear();
        ASSERT_TRUE(c.post());
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].observer, c.name);
        EXPECT_EQ(seen[0].name, c.name);
        EXPECT_EQ(seen[0].data, c.data);
        // Validity is compared on its own as well, so an absent payload must arrive as an invalid
        // QVariant and not as some value that merely compares equal.
        EXPECT_EQ(seen[0].data.isValid(), c.data.isValid());
    }
}

// Each EventTool observer helper must ignore another event's post and fire once for its own, with
// the payload readable as bool true.
TEST(EventBusTest, ToolObserversSelectTheirEvent) {
    struct Case {
        std::function<EventSubscription(EventTool::Callback)> observe;
        std::function<bool()> matching;
        std::function<bool()> other;
    };
    const std::vector<Case> cases{
        {&EventTool::addObserveNetworkConfigChange,
         [] { return EventTool::postNetworkConfigChange(); },
         [] { return EventTool::postVpnConnectivityStatusChange(true); }},
        {&EventTool::addObserveVpnConnectivityStatusChange,
         [] { return EventTool::postVpnConnectivityStatusChange(true); },
         [] { return EventTool::postNetworkConfigChange(); }},
        {&EventTool::addObserveP2pStatusChanged,
         [] { return EventTool::postP2pStatusChanged(true); },
         [] { return EventTool::postVpnStatusChanged(); }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        int calls = 0;
        std::optional<bool> value;
        // The handle lives only to the end of this iteration, so observers from earlier cases are
        // gone before the next case posts.
        auto sub = cases[i].observe([&](const Event& e) {
            ++calls;
            value = e.value<bool>();
        });
        // The unrelated post goes first, so a helper bound to the wrong name is caught before the
        // matching post could hide it.
        cases[i].other();
        EXPECT_EQ(calls, 0);
        cases[i].matching();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(value, true);
    }
}

// Three observers of one name must run in subscription order and all inside the post call, since
// the order is checked right after it returns with no event loop run in between.
TEST(EventBusTest, ObserversRunInSubscriptionOrderBeforeThePostReturns) {
    std::vector<int> order;
    std::vector<const Event*> events;
    std::vector<EventSubscription> subs;
    for (int i = 0; i < 3; ++i)
        subs.push_back(EventTool::addObserveP2pStatusChanged([&, i](const Event& e) {
            order.push_back(i);
            // Only the address is kept; it is compared after the post, never dereferenced.
            events.push_back(&e);
            EXPECT_EQ(e.value<bool>(), false);
        }));
    EventTool::postP2pStatusChanged(false);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // One Event object shared by all observers of the post.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], events[1]);
    EXPECT_EQ(events[1], events[2]);
}

// A payload is read only as the type it was stored as: the string "true" gives nullopt for bool. A
// second post without data then replaces got, and that event reports no data.
TEST(EventBusTest, PayloadReadsOnlyAsItsOwnType) {
    std::optional<Event> got;
    auto sub =
        ServiceHost::get<KvmEvent>().addObserveEvent("custom", [&](const Event& e) { got = e; });
    ServiceHost::get<KvmEvent>().postEvent("custom", QVariant(QStringLiteral("true")));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->hasData());
    EXPECT_EQ(got->value<bool>(), std::nullopt);
    EXPECT_EQ(got->value<QString>(), QStringLiteral("true"));
    // Posting with no payload argument overwrites got through the same observer, so the checks
    // below see the second event.
    ServiceHost::get<KvmEvent>().postEvent("custom");
    EXPECT_FALSE(got->hasData());
    EXPECT_EQ(got->value<bool>(), std::nullopt);
}

// The first post always reaches the observer; the step between the posts decides the second:
// keeping the handle gives 2 calls, while cancel(), overwriting it with an empty handle, or moving
// it out gives 1.
TEST(EventBusTest, CancellationStopsLaterDeliveries) {
    struct Case {
        const char* what;
        // Runs between the first and the second post.
        std::function<void(EventSubscription&)> between;
        int expectedCalls;
    };
    const std::vector<Case> cases{
        {"kept", [](EventSubscription&) {}, 2},
        {"cancelled", [](EventSubscription& s) { s.cancel(); }, 1},
        {"handle destroyed", [](EventSubscription& s) { s = EventSubscription(); }, 1},
        {"handle moved",
         [](EventSubscription& s) {
             // keep is destroyed at the end of the lambda, ending the moved subscription; the
             // moved-from s must not keep delivery alive.
             EventSubscription keep = std::move(s);
             (void)keep;
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        auto sub = EventTool::addObserveNetworkConfigChange([&](const Event&) { ++calls; });
        EXPECT_TRUE(sub.isActive());
        EventTool::postNetworkConfigChange();
        c.between(sub);
        EventTool::postNetworkConfigChange();
        EXPECT_EQ(calls, c.expectedCalls);
    }
}

// first cancels itself and the not-yet-called third, and second clears its own handle, all during
// one post. That post must still call second and skip third, and the next post must reach no one.
TEST(EventBusTest, CancellingDuringADeliveryIsSafe) {
    std::vector<QString> calls;
    // Declared before the lambdas so each callback can reach every handle by reference, its own
    // included.
    EventSubscription first, second, third;
    first = EventTool::addObserveP2pStatusChanged([&](const Event&) {
        calls.push_back("first");
        first.cancel(); // itself, while running
        third.cancel(); // a later one, not yet called
    });
    second = EventTool::addObserveP2pStatusChanged([&](const Event&) {
        calls.push_back("second");
        second = EventSubscription(); // drops its own handle
    });
    third = EventTool::addObserveP2pStatusChanged([&](const Event&) { calls.push_back("third"); });
    EXPECT_TRUE(EventTool::postP2pStatusChanged(true));
    // third was cancelled before its turn, so the same post skips it.
    EXPECT_EQ(calls, (std::vector<QString>{"first", "second"}));
    calls.clear();
    EXPECT_TRUE(EventTool::postP2pStatusChanged(true));
    // The post still returns true with every observer gone.
    EXPECT_TRUE(calls.empty());
}

// A post made from inside an observer returns false and delivers nothing, while the outer delivery
// goes on to config-b; the vpn observer is never called by the nested post.
TEST(EventBusTest, APostDuringADeliveryIsRefusedAndTheDeliveryGoesOn) {
    std::vector<QString> calls;
    std::optional<bool> nestedAccepted;
    auto a = EventTool::addObserveNetworkConfigChange([&](const Event&) {
        calls.push_back("config-a");
        EXPECT_TRUE(ServiceHost::get<KvmEvent>().isDelivering());
        nestedAccepted = EventTool::postVpnConnectivityStatusChange(true);
    });
    auto b = EventTool::addObserveNetworkConfigChange(
        [&](const Event&) { calls.push_back("config-b"); });
    auto c = EventTool::addObserveVpnConnectivityStatusChange(
        [&](const Event&) { calls.push_back("vpn"); });

    EXPECT_TRUE(EventTool::postNetworkConfigChange());
    EXPECT_EQ(nestedAccepted, false);
    EXPECT_EQ(calls, (std::vector<QString>{"config-a", "config-b"}));
    // The delivering flag is cleared once the outer post returns, so the next post is accepted.
    EXPECT_FALSE(ServiceHost::get<KvmEvent>().isDelivering());

    // The bus is usable again afterwards.
    calls.clear();
    EXPECT_TRUE(EventTool::postVpnConnectivityStatusChange(true));
    EXPECT_EQ(calls, (std::vector<QString>{"vpn"}));
}

// An observer added from inside a delivery is not called by that same post, only by later ones;
// the isActive check keeps the second post from adding another late observer.
TEST(EventBusTest, AnObserverAddedDuringADeliverySeesOnlyLaterPosts) {
    int lateCalls = 0;
    EventSubscription late;
    auto early = EventTool::addObserveP2pStatusChanged([&](const Event&) {
        if (!late.isActive())
            late = EventTool::addObserveP2pStatusChanged([&](const Event&) { ++lateCalls; });
    });
    EventTool::postP2pStatusChanged(true);
    EXPECT_EQ(lateCalls, 0);
    EventTool::postP2pStatusChanged(true);
    EXPECT_EQ(lateCalls, 1);
}

// Posts are not stored: a post with no observers still returns true, and an observer added
// afterwards receives nothing.
TEST(EventBusTest, APostWithoutObserversIsLost) {
    EXPECT_TRUE(EventTool::postVpnStatusChanged());
    int calls = 0;
    // Subscribes by the raw name that postVpnStatusChanged uses, as the first test shows.
    auto sub = ServiceHost::get<KvmEvent>().addObserveEvent("vpnStatusChanggeEvent",
                                                            [&](const Event&) { ++calls; });
    EXPECT_EQ(calls, 0); // no history
}

// A post from a worker thread returns false and reaches no observer.
TEST(EventBusTest, APostFromAnotherThreadIsRefused) {
    int calls = 0;
    auto sub = EventTool::addObserveP2pStatusChanged([&](const Event&) { ++calls; });
    std::optional<bool> accepted;
    std::unique_ptr<QThread> worker(
        QThread::create([&] { accepted = EventTool::postP2pStatusChanged(true); }));
    worker->start();
    // wait() blocks until the worker has finished, so reading accepted afterwards does not race
    // it.
    worker->wait();
    EXPECT_EQ(accepted, false);
    EXPECT_EQ(calls, 0);
}

} // namespace
