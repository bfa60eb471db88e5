// The tunnel service's routes inside network namespaces: AllowedIPs that
// equal, lie inside or wrap the computer's LAN refuse the start and leave the
// LAN on the LAN, every way of ending the service leaves the routing tables,
// rules and nftables as it found them, and no configuration moves the
// computer's own traffic into the tunnel.

#include "tests/support/ServiceSocket.h"
#include "tests/support/TestSupport.h"
#include "tests/tunnel/NetnsLab.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <csignal>
#include <gtest/gtest.h>

using testsupport::waitUntil;

using namespace netnslab;

namespace {

// Checks the tunnel service's routing inside throwaway network namespaces by talking to it as the
// program does. Each case builds fresh namespaces or reuses one LAN computer and records its
// routes, rules and nftables text, or the device `ip route get` picks for each probe address. It
// then starts the service under `ip netns exec`, sends a JSON `start` with a WireGuard-style
// configuration, and matches the raw reply bytes for the refusal or connected texts. After the
// service ends, it compares the recorded state again. Each case must end with the interface gone
// so the next case starts from the recorded state.
enum class Ending { Stop, InputClosed, Sigterm };

// One scenario; a non-empty `refused` means the start must fail, and an empty `tunnelledHost`
// skips the check that some address leaves through the tunnel.
struct RouteCase {
    const char* name;
    QString allowedIps;
    Ending ending;
    QStringList refused;   // prefixes the start is refused for (then it does not start)
    QString tunnelledHost; // an address the tunnel carries, or empty
};

const QString kLanHost = QStringLiteral("10.77.5.200");

// Texts, so that a failure shows them readably: routes of every table,
// rules and nftables.  Link-local addresses come when the kernel is ready,
// whatever we do: left out.
std::string routeTables(const QString& ns) {
    // The "--" separators keep the IPv4 and IPv6 route lists apart, so a route moving between
    // families still changes the text; nft is run inside the namespace through `ip netns exec`.
    const QByteArray all =
        (run(kIp, {"-n", ns, "-4", "route", "show", "table", "all"}).out + "--\n" +
         run(kIp, {"-n", ns, "-6", "route", "show", "table", "all"}).out + "--\n" +
         run(kIp, {"-n", ns, "-4", "rule", "show"}).out +
         run(kIp, {"-n", ns, "-6", "rule", "show"}).out +
         run(kIp, {"netns", "exec", ns, "/usr/sbin/nft", "list", "ruleset"}).out);
    QByteArray out;
    for (const QByteArray& line : all.split('\n')) {
        // A matching line is dropped whole, so anything else on that line is not compared either.
        if (!line.contains("fe80:"))
            out += line + '\n';
    }
    return out.toStdString();
}

std::string routeDevice(const QString& ns, const QString& address) {
    const QByteArray out = run(kIp, {"-n", ns, "route", "get", address}).out;
    const qsizetype at = out.indexOf(" dev ");
    // The offset 5 skips the characters of " dev ".
    return (at < 0 ? out : out.mid(at + 5).split(' ').value(0)).toStdString();
}

TEST(TunnelRoutes, TheLanStaysOnTheLanAndTheTableIsRestored) {
    // Without the needed privileges or tools the test is skipped, not failed.
    if (const QString why = cannotRunReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    const QList<RouteCase> cases = {
        {"equal to the LAN and to a gateway route",
         "10.231.0.1/32, 10.77.5.0/24, 172.30.0.0/16, fd77::/64",
         Ending::Stop,
         {"10.77.5.0/24", "172.30.0.0/16", "fd77::/64"},
         {}},
        {"inside the LAN", "10.231.0.1/32, 10.77.5.128/25", Ending::Stop, {"10.77.5.128/25"}, {}},
        {"only a route that wraps the LAN", "10.77.0.0/16", Ending::Stop, {"10.77.0.0/16"}, {}},
        {"beside the LAN, stopped", "10.231.0.1/32, 10.99.0.0/16", Ending::Stop, {}, "10.99.9.9"},
        {"beside the LAN, input closed",
         "10.231.0.1/32, 10.98.0.0/16",
         Ending::InputClosed,
         {},
         "10.98.9.9"},
        {"beside the LAN, SIGTERM", "10.231.0.1/32, fd98::/64", Ending::Sigterm, {}, "fd98::9"},
    };
    // A new NetnsLab per case, so no address, route or interface carries over; an ASSERT here ends
    // the whole test, not just this case.
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        NetnsLab lab;
        ASSERT_TRUE(lab.setUp()) << lab.error.toStdString();
        ASSERT_TRUE(lab.keyRelay()) << lab.error.toStdString();
        // The client's LAN (shared with the relay's namespace), a default
        // route and a route through a LAN gateway.
        for (const QStringList& args :
             {QStringList{"-n", lab.clientNs, "address", "add", "10.77.5.2/24", "dev",
                          lab.clientVeth},
              QStringList{"-n", lab.relayNs, "address", "add", kLanHost + "/24", "dev",
                          lab.relayVeth},
              QStringList{"-n", lab.clientNs, "-6", "address", "add", "fd77::2/64", "dev",
                          lab.clientVeth, "nodad"},
              QStringList{"-n", lab.clientNs, "route", "add", "default", "via", kRelayVethAddress},
              QStringList{"-n", lab.clientNs, "route", "add", "172.30.0.0/16", "via", kLanHost}})
            ASSERT_EQ(run(kIp, args).exitCode, 0) << args.join(' ').toStdString();
        // The reference text for every later comparison, taken before the service exists.
        const std::string before = routeTables(lab.clientNs);
        // Precondition: the LAN host is already reached over the veth, so a later difference is
        // due to the service.
        ASSERT_EQ(routeDevice(lab.clientNs, kLanHost), lab.clientVeth.toStdString());

        // The peer's endpoint is the relay's veth address, port 51820; only AllowedIPs varies
        // between cases.
        const QString config =
            "[Interface]\nPrivateKey = " + lab.clientKey +
            "\nAddress = 10.231.0.2/24\n\n[Peer]\nPublicKey = " + lab.relayPublic +
            "\nEndpoint = " + kRelayVethAddress + ":51820\nAllowedIPs = " + c.allowedIps +
            "\nPersistentKeepalive = 25\n";
        // The service in the client namespace, reached as the program reaches it.
        testsupport::ServiceSocket service;
        ASSERT_TRUE(service.start(testsupport::tunnelServiceCommand(),
                                  {kIp, "netns", "exec", lab.clientNs}, {}, true))
            << service.error().toStdString();
        testsupport::ServiceConnection connection;
        ASSERT_TRUE(connection.connectTo(service.path()))
            << connection.errorString().toStdString() << service.errors().constData();
        // `name` is the interface the service creates; `config` is the whole configuration text.
        connection.send(QJsonObject{{"cmd", "start"}, {"name", lab.clientIf}, {"config", config}});
        // Waits up to 20000 ms for the reply to `start`; the match is on raw received bytes, not
        // parsed JSON.
        ASSERT_TRUE(connection.waitFor("\"op\":\"start\"", 20000));
        if (!c.refused.isEmpty()) {
            // Refused whole, with every reason, and nothing set.
            const QByteArray got = connection.received();
            // The whole start is refused even when only some prefixes clash, and no "connected"
            // stage is reported.
            EXPECT_TRUE(got.contains("\"ok\":false")) << got.constData();
            EXPECT_FALSE(got.contains("\"stage\":\"connected\"")) << got.constData();
            EXPECT_TRUE(got.contains("configuration refused: ")) << got.constData();
            // One "no route for <prefix>: " reason per clashing prefix, so the first case expects
            // three.
            for (const QString& prefix : c.refused)
                EXPECT_TRUE(got.contains(("no route for " + prefix + ": ").toLatin1()))
                    << got.constData();
            // After a refusal the service closes the connection on its own.
            EXPECT_TRUE(connection.waitForClosed(15000));
            EXPECT_EQ(routeDevice(lab.clientNs, kLanHost), lab.clientVeth.toStdString());
            // waitUntil only yields a bool; the EXPECT_EQ that follows prints both texts when they
            // differ.
            EXPECT_TRUE(waitUntil([&] { return routeTables(lab.clientNs) == before; }, 10000));
            EXPECT_EQ(routeTables(lab.clientNs), before);
            // A refused case has nothing to stop, so the checks below do not apply.
            continue;
        }
        ASSERT_TRUE(connection.received().contains("\"stage\":\"connected\""))
            << connection.received().constData();
        // The pids of the services started; exactly one is expected, and its pid is used for
        // SIGTERM and for its exit code.
        const QList<qint64> running = service.services();
        ASSERT_EQ(running.size(), 1);

        // While up: the LAN is reached over the LAN, the tunnel works, and
        // WireGuard's own allowed IPs are as given.
        EXPECT_EQ(routeDevice(lab.clientNs, kLanHost), lab.clientVeth.toStdString());
        // One ping with a 2 s timeout: the LAN must stay reachable while the tunnel is up.
        EXPECT_EQ(run(kIp, {"netns", "exec", lab.clientNs, "/usr/bin/ping", "-c", "1", "-W", "2",
                            kLanHost})
                      .exitCode,
                  0);
        // Retries a 1 s ping to the relay's tunnel address for up to 20 s, since the handshake
        // needs time before anything is carried.
        EXPECT_TRUE(waitUntil(
            [&] {
                return run(kIp, {"netns", "exec", lab.clientNs, "/usr/bin/ping", "-c", "1", "-W",
                                 "1", "10.231.0.1"})
                           .exitCode == 0;
            },
            20000));
        if (!c.tunnelledHost.isEmpty()) {
            EXPECT_EQ(routeDevice(lab.clientNs, c.tunnelledHost), lab.clientIf.toStdString());
        }
        // Every prefix of the configuration, split at ", ", must appear as a substring of the
        // peer's allowed-ips output.
        const QByteArray allowed =
            run(kIp, {"netns", "exec", lab.clientNs, kWg, "show", lab.clientIf, "allowed-ips"}).out;
        for (const QString& prefix : c.allowedIps.split(", "))
            EXPECT_TRUE(allowed.contains(prefix.toLatin1())) << allowed.constData();

        // Each ending (stop command, closed input, SIGTERM) must lead to the same clean exit and
        // restored tables.
        switch (c.ending) {
        case Ending::Stop:
            connection.send(QJsonObject{{"cmd", "stop"}});
            break;
        case Ending::InputClosed:
            connection.closeInput();
            break;
        case Ending::Sigterm:
            ::kill(pid_t(running.first()), SIGTERM);
            break;
        }
        // In all three endings the service closes the connection, exits and reports exit code 0.
        EXPECT_TRUE(connection.waitForClosed(15000));
        EXPECT_TRUE(waitUntil([&] { return service.exitCodeOf(running.first()).has_value(); }));
        EXPECT_EQ(service.exitCodeOf(running.first()), 0);
        // The interface goes with wireguard-go; then the table is as before.
        EXPECT_TRUE(waitUntil([&] { return routeTables(lab.clientNs) == before; }, 10000));
        EXPECT_EQ(routeTables(lab.clientNs), before);
    }
}

// A namespace standing in for a LAN computer: eth0 with IPv4 and IPv6
// default routes and two LANs, a route through a gateway for another VPN, a
// policy table behind a rule, and root's own wg0 (a tun with its network).
class LanComputer {
public:
    // A unique tag keeps namespaces of parallel or earlier runs apart; the destructor removes the
    // namespace even after a failed ASSERT.
    LanComputer() : ns("tsr-p-" + uniqueTag()) {}
    ~LanComputer() { removeNamespaces({ns}, {}); }

