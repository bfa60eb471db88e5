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
#include <QElapsedTimer>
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
        if (madeEtc) {
            QDir("/etc/netns/" + ns).removeRecursively();
            QDir().rmdir("/etc/netns"); // only when nothing else is there
        }
    }

    // A file the namespace's programs see in /etc (`ip netns exec` mounts
    // /etc/netns/NS over it): made before the service starts.
    bool etc(const QString& path, const QByteArray& text) {
        const QString full = "/etc/netns/" + ns + "/" + path;
        madeEtc = true;
        QFile file(full);
        return QDir().mkpath(QFileInfo(full).path()) && file.open(QIODevice::WriteOnly) &&
               file.write(text) == text.size();
    }

    // The table and first priority of an account's tunnel, from its rules.
    std::pair<QString, int> tunnelOf(uint uid) const {
        const QJsonArray rules =
            QJsonDocument::fromJson(run(kIp, {"-n", ns, "-j", "-N", "rule", "show"}).out).array();
        for (const QJsonValue& value : rules) {
            const QJsonObject rule = value.toObject();
            if (rule.value("uid_start").toInteger(-1) == uid && rule.value("table") != "254")
                return {rule.value("table").toString(), rule.value("priority").toInt() - 1};
        }
        return {};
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
    bool madeEtc = false;
};

// The wireguard-go that runs `name`'s interface, or 0.
pid_t wireGuardGoOf(const QString& name) {
    const QByteArray wanted = QByteArray("-f") + '\0' + name.toLatin1() + '\0';
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        const QByteArray cmdline = testsupport::readFile("/proc/" + pid + "/cmdline");
        if (cmdline.contains("wireguard-go") && cmdline.endsWith(wanted))
            return pid_t(pid.toInt());
    }
    return 0;
}

// A listener that reads what it is sent and never answers: a name server
// whose answers are lost.
const char* const kSilentResolver = "import socket\n"
                                    "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                                    "s.bind(('127.0.0.53',53)); print('ready',flush=True)\n"
                                    "while True:\n"
                                    "  s.recv(4096); print('query',flush=True)\n";

bool started(testsupport::ServiceConnection& connection) {
    return connection.waitFor("\"op\":\"start\"", 20000) &&
           connection.received().contains("\"ok\":true");
}

// The service's socket where every test account reaches it.
struct OpenSocket {
    bool start(const QString& ns,
               testsupport::UnitSteps steps = testsupport::UnitSteps::StartAndStopPost) {
        if (!folder.isValid())
            return false;
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ExeOwner | QFile::ReadOther |
                                                 QFile::ExeOther);
        path = folder.path() + "/tunnel.sock";
        return service.start(testsupport::tunnelServiceCommand({}, steps),
                             {kIp, "netns", "exec", ns}, path, true) &&
               ::chmod(QFile::encodeName(path).constData(), 0666) == 0;
    }
    // A connection of `user`'s that sends `start` and sees it started.
    testing::AssertionResult startAs(testsupport::ServiceConnection& connection,
                                     const TestUser& user, const QJsonObject& start) {
        if (!connection.connectAs(path, user.uid, user.gid))
            return testing::AssertionFailure() << "no connection as " << user.name.toStdString();
        connection.send(start);
        if (started(connection))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << connection.received().constData() << service.errors().constData();
    }
    QTemporaryDir folder{QDir::tempPath() + "/tsr-owner-XXXXXX"};
    QString path;
    testsupport::ServiceSocket service;
};

QString peerBlock(const QString& peerPublic, const QString& endpoint, const QString& allowedIps) {
    return "\n[Peer]\nPublicKey = " + peerPublic + "\nEndpoint = " + endpoint +
           "\nAllowedIPs = " + allowedIps + "\nPersistentKeepalive = 25\n";
}

QJsonObject startCommand(const QString& ifname, const QString& key, const QString& address,
                         const QString& peers) {
    const QString config =
        "[Interface]\nPrivateKey = " + key + "\nAddress = " + address + "\n" + peers;
    return {{"cmd", "start"}, {"name", ifname}, {"config", config}};
}

