#include "tunnel-service/RoutePlanner.h"

#include <gtest/gtest.h>

using namespace routeplan;

namespace {

// What `ip -4 -j -N route show table all` prints on a computer with a LAN, a
// gateway route, a multipath route, a blackhole, another VPN's wg0, a policy
// table (100) and a table no rule looks up (200), the tunnel's own address
// and one route we added before.
const QByteArray kRoutes4 = R"([
 {"dst":"default","gateway":"192.168.77.1","dev":"eth0","protocol":"16","metric":100,"flags":[]},
 {"dst":"192.168.77.0/24","dev":"eth0","protocol":"2","scope":"253","prefsrc":"192.168.77.2","flags":[]},
 {"dst":"172.30.0.0/16","gateway":"192.168.77.1","dev":"eth0","flags":[]},
 {"type":"6","dst":"10.60.0.0/24","flags":[]},
 {"dst":"10.70.0.0/16","protocol":"4","flags":[],"nexthops":[
   {"gateway":"192.168.77.1","dev":"eth0","weight":1,"flags":[]},
   {"gateway":"192.168.77.3","dev":"eth0","weight":1,"flags":[]}]},
 {"dst":"10.8.0.0/24","dev":"wg0","protocol":"2","scope":"253","prefsrc":"10.8.0.1","flags":[]},
 {"dst":"10.231.0.9","dev":"tun0","scope":"253","flags":[]},
 {"dst":"default","dev":"vpn1","table":"100","flags":[]},
 {"dst":"10.50.0.0/16","dev":"vpn1","table":"100","flags":[]},
 {"dst":"10.90.0.0/16","dev":"vpn2","table":"200","flags":[]},
 {"type":"2","dst":"127.0.0.0/8","dev":"lo","table":"255","protocol":"2","scope":"254","prefsrc":"127.0.0.1","flags":[]},
 {"type":"2","dst":"192.168.77.2","dev":"eth0","table":"255","protocol":"2","scope":"254","prefsrc":"192.168.77.2","flags":[]},
 {"type":"3","dst":"192.168.77.255","dev":"eth0","table":"255","protocol":"2","scope":"253","prefsrc":"192.168.77.2","flags":[]},
 {"type":"2","dst":"10.231.0.2","dev":"tun0","table":"255","protocol":"2","scope":"254","prefsrc":"10.231.0.2","flags":[]},
 {"type":"2","dst":"10.44.0.2","dev":"vpn3","table":"255","protocol":"2","scope":"254","prefsrc":"10.44.0.2","flags":[]},
 {"dst":"not a route"}, 7
])";
const QByteArray kRoutes6 = R"([
 {"dst":"fd00:77::/64","dev":"eth0","protocol":"2","metric":256,"flags":[],"pref":"medium"},
 {"dst":"fe80::/64","dev":"eth0","protocol":"2","metric":256,"flags":[],"pref":"medium"},
 {"type":"7","dst":"default","dev":"lo","table":"100","metric":1024,"flags":[]},
 {"dst":"default","gateway":"fe80::1","dev":"eth0","protocol":"9","metric":1024,"flags":[],"pref":"medium"},
 {"type":"2","dst":"fd00:77::2","dev":"eth0","table":"255","protocol":"2","metric":0,"flags":[],"pref":"medium"},
 {"type":"5","dst":"ff00::/8","dev":"eth0","table":"255","protocol":"2","metric":256,"flags":[],"pref":"medium"}
])";
// `ip -j -N rule`: a policy rule before main, as another VPN adds it.
const QByteArray kRules = R"([{"priority":0,"src":"all","table":"255"},
 {"priority":100,"src":"all","fwmark":"0x1","table":"100"},
 {"priority":200,"src":"all","action":"goto","target":300},
 {"priority":32766,"src":"all","table":"254"},
 {"priority":32767,"src":"all","table":"253"}])";

QList<TableRoute> computersRoutes() {
    const QStringList tables = parseRuleTables(kRules);
    return routesInTables(parseRouteJson(kRoutes4, QAbstractSocket::IPv4Protocol), tables) +
           routesInTables(parseRouteJson(kRoutes6, QAbstractSocket::IPv6Protocol), tables);
}

const QList<QHostAddress> kEndpoints{QHostAddress("10.40.0.7")};

