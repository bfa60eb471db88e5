// A tunnel is its owner's alone, through the service's socket as root in a
// network namespace standing in for a computer, with real accounts: its
// routes serve the owner's traffic only (and lose to the computer's own
// specific routes, even ones that come later), its addresses refuse every
// other account, two members hold the same channel network (and ask for the
// same interface name) at once without taking each other's tunnel or
// endpoint, and what a killed service left is removed by the next start.

#include "tests/support/ServiceSocket.h"
#include "tests/support/TestSupport.h"
#include "tests/tunnel/NetnsLab.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using testsupport::waitUntil;

using namespace netnslab;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kPing = QStringLiteral("/usr/bin/ping");
const QString kNft = QStringLiteral("/usr/sbin/nft");
const QString kSysctl = QStringLiteral("/usr/sbin/sysctl");

// A WireGuard peer in a namespace of its own, joined to the computer by a
// veth pair: the computer's end 192.168.(240+i).2, the peer's .1.
struct Peer {
    QString ns, veth, computerVeth, ifname, key, publicKey;
    QProcess wireGuardGo;
};

class Computer {
public:
    Computer() : tag(uniqueTag()), ns("tsr-o-" + tag) {}
    ~Computer() {
        for (auto& peer : peers)
            stopProcess(peer->wireGuardGo);
        QStringList namespaces{ns};
        QStringList interfaces = clientInterfaces;
        for (auto& peer : peers) {
            namespaces << peer->ns;
            interfaces << peer->ifname;
        }
        removeNamespaces(namespaces, interfaces);
    }

    bool setUp(int peerCount) {
        if (!step({"netns", "add", ns}) || !step({"-n", ns, "link", "set", "lo", "up"}))
            return false;
        // Members ping as themselves: ICMP datagram sockets, in this namespace only.
        if (run(kIp,
                {"netns", "exec", ns, kSysctl, "-qw", "net.ipv4.ping_group_range=0 2147483647"})
                .exitCode != 0)
            return fail("ping_group_range cannot be set");
        for (int i = 0; i < peerCount; ++i) {
            auto peer = std::make_unique<Peer>();
            peer->ns = QStringLiteral("tsr-q%1-").arg(i) + tag;
            peer->veth = QStringLiteral("tvp%1").arg(i) + tag;
            peer->computerVeth = QStringLiteral("tvk%1").arg(i) + tag;
            peer->ifname = QStringLiteral("twq%1").arg(i) + tag;
            const QString net = QStringLiteral("192.168.%1.").arg(240 + i);
            if (!step({"netns", "add", peer->ns}) ||
                !step({"link", "add", peer->computerVeth, "netns", ns, "type", "veth", "peer",
                       "name", peer->veth, "netns", peer->ns}) ||
                !step({"-n", peer->ns, "link", "set", "lo", "up"}) ||
                !step({"-n", ns, "address", "add", net + "2/24", "dev", peer->computerVeth}) ||
                !step({"-n", peer->ns, "address", "add", net + "1/24", "dev", peer->veth}) ||
                !step({"-n", ns, "link", "set", peer->computerVeth, "up"}) ||
                !step({"-n", peer->ns, "link", "set", peer->veth, "up"}))
                return false;
            peer->wireGuardGo.setProcessChannelMode(QProcess::MergedChannels);
            peer->wireGuardGo.start(kIp,
                                    {"netns", "exec", peer->ns, kWireGuardGo, "-f", peer->ifname});
            const QString socket = "/var/run/wireguard/" + peer->ifname + ".sock";
            if (!peer->wireGuardGo.waitForStarted(5000) ||
                !waitUntil([&] { return QFileInfo::exists(socket); }, 5000))
                return fail("a peer's wireguard-go did not start");
            peer->key = makeKey();
            peer->publicKey = publicKeyOf(peer->key);
            peers.push_back(std::move(peer));
        }
        return true;
    }

    // Peer `i` answers `address` (its own, /24) for one client.
    bool keyPeer(int i, const QString& clientPublic, const QString& clientAddress,
                 const QString& address) {
        return configureRelay(peers[i]->ns, peers[i]->ifname, peers[i]->key, clientPublic,
                              clientAddress + "/32", address + "/24", &error);
    }