QJsonObject startCommand(const QString& ifname, const QString& key, const QString& address,
                         const QString& peerPublic, const QString& endpoint,
                         const QString& allowedIps) {
    return startCommand(ifname, key, address, peerBlock(peerPublic, endpoint, allowedIps));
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
    const QString ifname = "tessaroO" + computer.tag;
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
    ASSERT_TRUE(socket.startAs(connection, alice,
                               startCommand(ifname, key, "10.231.0.2/24, fd31::2/64",
                                            computer.peers[0]->publicKey, "192.168.240.1:51820",
                                            "10.231.0.0/24, 10.55.0.0/25")));

    // The owner's traffic goes into the tunnel; another account's and root's
    // goes where it went before.
    EXPECT_EQ(computer.deviceFor("10.231.0.1", alice.uid), ifname);
    EXPECT_EQ(computer.deviceFor("10.55.0.9", alice.uid), ifname);
    EXPECT_EQ(computer.deviceFor("10.231.0.1", bob.uid), bobsWay);
    EXPECT_EQ(computer.deviceFor("10.231.0.1", 0), rootsWay);
    EXPECT_TRUE(waitUntil([&] { return computer.pingAs(alice, "10.231.0.1"); }, 20000));
    EXPECT_FALSE(computer.pingAs(bob, "10.231.0.1"));
    // No link-local address: it would answer everyone, through lo.
    const QByteArray linkAddresses =
        run(kIp, {"-n", computer.ns, "-6", "address", "show", "dev", ifname}).out;
    EXPECT_FALSE(linkAddresses.contains("fe80")) << linkAddresses.constData();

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
        const QString asked = "tessaro" + computer.tag;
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
        ASSERT_TRUE(
            socket.startAs(bobs, bob,
                           startCommand(bobIf, bobKey, "10.40.0.3/24", computer.peers[1]->publicKey,
                                        "10.30.0.7:51820", "10.40.0.0/24")));
        EXPECT_TRUE(waitUntil([&] { return computer.pingAs(bob, "10.40.0.1"); }, 20000));

        // Alice's tunnel holds the same network, and the one Bob's endpoint is in.
        testsupport::ServiceConnection alices;
        ASSERT_TRUE(socket.startAs(alices, alice,
                                   startCommand(asked, aliceKey, "10.40.0.2/24",
                                                computer.peers[0]->publicKey, "192.168.240.1:51820",
                                                "10.40.0.0/24, 10.30.0.0/16")));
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

// Where the step after its end did not run (a unit without it, a computer
// that went down), the next start removes what a killed service left.
TEST(TunnelOwner, WhatAKilledServiceLeftGoesWithTheNextStart) {
    if (const QString why = cannotRun(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Computer computer;
    ASSERT_TRUE(computer.setUp(1)) << computer.error.toStdString();
    TestUser alice("tska" + computer.tag), bob("tskb" + computer.tag);
    ASSERT_TRUE(alice.make() && bob.make());
    const QString killedIf = "tessaroK" + computer.tag, nextIf = "tessaroN" + computer.tag;
    computer.clientInterfaces << killedIf << nextIf;
    const std::string before = computer.state();

    OpenSocket socket;
    ASSERT_TRUE(socket.start(computer.ns, testsupport::UnitSteps::StartOnly))
        << socket.service.error().toStdString();
    testsupport::ServiceConnection killed;
    ASSERT_TRUE(socket.startAs(killed, alice,
                               startCommand(killedIf, makeKey(), "10.231.0.2/24",
                                            computer.peers[0]->publicKey, "192.168.240.1:51820",
                                            "10.231.0.0/24")));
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
    ASSERT_TRUE(socket.startAs(next, bob,
                               startCommand(nextIf, makeKey(), "10.231.0.3/24",
                                            computer.peers[0]->publicKey, "192.168.240.1:51820",
                                            "10.231.0.0/24")));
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
    const QString wide = "tessaroW" + computer.tag, narrow = "tessaroV" + computer.tag;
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
    const QString name = "tessaro" + computer.tag;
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

// However an instance ends, the step that follows its end removes what its
// record names, and nothing else, at once: its rules, its guard, its
// interface and a control socket that nobody answers on any more (as when
// its wireguard-go is killed with it, by the unit's final SIGKILL).
TEST(TunnelOwner, AKilledInstanceLeavesNothingWithinASecond) {
    if (const QString why = cannotRun(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    for (const bool withWireGuardGo : {false, true}) {
        SCOPED_TRACE(withWireGuardGo ? "its wireguard-go killed too" : "the service killed");
        Computer computer;
        ASSERT_TRUE(computer.setUp(1)) << computer.error.toStdString();
        TestUser alice("tsxa" + computer.tag);
        ASSERT_TRUE(alice.make());
        const QString ifname = "tessaroK" + computer.tag;
        computer.clientInterfaces << ifname;
        const QString controlSocket = "/var/run/wireguard/" + ifname + ".sock";
        const std::string before = computer.state();

        OpenSocket socket;
        ASSERT_TRUE(socket.start(computer.ns)) << socket.service.error().toStdString();
        testsupport::ServiceConnection killed;
        ASSERT_TRUE(socket.startAs(killed, alice,
                                   startCommand(ifname, makeKey(), "10.231.0.2/24, fd31::2/64",
                                                computer.peers[0]->publicKey, "192.168.240.1:51820",
                                                "10.231.0.0/24")));
        const QList<qint64> services = socket.service.services();
        ASSERT_EQ(services.size(), 1);
        const pid_t wireGuardGo = wireGuardGoOf(ifname);
        ASSERT_NE(wireGuardGo, 0);
        ::kill(pid_t(services.first()), SIGKILL);
        if (withWireGuardGo)
            ::kill(wireGuardGo, SIGKILL);
        ASSERT_TRUE(killed.waitForClosed(5000));
        EXPECT_TRUE(waitUntil(
            [&] { return computer.state() == before && !QFileInfo::exists(controlSocket); }, 1000))
            << socket.service.errors().constData();
        EXPECT_EQ(computer.state(), before);
        EXPECT_FALSE(QFileInfo::exists(controlSocket));
    }
}

// Another program's rule at a killed tunnel's priority is not the tunnel's:
// its removal leaves it and ends.  What it cannot remove (a rule with the
// tunnel's owner's uid at its priority) keeps its record, and the record
// keeps its table, mark, priorities and name: the next tunnel gets others.
// Either way a later removal never touches the next tunnel.
TEST(TunnelOwner, AKeptRecordsIdsAndNameGoToNoOtherTunnel) {
    if (const QString why = cannotRun(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    for (const bool ownersRule : {false, true}) {
        SCOPED_TRACE(ownersRule ? "a rule with her uid at her priority" : "root's rule there");
        Computer computer;
        ASSERT_TRUE(computer.setUp(1)) << computer.error.toStdString();
        TestUser carol("tsyc" + computer.tag), bob("tsyb" + computer.tag),
            alice("tsya" + computer.tag);
        ASSERT_TRUE(carol.make() && bob.make() && alice.make());
        const QString asked = "tessaro" + computer.tag, aliceIf = "tessaroA" + computer.tag;
        computer.clientInterfaces << asked << asked + "-1" << aliceIf;
        const std::string before = computer.state();

        OpenSocket socket;
        ASSERT_TRUE(socket.start(computer.ns)) << socket.service.error().toStdString();
        testsupport::ServiceConnection carols;
        ASSERT_TRUE(socket.startAs(carols, carol,
                                   startCommand(asked, makeKey(), "10.231.0.5/24",
                                                computer.peers[0]->publicKey, "192.168.240.1:51820",
                                                "10.231.0.0/24")));
        const auto [carolsTable, carolsPriority] = computer.tunnelOf(carol.uid);
        ASSERT_FALSE(carolsTable.isEmpty());
        QStringList planted{"pref", QString::number(carolsPriority)};
        if (ownersRule)
            planted << "uidrange" << QStringLiteral("%1-%1").arg(carol.uid);
        planted << "lookup"
                << "7";
        ASSERT_TRUE(computer.step(QStringList{"-n", computer.ns, "rule", "add"} + planted));
        ::kill(pid_t(socket.service.services().first()), SIGKILL);
        ASSERT_TRUE(carols.waitForClosed(5000));
        // Her own rules and guard go; the planted one stays.
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::string now = computer.state();
                return now.find("lookup " + carolsTable.toStdString()) == std::string::npos &&
                       now.find("tessaro_") == std::string::npos;
            },
            5000))
            << computer.state();

        testsupport::ServiceConnection bobs;
        ASSERT_TRUE(socket.startAs(bobs, bob,
                                   startCommand(asked, makeKey(), "10.231.0.3/24",
                                                computer.peers[0]->publicKey, "192.168.240.1:51820",
                                                "10.231.0.0/24")));
        const auto [bobsTable, bobsPriority] = computer.tunnelOf(bob.uid);
        EXPECT_NE(bobsPriority, carolsPriority);
        const QString bobsIf = ownersRule ? asked + "-1" : asked;
        EXPECT_EQ(computer.deviceFor("10.231.0.1", bob.uid), bobsIf);
        if (ownersRule) {
            EXPECT_NE(bobsTable, carolsTable);
            const QByteArray bobsMark =
                run(kIp, {"netns", "exec", computer.ns, kWg, "show", bobsIf, "fwmark"})
                    .out.trimmed();
            EXPECT_NE(bobsMark, "0x" + QByteArray::number(carolsTable.toInt(), 16));
        }

        // Alice's start removes what dead tunnels left, a kept one again.
        testsupport::ServiceConnection alices;
        ASSERT_TRUE(socket.startAs(alices, alice,
                                   startCommand(aliceIf, makeKey(), "10.231.0.4/24",
                                                computer.peers[0]->publicKey, "192.168.240.1:51820",
                                                "10.231.0.0/24")));
        // Bob's tunnel keeps its interface, its guard and its routes.
        EXPECT_EQ(run(kIp, {"netns", "exec", computer.ns, kNft, "list", "table", "inet",
                            "tessaro_" + bobsTable})
                      .exitCode,
                  0);
        EXPECT_EQ(computer.deviceFor("10.231.0.1", bob.uid), bobsIf);
        EXPECT_FALSE(run(kIp, {"-n", computer.ns, "route", "show", "table", bobsTable})
                         .out.trimmed()
                         .isEmpty());

        ASSERT_TRUE(computer.step(QStringList{"-n", computer.ns, "rule", "del"} + planted));
        stopAndExpectAsBefore(computer, {&bobs, &alices}, before);
    }
}

// A table rt_tables names (`52000 corpvpn`), with a rule and a route of
// another program's, is that program's: the tunnel takes another.
TEST(TunnelOwner, ATableRtTablesNamesIsTaken) {
    if (const QString why = cannotRun(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Computer computer;
    ASSERT_TRUE(computer.setUp(1)) << computer.error.toStdString();
    TestUser alice("tsna" + computer.tag);
    ASSERT_TRUE(alice.make());
    const QString ifname = "tessaroT" + computer.tag;
    computer.clientInterfaces << ifname;
    ASSERT_TRUE(
        computer.etc("iproute2/rt_tables",
                     testsupport::readFile("/etc/iproute2/rt_tables") + "52000\tcorpvpn\n"));
    ASSERT_TRUE(computer.step(
        {"-n", computer.ns, "rule", "add", "pref", "100", "fwmark", "0x1", "lookup", "52000"}));
    ASSERT_TRUE(computer.step(
        {"-n", computer.ns, "route", "add", "blackhole", "10.77.0.0/24", "table", "52000"}));
    const std::string before = computer.state();

    OpenSocket socket;
    ASSERT_TRUE(socket.start(computer.ns)) << socket.service.error().toStdString();
    // The service reads the table by its name, as ip prints it.
    ASSERT_TRUE(run(kIp, {"netns", "exec", computer.ns, kIp, "rule", "show"})
                    .out.contains("lookup corpvpn"));
    testsupport::ServiceConnection connection;
    ASSERT_TRUE(socket.startAs(connection, alice,
                               startCommand(ifname, makeKey(), "10.231.0.2/24",
                                            computer.peers[0]->publicKey, "192.168.240.1:51820",
                                            "10.231.0.0/24")));
    const QString table = computer.tunnelOf(alice.uid).first;
    EXPECT_FALSE(table.isEmpty());
    EXPECT_NE(table, "52000");
    EXPECT_EQ(run(kIp, {"-n", computer.ns, "route", "show", "table", "52000"}).out.trimmed(),
              "blackhole 10.77.0.0/24");
    stopAndExpectAsBefore(computer, {&connection}, before);
}

// An address of a member's tunnel is local to the whole computer: it may
// not be a host that another member's tunnel routes as its device or
// reaches its peer at, nor may her endpoint be another's address, whichever
// came first; a few addresses at most.  One of her own on the shared
// channel network is hers.
TEST(TunnelOwner, AnAddressTakesNoHostOfAnotherMembersTunnel) {
    if (const QString why = cannotRun(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Computer computer;
    ASSERT_TRUE(computer.setUp(2)) << computer.error.toStdString();
    TestUser bob("tsab" + computer.tag), carol("tsac" + computer.tag), dave("tsad" + computer.tag);
    ASSERT_TRUE(bob.make() && carol.make() && dave.make());
    const QString bobIf = "tessaroB" + computer.tag, carolIf = "tessaroC" + computer.tag,
                  daveIf = "tessaroD" + computer.tag;
    computer.clientInterfaces << bobIf << carolIf << daveIf;
    // Bob's peer is reached at 10.30.0.7 through the computer's default route.
    ASSERT_TRUE(computer.step({"-n", computer.peers[1]->ns, "address", "add", "10.30.0.7/32", "dev",
                               computer.peers[1]->veth}));
    ASSERT_TRUE(
        computer.step({"-n", computer.ns, "route", "add", "default", "via", "192.168.241.1"}));
    const QString bobKey = makeKey();
    ASSERT_TRUE(computer.keyPeer(1, publicKeyOf(bobKey), "10.40.0.3", "10.40.0.1"));
    const std::string before = computer.state();

    OpenSocket socket;
    ASSERT_TRUE(socket.start(computer.ns)) << socket.service.error().toStdString();
    testsupport::ServiceConnection bobs;
    ASSERT_TRUE(bobs.connectAs(socket.path, bob.uid, bob.gid));
    // As the program routes its device: a host of the channel network.
    bobs.send(startCommand(bobIf, bobKey, "10.40.0.3/24", computer.peers[1]->publicKey,
                           "10.30.0.7:51820", "10.40.0.1/32"));
    ASSERT_TRUE(started(bobs)) << bobs.received().constData()
                               << socket.service.errors().constData();
    ASSERT_TRUE(waitUntil([&] { return computer.pingAs(bob, "10.40.0.1"); }, 20000));

    struct Case {
        QString addresses;
        QString refusal; // empty: it starts
    };
    const QList<Case> cases = {
        {"10.40.0.1/32", "address 10.40.0.1/32 refused: another account's tunnel routes it"},
        {"10.30.0.7/32",
         "address 10.30.0.7/32 refused: another account's tunnel reaches a peer there"},
        {"10.40.0.3/24", "address 10.40.0.3/24 refused: the computer already has a route for it"},
        {"10.50.0.2/24, 10.50.1.2/24, 10.50.2.2/24, 10.50.3.2/24, 10.50.4.2/24",
         "too many addresses (at most 4)"},
        {"10.40.0.2/24, fd40::2/64", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addresses.toStdString());
        testsupport::ServiceConnection carols;
        ASSERT_TRUE(carols.connectAs(socket.path, carol.uid, carol.gid));
        carols.send(startCommand(carolIf, makeKey(), c.addresses, computer.peers[0]->publicKey,
                                 "192.168.240.1:51820", "10.40.0.0/24"));
        ASSERT_TRUE(carols.waitFor("\"op\":\"start\"", 20000));
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(carols.received().contains("\"ok\":true")) << carols.received().constData();
        } else {
            EXPECT_TRUE(carols.received().contains(c.refusal.toUtf8()))
                << carols.received().constData();
        }
        carols.send(QJsonObject{{"cmd", "stop"}});
        EXPECT_TRUE(carols.waitForClosed(15000));
        // Bob's tunnel goes on as it was.
        EXPECT_TRUE(waitUntil([&] { return computer.pingAs(bob, "10.40.0.1"); }, 20000));
    }

    // The other way round: Carol's host address is there first; Dave's
    // endpoint there would answer locally, for Carol alone.
    testsupport::ServiceConnection carols;
    ASSERT_TRUE(carols.connectAs(socket.path, carol.uid, carol.gid));
    carols.send(startCommand(carolIf, makeKey(), "10.41.0.9/32", computer.peers[0]->publicKey,
                             "192.168.240.1:51820", "10.41.0.0/24"));
    ASSERT_TRUE(started(carols)) << carols.received().constData();
    testsupport::ServiceConnection daves;
    ASSERT_TRUE(daves.connectAs(socket.path, dave.uid, dave.gid));
    daves.send(startCommand(daveIf, makeKey(), "10.42.0.2/24", computer.peers[0]->publicKey,
                            "10.41.0.9:51820", "10.42.0.0/24"));
    ASSERT_TRUE(daves.waitFor("\"op\":\"start\"", 20000));
    EXPECT_TRUE(daves.received().contains(
        "endpoint 10.41.0.9:51820 refused: it is another account's tunnel address"))
        << daves.received().constData();
    stopAndExpectAsBefore(computer, {&daves, &carols, &bobs}, before);
}

// Names are looked up before the routes lock, all of one start within one
// bound: a start whose name server never answers fails with its reason in
// time, and another member's start meanwhile is not held by it.
TEST(TunnelOwner, ANameThatDoesNotResolveHoldsNoOtherStart) {
    if (const QString why = cannotRun(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Computer computer;
    ASSERT_TRUE(computer.setUp(1)) << computer.error.toStdString();
    TestUser alice("tsra" + computer.tag), bob("tsrb" + computer.tag);
    ASSERT_TRUE(alice.make() && bob.make());
    const QString aliceIf = "tessaroA" + computer.tag, bobIf = "tessaroB" + computer.tag;
    computer.clientInterfaces << aliceIf << bobIf;
    ASSERT_TRUE(computer.etc("resolv.conf", "nameserver 127.0.0.53\n"));
    QProcess resolver;
    resolver.start(kIp, {"netns", "exec", computer.ns, kPython, "-c", kSilentResolver});
    ASSERT_TRUE(waitUntil(
        [&] {
            resolver.waitForReadyRead(100);
            return resolver.peek(64).startsWith("ready");
        },
        10000));
    resolver.readAll();
    const std::string before = computer.state();

    OpenSocket socket;
    ASSERT_TRUE(socket.start(computer.ns)) << socket.service.error().toStdString();
    testsupport::ServiceConnection alices;
    ASSERT_TRUE(alices.connectAs(socket.path, alice.uid, alice.gid));
    QString peers;
    for (int i = 1; i <= 4; ++i)
        peers +=
            peerBlock(publicKeyOf(makeKey()), QStringLiteral("relay%1.tessaro.test:51820").arg(i),
                      QStringLiteral("10.6%1.0.0/24").arg(i));
    QElapsedTimer clock;
    clock.start();
    alices.send(startCommand(aliceIf, makeKey(), "10.231.0.2/24", peers));
    // Her look-ups are under way.
    ASSERT_TRUE(waitUntil(
        [&] {
            resolver.waitForReadyRead(20);
            return resolver.readAll().contains("query");
        },
        10000));

    testsupport::ServiceConnection bobs;
    ASSERT_TRUE(bobs.connectAs(socket.path, bob.uid, bob.gid));
    const qint64 bobsStart = clock.elapsed();
    bobs.send(startCommand(bobIf, makeKey(), "10.231.0.3/24", computer.peers[0]->publicKey,
                           "192.168.240.1:51820", "10.231.0.0/24"));
    ASSERT_TRUE(started(bobs)) << bobs.received().constData()
                               << socket.service.errors().constData();
    EXPECT_LT(clock.elapsed() - bobsStart, 10000);

    ASSERT_TRUE(alices.waitFor("\"op\":\"start\"", 20000));
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(alices.received().contains("\"ok\":false")) << alices.received().constData();
    EXPECT_TRUE(alices.received().contains(
        "endpoint relay1.tessaro.test:51820 refused: its name does not resolve within 5 s"))
        << alices.received().constData();
    stopProcess(resolver);
    stopAndExpectAsBefore(computer, {&alices, &bobs}, before);
}

} // namespace
