// The tunnel service's limits per user, through its socket as root in a
// network namespace: two accounts made for the test, one pushed past its
// limits while the other still starts a tunnel; a connection that starts
// nothing is ended; a slot of a process that was killed is free again; a line
// it cannot read while its tunnel is up ends the tunnel.

#include "tests/support/ServiceSocket.h"
#include "tests/support/TestSupport.h"
#include "tests/tunnel/NetnsLab.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using testsupport::waitUntil;

using namespace netnslab;

namespace {

const QString kUserAdd = QStringLiteral("/usr/sbin/useradd");
const QString kUserDel = QStringLiteral("/usr/sbin/userdel");

struct Namespace {
    Namespace() : name("tsr-u-" + uniqueTag()) {}
    ~Namespace() { removeNamespaces({name}, interfaces); }
    QString name;
    QStringList interfaces;
};

QJsonObject startCommand(const QString& ifname, const QString& address) {
    const QString config = "[Interface]\nPrivateKey = " + makeKey() + "\nAddress = " + address +
                           "\n\n[Peer]\nPublicKey = " + publicKeyOf(makeKey()) +
                           "\nAllowedIPs = " + address.section('/', 0, 0) + "/32\n";
    return {{"cmd", "start"}, {"name", ifname}, {"config", config}};
}

TEST(TunnelLimits, OneUserOverItsLimitsIsRefusedWhileAnotherStartsATunnel) {
    if (const QString why = cannotRunReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    if (!QFile::exists(kUserAdd) || !QFile::exists(kUserDel))
        GTEST_SKIP() << "needs useradd and userdel";

    const QString tag = uniqueTag();
    TestUser alice("tsra" + tag);
    TestUser bob("tsrb" + tag);
    ASSERT_TRUE(alice.make() && bob.make());
    Namespace ns;
    ASSERT_EQ(run(kIp, {"netns", "add", ns.name}).exitCode, 0);
    ASSERT_EQ(run(kIp, {"-n", ns.name, "link", "set", "lo", "up"}).exitCode, 0);
    const QString a1 = "tessaroA" + tag, a4 = "tessaroD" + tag, b1 = "tessaroB" + tag,
                  refusedName = "tessaroR" + tag;
    ns.interfaces = QStringList{a1, a4, b1, refusedName};

    // The socket where both accounts reach it (the unit's group stands aside).
    QTemporaryDir folder(QDir::tempPath() + "/tsr-limits-XXXXXX");
    ASSERT_TRUE(folder.isValid());
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    const QString socketPath = folder.path() + "/tunnel.sock";
    testsupport::ServiceSocket service;
    ASSERT_TRUE(service.start(
        testsupport::tunnelServiceCommand({"--connections-per-user=2", "--tunnels-per-user=1"}),
        {kIp, "netns", "exec", ns.name}, socketPath, true))
        << service.error().toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(socketPath).constData(), 0666), 0);

    // Alice's first tunnel starts.
    testsupport::ServiceConnection first;
    ASSERT_TRUE(first.connectAs(socketPath, alice.uid, alice.gid));
    first.send(startCommand(a1, "10.231.1.2/24"));
    ASSERT_TRUE(first.waitFor("\"op\":\"start\"", 20000)) << service.errors().constData();
    ASSERT_TRUE(first.received().contains("\"ok\":true"))
        << first.received().constData() << service.errors().constData();
    const QList<qint64> firstService = service.services();
    ASSERT_EQ(firstService.size(), 1);

    // Her second tunnel is refused, and so is a third connection.
    testsupport::ServiceConnection second;
    ASSERT_TRUE(second.connectAs(socketPath, alice.uid, alice.gid));
    second.send(startCommand(refusedName, "10.231.5.2/24"));
    ASSERT_TRUE(second.waitFor("\"op\":\"start\"", 20000)) << service.errors().constData();
    EXPECT_TRUE(second.received().contains("\"stage\":\"denied\""));
    EXPECT_TRUE(second.received().contains("too many tunnels for this user (at most 1 tunnels"))
        << second.received().constData();
    EXPECT_FALSE(second.received().contains("\"ok\":true"));
    testsupport::ServiceConnection third;
    ASSERT_TRUE(third.connectAs(socketPath, alice.uid, alice.gid));
    third.send(startCommand(refusedName, "10.231.6.2/24"));
    ASSERT_TRUE(third.waitFor("\"op\":\"start\"", 20000)) << service.errors().constData();
    EXPECT_TRUE(third.received().contains("too many connections for this user"))
        << third.received().constData() << service.errors().constData();
    EXPECT_TRUE(third.waitForClosed(10000)) << service.errors().constData();
    EXPECT_NE(run(kIp, {"-n", ns.name, "link", "show", refusedName}).exitCode, 0);

