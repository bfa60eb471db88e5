#include "tunnel-service/RoutePlanner.h"

#include <gtest/gtest.h>

using namespace routeplan;

namespace {

// What `ip -o route show table main` prints on a computer with a LAN, a
// gateway route, the tunnel's own address route and one route we added.
const QByteArray kTable = "default via 192.168.77.1 dev eth0 proto dhcp metric 100 \n"
                          "192.168.77.0/24 dev eth0 proto kernel scope link src 192.168.77.2 \n"
                          "172.30.0.0/16 via 192.168.77.1 dev eth0 \n"
                          "blackhole 198.51.100.0/24 \n"
                          "10.231.0.0/24 dev wg0 proto kernel scope link src 10.231.0.2 \n"
                          "10.231.0.9 dev wg0 scope link \n"
                          "fd00:77::/64 dev eth0 proto kernel metric 256 pref medium\n"
                          "default via fe80::1 dev eth0 proto ra metric 1024 pref medium\n"
                          "203.0.113.0/24 proto static \\\tnexthop via 192.168.77.1 dev eth0 "
                          "weight 1 \\\tnexthop via 192.168.77.3 dev eth0 weight 1\n"
                          "not a route at all\n";

TEST(RoutePlanner, ParsesTheRouteTable) {
    const QList<TableRoute> routes = parseRouteTable(kTable);
    QStringList seen;
    for (const TableRoute& r : routes)
        seen << r.prefix() + " " + r.dev + (r.viaGateway ? " via" : "") +
                    (r.unicast ? "" : " special");
    EXPECT_EQ(seen, (QStringList{
                        "0.0.0.0/0 eth0 via",
                        "192.168.77.0/24 eth0",
                        "172.30.0.0/16 eth0 via",
                        "198.51.100.0/24  special",
                        "10.231.0.0/24 wg0",
                        "10.231.0.9/32 wg0",
                        "fd00:77::/64 eth0",
                        "::/0 eth0 via",
                        "203.0.113.0/24 eth0 via",
                    }));
}

TEST(RoutePlanner, RoutesOnlyWhatLeavesTheComputersNetworksAlone) {
    const QList<TableRoute> table = parseRouteTable(kTable);
    const QList<QHostAddress> endpoints{QHostAddress("192.0.2.7")};
    struct Case {
        QString prefix;
        bool routed;
        bool noted;
    };
    const QList<Case> cases = {
        {"192.168.77.0/24", false, true},   // the LAN itself
        {"192.168.77.128/25", false, true}, // inside the LAN
        {"192.168.77.5/32", false, true},   // a LAN host
        {"192.168.0.0/16", true, false},    // wider: the LAN keeps its longer match
        {"172.30.0.0/16", false, true},     // equals a gateway route
        {"172.30.5.0/24", true, false},     // inside a gateway route: more specific
        {"198.51.100.0/24", false, true},   // equals a blackhole route
        {"203.0.113.0/24", false, true},    // equals a multipath route
        {"10.231.0.0/24", false, false},    // the tunnel's own address route
        {"10.231.0.1/32", true, false},     // inside our own network
        {"10.231.0.9/32", true, false},     // one we added before
        {"0.0.0.0/0", false, true},         // default
        {"192.0.2.0/24", false, true},      // holds the peer endpoint
        {"fd00:77::/64", false, true},      // v6 LAN
        {"fd00:77::1/128", false, true},    // v6 LAN host
        {"fd00::/16", true, false},         // v6 wider
        {"fd99::/64", true, false},         {"not-a-net", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        const Plan plan = planRoutes({c.prefix}, endpoints, table, "wg0", {"10.231.0.9/32"});
        EXPECT_EQ(plan.routes.size() == 1, c.routed) << plan.routes.join(' ').toStdString();
        EXPECT_EQ(plan.notes.size(), c.noted ? 1 : 0) << plan.notes.join('|').toStdString();
        if (c.noted && !plan.notes.isEmpty()) {
            EXPECT_TRUE(plan.notes.first().contains(c.prefix)) << plan.notes.first().toStdString();
        }
    }
}

TEST(RoutePlanner, NormalisesAndDeduplicatesInOrder) {
    const Plan plan =
        planRoutes({"10.9.0.0/16", "10.8.1.7/24", "10.9.3.4/16", "10.8.1.0/24"}, {}, {}, "wg0", {});
    EXPECT_EQ(plan.routes, (QStringList{"10.9.0.0/16", "10.8.1.0/24"}));
    EXPECT_TRUE(plan.notes.isEmpty());
}

// The table and prefixes are outside input: nothing may crash on junk.
TEST(RoutePlanner, SurvivesJunk) {
    const QByteArray junk("\0\xff\\\\ via dev\n/ //99 default dev\nlocal\n::::/200 dev x\n"
                          "1.2.3.4/33 dev y\n",
                          55);
    const QList<TableRoute> table = parseRouteTable(junk);
    const Plan plan =
        planRoutes({"", "/", "1.2.3.4/-1", "::/129", "default"}, {QHostAddress()}, table, {}, {});
    EXPECT_TRUE(plan.routes.isEmpty());
}

} // namespace