TEST(RoutePlanner, ReadsTheRoutesOfTheTablesTheRulesLookUp) {
    EXPECT_EQ(parseRuleTables(kRules), (QStringList{"255", "100", "254", "253"}));
    QStringList seen;
    for (const TableRoute& r : computersRoutes())
        seen << r.prefix() + " " + r.dev + " " + r.table + (r.viaGateway ? " via" : "") +
                    (r.unicast ? "" : " special");
    EXPECT_EQ(seen, (QStringList{
                        "0.0.0.0/0 eth0 254 via",
                        "192.168.77.0/24 eth0 254",
                        "172.30.0.0/16 eth0 254 via",
                        "10.60.0.0/24  254 special",
                        "10.70.0.0/16 eth0 254 via",
                        "10.8.0.0/24 wg0 254",
                        "10.231.0.9/32 tun0 254",
                        "0.0.0.0/0 vpn1 100",
                        "10.50.0.0/16 vpn1 100",
                        "127.0.0.0/8 lo 255 special",
                        "192.168.77.2/32 eth0 255 special",
                        "192.168.77.255/32 eth0 255 special",
                        "10.231.0.2/32 tun0 255 special",
                        "10.44.0.2/32 vpn3 255 special",
                        "fd00:77::/64 eth0 254",
                        "fe80::/64 eth0 254",
                        "::/0 lo 100 special",
                        "::/0 eth0 254 via",
                        "fd00:77::2/128 eth0 255 special",
                        "ff00::/8 eth0 255 special",
                    }));
    // A family's listing gives only that family's routes.
    EXPECT_TRUE(parseRouteJson(kRoutes6, QAbstractSocket::IPv4Protocol).size() <= 2);
}