    bool step(const QStringList& args) {
        const ProcessRun r = run(kIp, args);
        return r.exitCode == 0 || fail(args.join(' ') + ": " + QString::fromLocal8Bit(r.out));
    }
    bool fail(const QString& why) {
        error = why;
        return false;
    }

    // The device `ip route get` names for an account's traffic.
    QString deviceFor(const QString& address, uint uid, const QString& mark = {}) const {
        QStringList args{"-n", ns, "-j", "route", "get", address, "uid", QString::number(uid)};
        if (!mark.isEmpty())
            args << "mark" << mark;
        const QJsonArray got = QJsonDocument::fromJson(run(kIp, args).out).array();
        return got.isEmpty() ? QStringLiteral("(none)")
                             : got.first().toObject().value("dev").toString();
    }

    // Rules, routes of every table and nftables tables, as text.
    std::string state() const {
        QByteArray out;
        for (const QString& family : {QStringLiteral("-4"), QStringLiteral("-6")}) {
            out += run(kIp, {"-n", ns, family, "rule", "show"}).out;
            out += run(kIp, {"-n", ns, family, "route", "show", "table", "all"}).out;
        }
        out += run(kIp, {"netns", "exec", ns, kNft, "list", "tables"}).out;
        // Link-local addresses come when the kernel is ready, whatever we do.
        QByteArray kept;
        for (const QByteArray& line : out.split('\n')) {
            if (!line.contains("fe80:"))
                kept += line + '\n';
        }
        return kept.toStdString();
    }

    ProcessRun runAs(const TestUser& user, const QString& program, const QStringList& args,
                     int timeoutMs = 10000) const {
        return run(kIp, QStringList{"netns", "exec", ns} + user.command(program, args), {},
                   timeoutMs);
    }
    bool pingAs(const TestUser& user, const QString& address) const {
        return runAs(user, kPing, {"-c", "1", "-W", "1", address}).exitCode == 0;
    }

    QString tag;
    QString ns;
    std::vector<std::unique_ptr<Peer>> peers;
    QStringList clientInterfaces;
    QString error;
};

// The service's socket where every test account reaches it.
struct OpenSocket {
    bool start(const QString& ns) {
        if (!folder.isValid())
            return false;
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ExeOwner | QFile::ReadOther |
                                                 QFile::ExeOther);
        path = folder.path() + "/tunnel.sock";
        return service.start(testsupport::tunnelServiceCommand(), {kIp, "netns", "exec", ns}, path,
                             true) &&
               ::chmod(QFile::encodeName(path).constData(), 0666) == 0;
    }
    QTemporaryDir folder{QDir::tempPath() + "/tsr-owner-XXXXXX"};
    QString path;
    testsupport::ServiceSocket service;
};

QJsonObject startCommand(const QString& ifname, const QString& key, const QString& address,
                         const QString& peerPublic, const QString& endpoint,
                         const QString& allowedIps) {
    const QString config = "[Interface]\nPrivateKey = " + key + "\nAddress = " + address +
                           "\n\n[Peer]\nPublicKey = " + peerPublic + "\nEndpoint = " + endpoint +
                           "\nAllowedIPs = " + allowedIps + "\nPersistentKeepalive = 25\n";
    return {{"cmd", "start"}, {"name", ifname}, {"config", config}};
}

bool started(testsupport::ServiceConnection& connection) {
    return connection.waitFor("\"op\":\"start\"", 20000) &&
           connection.received().contains("\"ok\":true");
}

QString cannotRun() {
    if (QString why = cannotRunReason(); !why.isEmpty())
        return why;
    for (const QString& tool : {kPython, kPing, kNft, kSysctl, QStringLiteral("/usr/sbin/useradd")})
        if (!QFileInfo(tool).isExecutable())
            return "needs " + tool;
    return {};
}