    // Runs the steps in order and stops at the first failing one, keeping its command and output
    // in `error`.
    bool setUp() {
        const QList<QStringList> steps = {
            {"netns", "add", ns},
            {"-n", ns, "link", "set", "lo", "up"},
            // The LAN's far end stays in the namespace, without addresses.
            {"-n", ns, "link", "add", "eth0", "type", "veth", "peer", "name", "lan0"},
            {"-n", ns, "link", "set", "lan0", "up"},
            {"-n", ns, "link", "set", "eth0", "up"},
            {"-n", ns, "address", "add", "192.0.2.2/24", "dev", "eth0"},
            {"-n", ns, "address", "add", "192.168.77.2/24", "dev", "eth0"},
            {"-n", ns, "-6", "address", "add", "fd00::2/64", "dev", "eth0", "nodad"},
            {"-n", ns, "route", "add", "default", "via", "192.0.2.1"},
            {"-n", ns, "-6", "route", "add", "default", "via", "fd00::1"},
            {"-n", ns, "route", "add", "198.51.100.0/24", "via", "192.0.2.1"},
            {"-n", ns, "route", "add", "10.50.0.0/16", "via", "192.168.77.1", "table", "100"},
            {"-n", ns, "rule", "add", "fwmark", "1", "table", "100", "pref", "100"},
            {"-n", ns, "tuntap", "add", "dev", "wg0", "mode", "tun"},
            {"-n", ns, "address", "add", "10.8.0.1/24", "dev", "wg0"},
            {"-n", ns, "link", "set", "wg0", "up"},
        };
        for (const QStringList& args : steps) {
            const ProcessRun r = run(kIp, args);
            if (r.exitCode != 0) {
                error = args.join(' ') + ": " + QString::fromLocal8Bit(r.out);
                return false;
            }
        }
        return true;
    }