TEST(RoutePlanner, RoutesOnlyPrivateSpaceThatOverlapsNoRouteOfTheComputer) {
    const QList<TableRoute> table = computersRoutes();
    struct Case {
        QString prefix;
        bool routed;
        bool noted;
    };
    const QList<Case> cases = {
        // Halves and quarters of the default route, and the default itself.
        {"0.0.0.0/1", false, true},
        {"128.0.0.0/1", false, true},
        {"0.0.0.0/2", false, true},
        {"64.0.0.0/2", false, true},
        {"128.0.0.0/2", false, true},
        {"192.0.0.0/2", false, true},
        {"0.0.0.0/0", false, true},
        {"::/1", false, true},
        {"8000::/1", false, true},
        {"::/0", false, true},
        // Global space, however narrow.
        {"8.8.8.0/24", false, true},
        {"203.0.113.9/32", false, true},
        {"2001:db8::/32", false, true},
        {"2001:4860::8888/128", false, true},
        // Just outside private-use space.
        {"11.0.0.0/8", false, true},
        {"172.32.0.0/16", false, true},
        {"100.128.0.0/16", false, true},
        {"192.169.0.0/16", false, true},
        {"fe00::/8", false, true},
        {"::ffff:10.1.0.0/112", false, true},
        // Private-use space no route of the computer touches.
        {"10.99.1.0/24", true, false},
        {"172.16.5.0/24", true, false},
        {"192.168.99.0/24", true, false},
        {"100.64.5.0/24", true, false},
        {"fd99::/64", true, false},
        // A whole block covers routes of the computer.
        {"10.0.0.0/8", false, true},
        {"172.16.0.0/12", false, true},
        {"192.168.0.0/16", false, true},
        {"fc00::/7", false, true},
        // The connected LAN: equal, inside, a host, around.
        {"192.168.77.0/24", false, true},
        {"192.168.77.128/25", false, true},
        {"192.168.77.5/32", false, true},
        {"192.168.76.0/23", false, true},
        // A route through a gateway: equal, inside, around.
        {"172.30.0.0/16", false, true},
        {"172.30.5.0/24", false, true},
        {"172.28.0.0/14", false, true},
        // Another VPN's interface, its policy table, a multipath route, a
        // blackhole and another interface's host address.
        {"10.8.0.0/24", false, true},
        {"10.8.0.128/25", false, true},
        {"10.8.0.0/16", false, true},
        {"10.50.1.0/24", false, true},
        {"10.48.0.0/12", false, true},
        {"10.70.3.0/24", false, true},
        {"10.60.0.0/25", false, true},
        {"10.44.0.0/24", false, true},
        // A table no rule looks up is no route of the computer.
        {"10.90.0.0/16", true, false},
        // IPv6 LAN: equal, host, around.
        {"fd00:77::/64", false, true},
        {"fd00:77::1/128", false, true},
        {"fd00::/16", false, true},
        // Our own interface: its address route stays the kernel's, one we
        // added before stays ours, a prefix around them is ours to route.
        {"10.231.0.2/32", false, false},
        {"10.231.0.9/32", true, false},
        {"10.231.0.0/24", true, false},
        // It would carry a peer's own endpoint.
        {"10.40.0.0/24", false, true},
        {"not-a-net", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        const Plan plan = planRoutes({c.prefix}, kEndpoints, table, "tun0", {"10.231.0.9/32"});
        EXPECT_EQ(plan.routes.size() == 1, c.routed) << plan.routes.join(' ').toStdString();
        ASSERT_EQ(plan.notes.size(), c.noted ? 1 : 0) << plan.notes.join('|').toStdString();
        if (c.noted) {
            EXPECT_TRUE(plan.notes.first().startsWith("no route for " + c.prefix + ": "))
                << plan.notes.first().toStdString();
        }
    }
}

TEST(RoutePlanner, TheNoteNamesTheReason) {
    const QList<TableRoute> table = computersRoutes();
    const auto note = [&](const QString& prefix) {
        return planRoutes({prefix}, kEndpoints, table, "tun0", {}).notes.value(0).toStdString();
    };
    EXPECT_EQ(note("128.0.0.0/1"), "no route for 128.0.0.0/1: it is not private-use address space");
    EXPECT_EQ(note("172.30.5.0/24"), "no route for 172.30.5.0/24: it lies in the computer's route "
                                     "172.30.0.0/16 (through a gateway) on eth0");
    EXPECT_EQ(note("10.50.0.0/15"),
              "no route for 10.50.0.0/15: it covers the computer's route 10.50.0.0/16 on vpn1 "
              "in table 100");
    EXPECT_EQ(note("10.8.0.0/24"), "no route for 10.8.0.0/24: the computer already has a route "
                                   "for it: 10.8.0.0/24 on wg0");
    EXPECT_EQ(note("10.40.0.0/24"), "no route for 10.40.0.0/24: it holds a peer endpoint");
}

// An address is set as a host address, whatever its length: the length brings
// no route, the host follows the same rule.
TEST(RoutePlanner, AddressesOfEveryPrefixLengthAreHostsUnderTheSameRule) {
    const QList<TableRoute> table = computersRoutes();
    struct Family {
        QString host;
        int maxLength;
        QString accepted; // empty: refused at every length
    };
    const QList<Family> families = {
        {"10.231.0.2", 32, "10.231.0.2/32"},
        {"100.64.9.2", 32, "100.64.9.2/32"},
        {"fd55::2", 128, "fd55::2/128"},
        {"128.0.0.2", 32, {}},      // global
        {"192.0.2.200", 32, {}},    // global
        {"2001:db8::2", 128, {}},   // global
        {"192.168.77.200", 32, {}}, // on the LAN
        {"10.8.0.9", 32, {}},       // in wg0's network
        {"fd00:77::99", 128, {}},   // on the v6 LAN
        {"10.40.0.7", 32, {}},      // a peer's endpoint
    };
    for (const Family& f : families) {
        for (int length = 0; length <= f.maxLength; ++length) {
            const QString address = f.host + "/" + QString::number(length);
            SCOPED_TRACE(address.toStdString());
            const Plan plan = planAddresses({address}, kEndpoints, table, "tun0");
            if (f.accepted.isEmpty()) {
                EXPECT_TRUE(plan.routes.isEmpty());
                ASSERT_EQ(plan.notes.size(), 1);
                EXPECT_TRUE(plan.notes.first().startsWith("address " + address + " refused: "))
                    << plan.notes.first().toStdString();
            } else {
                EXPECT_EQ(plan.routes, QStringList{f.accepted});
                EXPECT_TRUE(plan.notes.isEmpty()) << plan.notes.join('|').toStdString();
            }
        }
    }
    // Our own address stays acceptable while the interface holds it.
    EXPECT_EQ(planAddresses({"10.231.0.2/24"}, {}, table, "tun0").routes,
              QStringList{"10.231.0.2/32"});
    EXPECT_EQ(hostPrefix("10.1.2.3/8"), "10.1.2.3/32");
    EXPECT_EQ(hostPrefix("fd00::1/0"), "fd00::1/128");
    EXPECT_EQ(hostPrefix("nonsense/3"), "");
}

TEST(RoutePlanner, NormalisesAndDeduplicatesInOrder) {
    const Plan plan =
        planRoutes({"10.9.0.0/16", "10.8.1.7/24", "10.9.3.4/16", "10.8.1.0/24"}, {}, {}, "wg0", {});
    EXPECT_EQ(plan.routes, (QStringList{"10.9.0.0/16", "10.8.1.0/24"}));
    EXPECT_TRUE(plan.notes.isEmpty());
}

// The listings and prefixes are outside input: nothing may crash on junk.
TEST(RoutePlanner, SurvivesJunk) {
    for (const QByteArray& junk :
         {QByteArray("\0\xff\\\\ via dev\n/ //99 default dev\nlocal\n::::/200 dev x\n", 48),
          QByteArray(R"([{"dst":"::::/200"},{"dst":"1.2.3.4/33"},{"dst":7},{"dst":"default"},)"
                     R"({"dst":"fe80::1%eth0"},{"table":[1]},[],null])"),
          QByteArray("{}"), QByteArray()}) {
        const QList<TableRoute> table = parseRouteJson(junk, QAbstractSocket::IPv6Protocol) +
                                        parseRouteJson(junk, QAbstractSocket::IPv4Protocol);
        EXPECT_TRUE(routesInTables(table, parseRuleTables(junk)).size() <= 2);
        const Plan plan = planRoutes({"", "/", "1.2.3.4/-1", "::/129", "default"}, {QHostAddress()},
                                     table, {}, {});
        EXPECT_TRUE(plan.routes.isEmpty());
        EXPECT_TRUE(planAddresses({"", "/", "x/1", "1.2.3/4"}, {}, table, {}).routes.isEmpty());
    }
}

} // namespace