    // Bob still starts his.
    testsupport::ServiceConnection bobs;
    ASSERT_TRUE(bobs.connectAs(socketPath, bob.uid, bob.gid));
    bobs.send(startCommand(b1, "10.231.2.2/24"));
    ASSERT_TRUE(bobs.waitFor("\"op\":\"start\"", 20000)) << service.errors().constData();
    EXPECT_TRUE(bobs.received().contains("\"ok\":true"))
        << bobs.received().constData() << service.errors().constData();
    EXPECT_EQ(run(kIp, {"-n", ns.name, "link", "show", b1}).exitCode, 0);

    // A connection that starts nothing is ended within a few seconds.
    testsupport::ServiceConnection idle;
    ASSERT_TRUE(idle.connectAs(socketPath, bob.uid, bob.gid));
    EXPECT_TRUE(idle.waitForClosed(15000));
    // So is the one whose start was refused.
    EXPECT_TRUE(second.waitForClosed(15000));

    // A service killed outright leaves its slots free: Alice starts again.
    ::kill(pid_t(firstService.first()), SIGKILL);
    EXPECT_TRUE(first.waitForClosed(10000));
    testsupport::ServiceConnection again;
    ASSERT_TRUE(again.connectAs(socketPath, alice.uid, alice.gid));
    again.send(startCommand(a4, "10.231.4.2/24"));
    ASSERT_TRUE(again.waitFor("\"op\":\"start\"", 20000)) << service.errors().constData();
    EXPECT_TRUE(again.received().contains("\"ok\":true"))
        << again.received().constData() << service.errors().constData();

    for (testsupport::ServiceConnection* c : {&again, &bobs}) {
        c->send(QJsonObject{{"cmd", "stop"}});
        EXPECT_TRUE(c->waitForClosed(15000));
    }
}

// A line it cannot read while its tunnel is up is refused as the stop it
// stood for, and the connection ends with its tunnel: told, not left to the
// program's guess.
TEST(TunnelLimits, ALineItCannotReadWhileItsTunnelIsUpIsRefusedAndTheTunnelGoes) {
    if (const QString why = cannotRunReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString tag = uniqueTag();
    Namespace ns;
    ASSERT_EQ(run(kIp, {"netns", "add", ns.name}).exitCode, 0);
    ASSERT_EQ(run(kIp, {"-n", ns.name, "link", "set", "lo", "up"}).exitCode, 0);
    const QString ifname = "tessaroU" + tag;
    ns.interfaces = QStringList{ifname};
    testsupport::ServiceSocket service;
    ASSERT_TRUE(service.start(testsupport::tunnelServiceCommand(), {kIp, "netns", "exec", ns.name},
                              {}, true))
        << service.error().toStdString();

    testsupport::ServiceConnection connection;
    ASSERT_TRUE(connection.connectTo(service.path()));
    connection.send(startCommand(ifname, "10.231.7.2/24"));
    ASSERT_TRUE(connection.waitFor("\"op\":\"start\"", 20000)) << service.errors().constData();
    ASSERT_TRUE(connection.received().contains("\"ok\":true"))
        << connection.received().constData() << service.errors().constData();
    ASSERT_EQ(run(kIp, {"-n", ns.name, "link", "show", ifname}).exitCode, 0);

    const qsizetype before = connection.received().size();
    connection.sendBytes("{\"cmd\":\"st\xffop\"}\n");
    ASSERT_TRUE(connection.waitForClosed(15000)) << service.errors().constData();
    // The ring log's lines aside, what came after it.
    QByteArray told;
    for (const QByteArray& line : connection.received().mid(before).split('\n'))
        if (!line.isEmpty() && !line.contains("\"ringLine\""))
            told += line + '\n';
    EXPECT_EQ(told.toStdString(),
              "{\"error\":\"command refused: a line that is not a JSON object in UTF-8\","
              "\"event\":\"result\",\"ok\":false,\"op\":\"stop\"}\n"
              "{\"event\":\"stage\",\"stage\":\"disconnecting\"}\n"
              "{\"event\":\"stage\",\"stage\":\"disconnected\"}\n")
        << service.errors().constData();
    EXPECT_NE(run(kIp, {"-n", ns.name, "link", "show", ifname}).exitCode, 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return service.services().isEmpty(); }, 10000));
}

} // namespace