    // The device `ip route get` names for an address (and a mark).
    QString deviceFor(const QString& address, const QString& mark = {}) const {
        // `-j` gives JSON; appending a mark makes the lookup follow `fwmark` rules, here rule 100
        // to table 100.
        QStringList args{"-n", ns, "-j", "route", "get", address};
        if (!mark.isEmpty())
            args << "mark" << mark;
        const QJsonArray got = QJsonDocument::fromJson(run(kIp, args).out).array();
        // An empty or unparsable answer gives "(none)"; otherwise the device of the first entry.
        return got.isEmpty() ? QStringLiteral("(none)")
                             : got.first().toObject().value("dev").toString();
    }

    // Every route on `dev`, in every table, of both families, that is not the
    // kernel's local, broadcast or multicast bookkeeping.
    QStringList routesOn(const QString& dev) const {
        QStringList out;
        for (const QString& family : {QStringLiteral("-4"), QStringLiteral("-6")}) {
            // Routes of one family on the device, across all tables.
            const QByteArray json =
                run(kIp, {"-n", ns, family, "-j", "route", "show", "table", "all", "dev", dev}).out;
            for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
                const QJsonObject r = v.toObject();
                const QString type = r.value("type").toString();
                const QString dst = r.value("dst").toString();
                // Kernel-made routes are skipped, so only routes someone added are listed.
                if (type == "local" || type == "broadcast" || type == "multicast" ||
                    type == "anycast" || dst == "fe80::/64")
                    continue;
                // The tunnel's own table, whichever number it got.
                const int table = r.value("table").toVariant().toInt();
                const bool own = table >= 52000 && table < 53000;
                out << dst + (own                   ? QStringLiteral(" table own")
                              : r.contains("table") ? " table " + r.value("table").toString()
                                                    : QString());
            }
        }
        // Sorted so the comparison with the sorted expectation ignores order.
        out.sort();
        return out;
    }