namespace {

TEST(RoutePlanner, AMappedIpv6EndpointIsItsIpv4Address) {
    const QList<QHostAddress> mapped{QHostAddress("::ffff:10.30.0.7")};
    const Plan plan =
        planRoutes({"10.30.0.0/16", "10.31.0.0/16"}, mapped, computersRoutes(), "tun0", {});
    EXPECT_EQ(plan.routes, (QStringList{"10.31.0.0/16"}));
    ASSERT_EQ(plan.notes.size(), 1);
    EXPECT_TRUE(plan.notes.first().contains("10.30.0.0/16: it holds a peer endpoint"))
        << plan.notes.first().toStdString();
    EXPECT_EQ(plainAddress(QHostAddress("::ffff:10.30.0.7")), QHostAddress("10.30.0.7"));
    EXPECT_EQ(plainAddress(QHostAddress("fd00::7")), QHostAddress("fd00::7"));
}

TEST(RoutePlanner, AnotherOwnersTunnelAddressMayLieInAPrefixButNotHoldOne) {
    QList<TableRoute> routes = computersRoutes();
    // vpn3's 10.44.0.2 is another member's tunnel address.
    for (TableRoute& route : routes)
        route.othersTunnel = route.dev == "vpn3";
    const Plan plan = planRoutes({"10.44.0.0/24", "10.44.0.2/32"}, {}, routes, "tun0", {});
    EXPECT_EQ(plan.routes, (QStringList{"10.44.0.0/24"}));
    ASSERT_EQ(plan.notes.size(), 1);
    EXPECT_TRUE(plan.notes.first().startsWith("no route for 10.44.0.2/32: the computer already"))
        << plan.notes.first().toStdString();
    // Not another owner's: it still counts whole.
    EXPECT_EQ(planRoutes({"10.44.0.0/24"}, {}, computersRoutes(), "tun0", {}).routes,
              QStringList());
}

TEST(RoutePlanner, OwnerIdsCollideWithNothingTheComputerOrAnotherTunnelHolds) {
    RuleUse use;
    addRuleUse(kRules, &use);
    // A rule on our first table and first pair's second priority, a mark
    // rule that would match our second table's mark, routes in the third.
    addRuleUse(R"([{"priority":31001,"src":"all","table":"52000"},
                  {"priority":50,"src":"all","fwmark":"0xcb21","fwmask":"0xffff","table":"7"}])",
               &use);
    EXPECT_TRUE(use.priorities.contains(100));
    EXPECT_TRUE(use.tables.contains("100"));
    const QSet<QString> routeTables{"52002", "254"};
    const QList<OwnerIds> held{{52003, 52003, 31002}};
    const auto ids = pickOwnerIds(use, routeTables, held);
    ASSERT_TRUE(ids.has_value());
    // 52001 = 0xcb21: its mark would take the mark rule.
    EXPECT_EQ(ids->table, 52004);
    EXPECT_EQ(ids->mark, 52004u);
    EXPECT_EQ(ids->priority, 31004);

    // Nothing free: no ids.
    RuleUse full;
    for (int p = kFirstPriority; p < kFirstPriority + 2 * kPriorityPairs; ++p)
        full.priorities.insert(p);
    EXPECT_FALSE(pickOwnerIds(full, {}, {}).has_value());
}