// A one-connection-at-a-time listener that prints each first line it is sent.
const char* const kListener =
    "import socket,sys\n"
    "s=socket.socket(socket.AF_INET6 if ':' in sys.argv[1] else socket.AF_INET)\n"
    "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
    "s.bind((sys.argv[1],8080)); s.listen(8); print('ready',flush=True)\n"
    "while True:\n"
    "  c,_=s.accept(); print(c.makefile().readline().strip(),flush=True); c.close()\n";
const char* const kSender = "import socket,sys\n"
                            "c=socket.create_connection((sys.argv[1],8080),timeout=5)\n"
                            "c.sendall(sys.argv[2].encode()+b'\\n'); c.close()\n";

// Each connection stops its tunnel and ends; then the computer is as it was.
void stopAndExpectAsBefore(const Computer& computer,
                           std::initializer_list<testsupport::ServiceConnection*> connections,
                           const std::string& before) {
    for (testsupport::ServiceConnection* c : connections) {
        c->send(QJsonObject{{"cmd", "stop"}});
        EXPECT_TRUE(c->waitForClosed(15000));
    }
    EXPECT_TRUE(waitUntil([&] { return computer.state() == before; }, 10000));
    EXPECT_EQ(computer.state(), before);
}

TEST(TunnelOwner, RoutesAndAddressesServeTheOwnerAlone) {
    if (const QString why = cannotRun(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Computer computer;
    ASSERT_TRUE(computer.setUp(1)) << computer.error.toStdString();
    TestUser alice("tsoa" + computer.tag), bob("tsob" + computer.tag);
    ASSERT_TRUE(alice.make() && bob.make());
    const QString ifname = "two" + computer.tag;
    computer.clientInterfaces << ifname;
    const QString key = makeKey();
    ASSERT_TRUE(computer.keyPeer(0, publicKeyOf(key), "10.231.0.2", "10.231.0.1"))
        << computer.error.toStdString();
    const std::string before = computer.state();
    const QString bobsWay = computer.deviceFor("10.231.0.1", bob.uid);
    const QString rootsWay = computer.deviceFor("10.231.0.1", 0);

    OpenSocket socket;
    ASSERT_TRUE(socket.start(computer.ns)) << socket.service.error().toStdString();
    testsupport::ServiceConnection connection;
    ASSERT_TRUE(connection.connectAs(socket.path, alice.uid, alice.gid));
    connection.send(startCommand(ifname, key, "10.231.0.2/24, fd31::2/64",
                                 computer.peers[0]->publicKey, "192.168.240.1:51820",
                                 "10.231.0.0/24, 10.55.0.0/25"));
    ASSERT_TRUE(started(connection))
        << connection.received().constData() << socket.service.errors().constData();

    // The owner's traffic goes into the tunnel; another account's and root's
    // goes where it went before.
    EXPECT_EQ(computer.deviceFor("10.231.0.1", alice.uid), ifname);
    EXPECT_EQ(computer.deviceFor("10.55.0.9", alice.uid), ifname);
    EXPECT_EQ(computer.deviceFor("10.231.0.1", bob.uid), bobsWay);
    EXPECT_EQ(computer.deviceFor("10.231.0.1", 0), rootsWay);
    EXPECT_TRUE(waitUntil([&] { return computer.pingAs(alice, "10.231.0.1"); }, 20000));
    EXPECT_FALSE(computer.pingAs(bob, "10.231.0.1"));

    // A listener of the owner's on a tunnel address hears the owner only.
    for (const QString& address : {QStringLiteral("10.231.0.2"), QStringLiteral("fd31::2")}) {
        SCOPED_TRACE(address.toStdString());
        QProcess listener;
        listener.start(kIp, QStringList{"netns", "exec", computer.ns} +
                                alice.command(kPython, {"-c", kListener, address}));
        ASSERT_TRUE(waitUntil(
            [&] {
                listener.waitForReadyRead(100);
                return listener.peek(64).startsWith("ready");
            },
            10000));
        EXPECT_NE(computer.runAs(bob, kPython, {"-c", kSender, address, "bob"}).exitCode, 0);
        EXPECT_NE(run(kIp, {"netns", "exec", computer.ns, kPython, "-c", kSender, address, "root"})
                      .exitCode,
                  0);
        EXPECT_EQ(computer.runAs(alice, kPython, {"-c", kSender, address, "alice"}).exitCode, 0);
        QByteArray heard;
        EXPECT_TRUE(waitUntil(
            [&] {
                listener.waitForReadyRead(100);
                heard += listener.readAll();
                return heard.contains("alice");
            },
            10000));
        stopProcess(listener);
        heard += listener.readAll();
        EXPECT_FALSE(heard.contains("bob")) << heard.constData();
        EXPECT_FALSE(heard.contains("root")) << heard.constData();
    }

    // A LAN that comes up after the tunnel wins for the owner too.
    ASSERT_TRUE(computer.step({"-n", computer.ns, "address", "add", "10.55.0.5/24", "dev",
                               computer.peers[0]->computerVeth}));
    EXPECT_EQ(computer.deviceFor("10.55.0.9", alice.uid), computer.peers[0]->computerVeth);
    ASSERT_TRUE(computer.step({"-n", computer.ns, "address", "del", "10.55.0.5/24", "dev",
                               computer.peers[0]->computerVeth}));

    stopAndExpectAsBefore(computer, {&connection}, before);
}

TEST(TunnelOwner, TwoMembersHoldTheSameChannelNetworkAndKeepTheirEndpoints) {
    if (const QString why = cannotRun(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    for (const bool rootFirst : {false, true}) {
        SCOPED_TRACE(rootFirst ? "root's tunnel beside a member's" : "two members");
        Computer computer;
        ASSERT_TRUE(computer.setUp(2)) << computer.error.toStdString();
        TestUser member("tsta" + computer.tag), root("root"), bob("tstb" + computer.tag);
        ASSERT_TRUE(bob.make());
        // Root's tunnel too: wireguard-go's own packets are root's.
        ASSERT_TRUE(rootFirst || member.make());
        const TestUser& alice = rootFirst ? root : member;
        // Both ask for one name, as the program does: the second gets its own.
        const QString asked = "twa" + computer.tag;
        const QString bobIf = asked, aliceIf = asked + "-1";
        computer.clientInterfaces << bobIf << aliceIf;
        // Bob's peer is reached at 10.30.0.7 through the computer's default route.
        ASSERT_TRUE(computer.step({"-n", computer.peers[1]->ns, "address", "add", "10.30.0.7/32",
                                   "dev", computer.peers[1]->veth}));
        ASSERT_TRUE(
            computer.step({"-n", computer.ns, "route", "add", "default", "via", "192.168.241.1"}));
        const QString aliceKey = makeKey(), bobKey = makeKey();
        ASSERT_TRUE(computer.keyPeer(0, publicKeyOf(aliceKey), "10.40.0.2", "10.40.0.1"));
        ASSERT_TRUE(computer.keyPeer(1, publicKeyOf(bobKey), "10.40.0.3", "10.40.0.1"));
        const std::string before = computer.state();

        OpenSocket socket;
        ASSERT_TRUE(socket.start(computer.ns)) << socket.service.error().toStdString();
        testsupport::ServiceConnection bobs;
        ASSERT_TRUE(bobs.connectAs(socket.path, bob.uid, bob.gid));
        bobs.send(startCommand(bobIf, bobKey, "10.40.0.3/24", computer.peers[1]->publicKey,
                               "10.30.0.7:51820", "10.40.0.0/24"));
        ASSERT_TRUE(started(bobs))
            << bobs.received().constData() << socket.service.errors().constData();
        EXPECT_TRUE(waitUntil([&] { return computer.pingAs(bob, "10.40.0.1"); }, 20000));

        // Alice's tunnel holds the same network, and the one Bob's endpoint is in.
        testsupport::ServiceConnection alices;
        ASSERT_TRUE(alices.connectAs(socket.path, alice.uid, alice.gid));
        alices.send(startCommand(asked, aliceKey, "10.40.0.2/24", computer.peers[0]->publicKey,
                                 "192.168.240.1:51820", "10.40.0.0/24, 10.30.0.0/16"));
        ASSERT_TRUE(started(alices))
            << alices.received().constData() << socket.service.errors().constData();
        EXPECT_EQ(computer.deviceFor("10.40.0.1", alice.uid), aliceIf);
        EXPECT_EQ(computer.deviceFor("10.40.0.1", bob.uid), bobIf);
        // Bob's wireguard-go's packets: root's, with his tunnel's mark.
        const QString bobsMark = QString::fromLatin1(
            run(kIp, {"netns", "exec", computer.ns, kWg, "show", bobIf, "fwmark"}).out.trimmed());
        EXPECT_NE(bobsMark, "off");
        EXPECT_EQ(computer.deviceFor("10.30.0.7", 0, bobsMark), computer.peers[1]->computerVeth);
        // A packet the computer forwards is nobody's: no tunnel's, not even root's.
        ASSERT_EQ(run(kIp, {"netns", "exec", computer.ns, kSysctl, "-qw", "net.ipv4.ip_forward=1"})
                      .exitCode,
                  0);
        const QByteArray forwarded =
            run(kIp, {"-n", computer.ns, "route", "get", "10.40.0.1", "from", "192.168.241.1",
                      "iif", computer.peers[1]->computerVeth})
                .out;
        EXPECT_TRUE(forwarded.contains(" via 192.168.241.1 ")) << forwarded.constData();
        EXPECT_TRUE(waitUntil([&] { return computer.pingAs(alice, "10.40.0.1"); }, 20000));
        // Bob's WireGuard packets still reach his endpoint: his tunnel carries on.
        EXPECT_TRUE(waitUntil([&] { return computer.pingAs(bob, "10.40.0.1"); }, 20000));

        stopAndExpectAsBefore(computer, {&alices, &bobs}, before);
    }
}

TEST(TunnelOwner, WhatAKilledServiceLeftGoesWithTheNextStart) {
    if (const QString why = cannotRun(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Computer computer;
    ASSERT_TRUE(computer.setUp(1)) << computer.error.toStdString();
    TestUser alice("tska" + computer.tag), bob("tskb" + computer.tag);
    ASSERT_TRUE(alice.make() && bob.make());
    const QString killedIf = "twk" + computer.tag, nextIf = "twn" + computer.tag;
    computer.clientInterfaces << killedIf << nextIf;
    const std::string before = computer.state();

    OpenSocket socket;
    ASSERT_TRUE(socket.start(computer.ns)) << socket.service.error().toStdString();
    testsupport::ServiceConnection killed;
    ASSERT_TRUE(killed.connectAs(socket.path, alice.uid, alice.gid));
    killed.send(startCommand(killedIf, makeKey(), "10.231.0.2/24", computer.peers[0]->publicKey,
                             "192.168.240.1:51820", "10.231.0.0/24"));
    ASSERT_TRUE(started(killed)) << killed.received().constData()
                                 << socket.service.errors().constData();
    const QList<qint64> services = socket.service.services();
    ASSERT_EQ(services.size(), 1);
    ::kill(pid_t(services.first()), SIGKILL);
    EXPECT_TRUE(killed.waitForClosed(10000));
    // Its interface goes with its wireguard-go; its rules and guard stay.
    EXPECT_TRUE(waitUntil(
        [&] {
            return run(kIp, {"-n", computer.ns, "link", "show", killedIf}).exitCode != 0;
        },
        10000));
    const std::string left = computer.state();
    EXPECT_NE(left, before);
    EXPECT_NE(left.find(QStringLiteral("uidrange %1-%1").arg(alice.uid).toStdString()),
              std::string::npos)
        << left;

    testsupport::ServiceConnection next;
    ASSERT_TRUE(next.connectAs(socket.path, bob.uid, bob.gid));
    next.send(startCommand(nextIf, makeKey(), "10.231.0.3/24", computer.peers[0]->publicKey,
                           "192.168.240.1:51820", "10.231.0.0/24"));
    ASSERT_TRUE(started(next)) << next.received().constData()
                               << socket.service.errors().constData();
    const std::string during = computer.state();
    EXPECT_EQ(during.find(QStringLiteral("uidrange %1-%1").arg(alice.uid).toStdString()),
              std::string::npos)
        << during;
    EXPECT_EQ(QByteArray::fromStdString(during).count("tessaro_"), 1) << during;
    stopAndExpectAsBefore(computer, {&next}, before);
}

TEST(TunnelOwner, TwoStartsAtOnceSeeEachOther) {
    if (const QString why = cannotRun(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Computer computer;
    ASSERT_TRUE(computer.setUp(1)) << computer.error.toStdString();
    TestUser alice("tsca" + computer.tag);
    ASSERT_TRUE(alice.make());
    const QString wide = "tww" + computer.tag, narrow = "twv" + computer.tag;
    computer.clientInterfaces << wide << narrow;
    const std::string before = computer.state();

    OpenSocket socket;
    ASSERT_TRUE(socket.start(computer.ns)) << socket.service.error().toStdString();
    // The same owner's two tunnels, both sent before either answers.
    testsupport::ServiceConnection first, second;
    ASSERT_TRUE(first.connectAs(socket.path, alice.uid, alice.gid));
    ASSERT_TRUE(second.connectAs(socket.path, alice.uid, alice.gid));
    first.send(startCommand(wide, makeKey(), "10.231.0.2/24", computer.peers[0]->publicKey,
                            "192.168.240.1:51820", "10.42.0.0/16"));
    second.send(startCommand(narrow, makeKey(), "10.231.0.3/24", computer.peers[0]->publicKey,
                             "192.168.240.1:51820", "10.42.0.0/24"));
    ASSERT_TRUE(first.waitFor("\"op\":\"start\"", 20000));
    ASSERT_TRUE(second.waitFor("\"op\":\"start\"", 20000));
    const bool firstUp = first.received().contains("\"ok\":true");
    const bool secondUp = second.received().contains("\"ok\":true");
    EXPECT_NE(firstUp, secondUp) << first.received().constData() << second.received().constData();
    testsupport::ServiceConnection& refused = firstUp ? second : first;
    EXPECT_TRUE(refused.received().contains("configuration refused: no route for 10.42.0.0/"))
        << refused.received().constData();

    stopAndExpectAsBefore(computer, {&first, &second}, before);
}

// Both ask for the program's one name: the name is chosen under the lock
// too, so each gets one of its own and both come up.
TEST(TunnelOwner, TwoStartsAtOnceAskingOneNameBothComeUp) {
    if (const QString why = cannotRun(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Computer computer;
    ASSERT_TRUE(computer.setUp(1)) << computer.error.toStdString();
    TestUser alice("tscn" + computer.tag);
    ASSERT_TRUE(alice.make());
    const QString name = "twn" + computer.tag;
    computer.clientInterfaces << name << name + "-1";
    const std::string before = computer.state();

    OpenSocket socket;
    ASSERT_TRUE(socket.start(computer.ns)) << socket.service.error().toStdString();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        testsupport::ServiceConnection first, second;
        ASSERT_TRUE(first.connectAs(socket.path, alice.uid, alice.gid));
        ASSERT_TRUE(second.connectAs(socket.path, alice.uid, alice.gid));
        first.send(startCommand(name, makeKey(), "10.231.0.2/24", computer.peers[0]->publicKey,
                                "192.168.240.1:51820", "10.42.0.0/24"));
        second.send(startCommand(name, makeKey(), "10.231.0.3/24", computer.peers[0]->publicKey,
                                 "192.168.240.1:51820", "10.43.0.0/24"));
        ASSERT_TRUE(first.waitFor("\"op\":\"start\"", 20000));
        ASSERT_TRUE(second.waitFor("\"op\":\"start\"", 20000));
        EXPECT_TRUE(first.received().contains("\"ok\":true")) << first.received().constData();
        EXPECT_TRUE(second.received().contains("\"ok\":true")) << second.received().constData();
        stopAndExpectAsBefore(computer, {&first, &second}, before);
    }
}

} // namespace