    QStringList addressesOn(const QString& dev) const {
        QStringList out;
        const QByteArray json = run(kIp, {"-n", ns, "-j", "address", "show", "dev", dev}).out;
        for (const QJsonValue& link : QJsonDocument::fromJson(json).array()) {
            for (const QJsonValue& a : link.toObject().value("addr_info").toArray()) {
                const QJsonObject info = a.toObject();
                // Link-scope addresses are left out.
                if (info.value("scope").toString() == "link")
                    continue;
                out << info.value("local").toString() + "/" +
                           QString::number(info.value("prefixlen").toInt());
            }
        }
        out.sort();
        return out;
    }

    // Every ip command of this class runs in this namespace.
    QString ns;
    QString error;
};

// An empty `mark` means the lookup is made without a mark.
struct Probe {
    const char* what;
    QString address;
    QString mark;
};

// Each probe covers one route the computer had before: public, LAN, the other VPN's gateway route,
// root's wg0, and the policy table, reached only with mark 1.
const QList<Probe> kProbes = {
    {"public IPv4", "8.8.8.8", {}},
    {"public IPv4, upper half", "203.0.113.9", {}},
    {"public IPv6", "2001:4860::8888", {}},
    {"LAN", "192.0.2.77", {}},
    {"private LAN", "192.168.77.9", {}},
    {"IPv6 LAN", "fd00::77", {}},
    {"the other VPN's range", "198.51.100.9", {}},
    {"root's wg0", "10.8.0.5", {}},
    {"the policy table's route", "10.50.1.1", "1"},
};