TEST(RoutePlanner, OwnerRulesAndGuardNameOnlyTheOwner) {
    const OwnerIds ids{52007, 52007, 31010};
    const QList<QStringList> rules = ownerRules(ids, 1001);
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules[0].join(' '),
              "pref 31010 iif lo uidrange 1001-1001 lookup main suppress_prefixlength 0");
    EXPECT_EQ(rules[1].join(' '),
              "pref 31011 iif lo uidrange 1001-1001 fwmark 0/0xffffffff lookup 52007");

    const QByteArray guard = guardRuleset(ids, 1001, "tw+x.1", {"10.231.0.2/32", "fd55::2/128"});
    EXPECT_TRUE(guard.startsWith("table inet tessaro_52007\ndelete table inet tessaro_52007\n"))
        << guard.constData();
    EXPECT_TRUE(guard.contains("oifname \"tw+x.1\" meta skuid != 1001 reject"));
    EXPECT_TRUE(guard.contains("ip daddr { 10.231.0.2 } meta skuid != 1001 reject"));
    EXPECT_TRUE(guard.contains("ip6 daddr { fd55::2 } meta skuid != 1001 reject"));
    // A name that could break out of its quotes, or an address that is not a
    // plain one, makes no ruleset: the text is written from parsed values.
    EXPECT_TRUE(guardRuleset(ids, 1001, "a\" accept #", {}).isEmpty());
    for (const char* address : {"junk", "fd55::2%eth0/128", "fd55::2%x } accept #/128", ""})
        EXPECT_TRUE(guardRuleset(ids, 1001, "tw0", {"10.231.0.2/32", address}).isEmpty())
            << address;
}

// A scope makes no second text of one address: a scoped address is none.
TEST(RoutePlanner, AScopedAddressIsNoHost) {
    EXPECT_EQ(hostPrefix("fd55::2%eth0/64"), "");
    const Plan plan = planAddresses({"fd55::2%a/128", "fd55::2%b/128"}, {}, {}, "tun0");
    EXPECT_TRUE(plan.routes.isEmpty()) << plan.routes.join(' ').toStdString();
    EXPECT_EQ(plan.notes.size(), 2);
}

// An address of ours is local to the whole computer: none may be a host that
// another owner's running tunnel has as its address, routes as its device or
// reaches a peer at, whichever came first; its channel network is shared.
TEST(RoutePlanner, AnAddressTakesNoHostOfAnotherOwnersTunnel) {
    OthersHosts others;
    others.addresses = {QHostAddress("10.44.0.2"), QHostAddress("fd44::2")};
    others.routes = {QHostAddress("10.40.0.1"), QHostAddress("fd40::1")};
    others.endpoints = {QHostAddress("10.30.0.7"), QHostAddress("::ffff:10.31.0.7"),
                        QHostAddress("fd30::7")};
    struct Case {
        QString address;
        QString why; // empty: taken
    };
    const QList<Case> cases = {
        {"10.40.0.2/24", {}},
        {"fd40::2/64", {}},
        {"10.40.0.1/24", "another account's tunnel routes it"},
        {"fd40::1/64", "another account's tunnel routes it"},
        {"10.30.0.7/32", "another account's tunnel reaches a peer there"},
        {"10.31.0.7/16", "another account's tunnel reaches a peer there"},
        {"fd30::7/128", "another account's tunnel reaches a peer there"},
        {"10.44.0.2/24", "another account's tunnel has it as its address"},
        {"fd44::2/64", "another account's tunnel has it as its address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const Plan plan = planAddresses({c.address}, {}, {}, "tun0", others);
        if (c.why.isEmpty()) {
            EXPECT_EQ(plan.routes.size(), 1);
            EXPECT_TRUE(plan.notes.isEmpty()) << plan.notes.join('|').toStdString();
        } else {
            EXPECT_TRUE(plan.routes.isEmpty());
            EXPECT_EQ(plan.notes.join('|'), "address " + c.address + " refused: " + c.why);
        }
    }
    // Our endpoint at another owner's address would answer locally, to them.
    EXPECT_EQ(endpointRefusal(QHostAddress("10.44.0.2"), others),
              "it is another account's tunnel address");
    EXPECT_EQ(endpointRefusal(QHostAddress("::ffff:10.44.0.2"), others),
              "it is another account's tunnel address");
    // Their routes and endpoints are theirs alone: ours reach past them.
    EXPECT_EQ(endpointRefusal(QHostAddress("10.40.0.1"), others), "");
    EXPECT_EQ(endpointRefusal(QHostAddress("10.30.0.7"), others), "");
}

} // namespace
