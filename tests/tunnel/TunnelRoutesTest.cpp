// The tunnel service's routes inside network namespaces: AllowedIPs that
// equal, lie inside or wrap the computer's LAN leave the LAN on the LAN, and
// every way of ending the service leaves the routing table as it found it.

#include "tests/support/ServiceSocket.h"
#include "tests/support/TestSupport.h"
#include "tests/tunnel/NetnsLab.h"

#include <QJsonObject>
#include <csignal>
#include <gtest/gtest.h>

using testsupport::waitUntil;

using namespace netnslab;

namespace {

enum class Ending { Stop, InputClosed, Sigterm };

struct RouteCase {
    const char* name;
    QString allowedIps;
    Ending ending;
    QStringList refused;   // prefixes the service names as not routed
    QString tunnelledHost; // an address the tunnel carries, or empty
};

const QString kLanHost = QStringLiteral("10.77.5.200");

// Texts, so that a failure shows them readably.
std::string routeTables(const QString& ns) {
    return (run(kIp, {"-n", ns, "-4", "route", "show", "table", "main"}).out + "--\n" +
            run(kIp, {"-n", ns, "-6", "route", "show", "table", "main"}).out)
        .toStdString();
}

std::string routeDevice(const QString& ns, const QString& address) {
    const QByteArray out = run(kIp, {"-n", ns, "route", "get", address}).out;
    const qsizetype at = out.indexOf(" dev ");
    return (at < 0 ? out : out.mid(at + 5).split(' ').value(0)).toStdString();
}

TEST(TunnelRoutes, TheLanStaysOnTheLanAndTheTableIsRestored) {
    if (const QString why = cannotRunReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    const QList<RouteCase> cases = {
        {"equal to the LAN and to a gateway route",
         "10.231.0.1/32, 10.77.5.0/24, 172.30.0.0/16, fd77::/64",
         Ending::Stop,
         {"10.77.5.0/24", "172.30.0.0/16", "fd77::/64"},
         {}},
        {"inside the LAN",
         "10.231.0.1/32, 10.77.5.128/25",
         Ending::InputClosed,
         {"10.77.5.128/25"},
         {}},
        {"wider than the LAN", "10.231.0.1/32, 10.77.0.0/16", Ending::Sigterm, {}, "10.77.9.9"},
    };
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
        const std::string before = routeTables(lab.clientNs);
        ASSERT_EQ(routeDevice(lab.clientNs, kLanHost), lab.clientVeth.toStdString());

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
        connection.send(QJsonObject{{"cmd", "start"}, {"name", lab.clientIf}, {"config", config}});
        ASSERT_TRUE(connection.waitFor("\"op\":\"start\"", 20000));
        ASSERT_TRUE(connection.received().contains("\"stage\":\"connected\""))
            << connection.received().constData();
        const QList<qint64> running = service.services();
        ASSERT_EQ(running.size(), 1);

        // While up: the LAN is reached over the LAN, the tunnel works, and
        // WireGuard's own allowed IPs are as given.
        EXPECT_EQ(routeDevice(lab.clientNs, kLanHost), lab.clientVeth.toStdString());
        EXPECT_EQ(run(kIp, {"netns", "exec", lab.clientNs, "/usr/bin/ping", "-c", "1", "-W", "2",
                            kLanHost})
                      .exitCode,
                  0);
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
        const QByteArray allowed =
            run(kIp, {"netns", "exec", lab.clientNs, kWg, "show", lab.clientIf, "allowed-ips"}).out;
        for (const QString& prefix : c.allowedIps.split(", "))
            EXPECT_TRUE(allowed.contains(prefix.toLatin1())) << allowed.constData();
        const QByteArray err = service.errors();
        for (const QString& prefix : c.refused)
            EXPECT_EQ(err.count(("no route for " + prefix).toLatin1()), 1) << err.constData();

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
        EXPECT_TRUE(connection.waitForClosed(15000));
        EXPECT_TRUE(waitUntil([&] { return service.exitCodeOf(running.first()).has_value(); }));
        EXPECT_EQ(service.exitCodeOf(running.first()), 0);
        // The interface goes with wireguard-go; then the table is as before.
        EXPECT_TRUE(waitUntil([&] { return routeTables(lab.clientNs) == before; }, 10000));
        EXPECT_EQ(routeTables(lab.clientNs), before);
    }
}

} // namespace