// The endpoint has a default, so rows with seven values carry no Endpoint line.
struct ConfigCase {
    const char* name;
    QString addresses;
    QString allowedIps;
    bool starts;           // or the configuration is refused
    QStringList refused;   // prefixes (or addresses) the refusal names
    QStringList routes;    // what the tunnel routes, every table
    QStringList addressed; // the interface's addresses as set
    QString endpoint = {}; // the peer's, if any
};

TEST(TunnelRoutes, NoConfigurationMovesTheComputersRoutes) {
    if (const QString why = cannotRunReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    LanComputer computer;
    ASSERT_TRUE(computer.setUp()) << computer.error.toStdString();
    // The device per probe before any service runs, keyed by the probe's label.
    QMap<QString, QString> before;
    for (const Probe& p : kProbes)
        before[p.what] = computer.deviceFor(p.address, p.mark);
    // Preconditions that the set-up really routes the LAN and wg0 as intended.
    ASSERT_EQ(before["LAN"], "eth0");
    ASSERT_EQ(before["root's wg0"], "wg0");

    // One interface name for all cases, so each case must remove it before the next.
    const QString ifname = "tessaroP" + uniqueTag();
    const QList<ConfigCase> cases = {
        {"halves of the default routes",
         "10.231.0.2/24",
         "0.0.0.0/1, 128.0.0.0/1, ::/1, 8000::/1, 10.231.0.1/32",
         false,
         {"0.0.0.0/1", "128.0.0.0/1", "::/1", "8000::/1"},
         {},
         {}},
        {"quarters and a global /24",
         "10.231.0.2/24",
         "0.0.0.0/2, 64.0.0.0/2, 128.0.0.0/2, 192.0.0.0/2, 8.8.8.0/24, 10.99.1.0/24",
         false,
         {"0.0.0.0/2", "64.0.0.0/2", "128.0.0.0/2", "192.0.0.0/2", "8.8.8.0/24"},
         {},
         {}},
        {"private networks",
         "10.231.0.2/24",
         "10.99.1.0/24, fd99::/64, 10.231.0.1/32",
         true,
         {},
         {"10.99.1.0/24 table own", "fd99::/64 table own", "10.231.0.1 table own"},
         {"10.231.0.2/32"}},
        {"inside and around the computer's routes",
         "10.231.0.2/24",
         "198.51.100.0/25, 192.0.2.128/25, 192.168.77.128/25, 192.168.0.0/16, fd00::/16, "
         "10.8.0.128/25, 10.8.0.0/16, 10.50.1.0/24, 10.231.0.1/32",
         false,
         {"198.51.100.0/25", "192.0.2.128/25", "192.168.77.128/25", "192.168.0.0/16", "fd00::/16",
          "10.8.0.128/25", "10.8.0.0/16", "10.50.1.0/24"},
         {},
         {}},
        {"private addresses with short prefixes",
         "10.231.0.2/1, fd55::2/0",
         "10.231.0.1/32",
         true,
         {},
         {"10.231.0.1 table own"},
         {"10.231.0.2/32", "fd55::2/128"}},
        {"an IPv6 address whose prefix is the default",
         "10.231.0.2/24, 2001:db8::2/0",
         "",
         false,
         {"2001:db8::2/0"},
         {},
         {}},
        {"an address whose prefix is a half", "128.0.0.2/1", "", false, {"128.0.0.2/1"}, {}, {}},
        {"an endpoint name that resolves to nothing",
         "10.231.0.2/24",
         "10.231.0.1/32",
         false,
         {},
         {},
         {},
         "tessaro-test.invalid:51820"},
        {"addresses on the LAN",
         "192.0.2.200/25, fd00::99/80",
         "",
         false,
         {"192.0.2.200/25", "fd00::99/80"},
         {},
         {}},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh keys per case; AllowedIPs and Endpoint lines are added only when the case has
        // them.
        QString config = "[Interface]\nPrivateKey = " + makeKey() + "\nAddress = " + c.addresses +
                         "\n\n[Peer]\nPublicKey = " + publicKeyOf(makeKey()) + "\n";
        if (!c.allowedIps.isEmpty())
            config += "AllowedIPs = " + c.allowedIps + "\n";
        if (!c.endpoint.isEmpty())
            config += "Endpoint = " + c.endpoint + "\n";
        testsupport::ServiceSocket service;
        ASSERT_TRUE(service.start(testsupport::tunnelServiceCommand(),
                                  {kIp, "netns", "exec", computer.ns}, {}, true))
            << service.error().toStdString();
        testsupport::ServiceConnection connection;
        ASSERT_TRUE(connection.connectTo(service.path()));
        connection.send(QJsonObject{{"cmd", "start"}, {"name", ifname}, {"config", config}});
        ASSERT_TRUE(connection.waitFor("\"op\":\"start\"", 20000)) << service.errors().constData();
        // A case starts if and only if the "connected" stage is reported.
        EXPECT_EQ(connection.received().contains("\"stage\":\"connected\""), c.starts)
            << connection.received().constData();
        if (!c.starts) {
            // A refused start reports the "denied" stage.
            EXPECT_TRUE(connection.received().contains("\"stage\":\"denied\""));
        }

        // Whether or not the start succeeded, each probe must still route through its earlier
        // device.
        for (const Probe& p : kProbes)
            EXPECT_EQ(computer.deviceFor(p.address, p.mark).toStdString(),
                      before[p.what].toStdString())
                << p.what;
        if (c.starts) {
            QStringList routes = c.routes;
            routes.sort();
            // Exactly the expected routes on the interface, none more.
            EXPECT_EQ(computer.routesOn(ifname).join(' ').toStdString(),
                      routes.join(' ').toStdString());
            QStringList addressed = c.addressed;
            addressed.sort();
            EXPECT_EQ(computer.addressesOn(ifname).join(' ').toStdString(),
                      addressed.join(' ').toStdString());
        }
        const QByteArray got = connection.received();
        for (const QString& prefix : c.refused) {
            const QByteArray line = (prefix.contains('/') && !c.addresses.contains(prefix)
                                         ? "no route for " + prefix + ": "
                                         : "address " + prefix + " refused: ")
                                        .toLatin1();
            EXPECT_TRUE(got.contains(line)) << line.constData() << "\n" << got.constData();
        }
        if (!c.starts) {
            EXPECT_TRUE(got.contains("\"ok\":false")) << got.constData();
        }
        if (!c.endpoint.isEmpty()) {
            EXPECT_TRUE(got.contains(
                ("endpoint " + c.endpoint + " refused: its name does not resolve").toLatin1()))
                << got.constData();
        }
        // Stop is sent even after a refusal; either way the connection must close.
        connection.send(QJsonObject{{"cmd", "stop"}});
        EXPECT_TRUE(connection.waitForClosed(15000));
        EXPECT_TRUE(waitUntil([&] { return computer.deviceFor("10.231.0.1") != ifname; }, 10000));
    }
}

} // namespace
