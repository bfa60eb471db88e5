#include "tunnel/GrpcServer.h"

#include "base/ServiceHost.h"
#include "core/Paths.h"
#include "core/PathsOptions.h"
#include "core/log/LogData.h"
#include "tests/support/TestSupport.h"
#include "tests/tunnel/TestChatClient.h"
#include "tunnel/GrpcEnvelope.h"
#include "tunnel/GrpcProof.h"
#include "tunnel/GrpcServerApi.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::waitUntil;

TEST(GrpcEnvelope, MembersAreWrittenInTheOrderIdTypeText) {
    EXPECT_EQ(grpc_envelope::envelopeJson(1734000000123456, "configuration",
                                          "[Interface]\nPrivateKey = k\n"),
              QByteArray(R"({"id":1734000000123456,"type":"configuration",)"
                         R"("text":"[Interface]\nPrivateKey = k\n"})"));
    EXPECT_EQ(grpc_envelope::envelopeJson(-1, "stop_server", "I'm stop grpc server"),
              QByteArray(R"({"id":-1,"type":"stop_server","text":"I'm stop grpc server"})"));
    EXPECT_EQ(grpc_envelope::envelopeJson(0, "callback", R"({"a":"\"x\""})"),
              QByteArray(R"({"id":0,"type":"callback","text":"{\"a\":\"\\\"x\\\"\"}"})"));
}

TEST(GrpcEnvelope, ParsingReadsIdTypeAndText) {
    const auto envelope = grpc_envelope::parseEnvelope(R"({"text":"x","id":17,"type":"ack"})");
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->id, 17);
    EXPECT_EQ(envelope->type, "ack");
    EXPECT_EQ(envelope->text, "x");
    EXPECT_FALSE(grpc_envelope::parseEnvelope("[1,2]"));
    EXPECT_FALSE(grpc_envelope::parseEnvelope("not json"));
    EXPECT_FALSE(grpc_envelope::parseEnvelope(R"({"id":1.5})")->id);
}

namespace {

// A started server on a free port and a forwarder that records; the case's host ends both.
class GrpcServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        LogData::setMemoryLogEnabled(true);
        LogData::clearMemoryLog();
        grpc_server::setListenPort(0);
        grpc_server::messageForwarder() = [this](const tunnelchat::Message& m) {
            forwarded.push_back({m.json.toUtf8(), m.type});
        };
        QCoro::waitFor(grpc_server::startGrpcServer());
        server = grpc_server::currentServer();
        ASSERT_TRUE(server && server->isServing());
        port = server->boundPort();
        ASSERT_GT(port, 0);
    }

    bool logContains(const QString& text) const {
        for (const LogData& entry : LogData::memoryLog())
            if (entry.log.contains(text))
                return true;
        return false;
    }

    struct Forwarded {
        QByteArray json;
        QString type;
    };
    std::vector<Forwarded> forwarded;
    std::shared_ptr<GrpcServer> server;
    int port = 0;
};

} // namespace

TEST_F(GrpcServerFixture, PushesReachTheClientAndItsAnswersReachTheForwarder) {
    TestChatClient client(port, server->secret());
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 1 && client.accepted(); }));

    const qint64 id = 1734000000555666;
    const QString text = "[Interface]\nPrivateKey = c2VjcmV0\nAddress = 10.0.0.2/24\n";
    grpc_server::sendMessageToClients(id, text);
    ASSERT_TRUE(waitUntil([&] { return client.received().size() == 1; }));
    const auto pushed = client.received().front();
    EXPECT_EQ(pushed.type, "configuration");
    EXPECT_EQ(pushed.json, grpc_envelope::envelopeJson(id, "configuration", text));

    // Acknowledged with the same id (any type), then a peer state.
    client.send(grpc_envelope::envelopeJson(id, "ack", "applied"), "ack");
    client.send(grpc_envelope::envelopeJson(0, "callback",
                                            R"({"peerState":"handshakeSuccess","publicKey":"k"})"),
                "callback");
    ASSERT_TRUE(waitUntil([&] { return forwarded.size() == 2; }));
    EXPECT_EQ(grpc_envelope::parseEnvelope(forwarded[0].json)->id, id);
    EXPECT_EQ(forwarded[1].type, "callback");
    EXPECT_TRUE(grpc_envelope::parseEnvelope(forwarded[1].json)->text.contains("handshakeSuccess"));

    // The push is logged by its id only: the text holds the private key.
    EXPECT_TRUE(
        logContains(QString("]-[Grpc Server]--->主动发送消息: \nconfiguration id=%1").arg(id)));
    EXPECT_FALSE(logContains("c2VjcmV0"));
}

TEST_F(GrpcServerFixture, TwoClientsBothReceiveEveryPushAndBothAreForwarded) {
    TestChatClient a(port, server->secret());
    TestChatClient b(port, server->secret());
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 2; }));
    grpc_server::sendMessageToClients(1, "one");
    grpc_server::sendMessageToClients(2, "two");
    ASSERT_TRUE(waitUntil([&] { return a.received().size() == 2 && b.received().size() == 2; }));
    EXPECT_EQ(a.received()[1].json, b.received()[1].json);

    a.send(grpc_envelope::envelopeJson(1, "ack", ""), "ack");
    b.send(grpc_envelope::envelopeJson(2, "ack", ""), "ack");
    ASSERT_TRUE(waitUntil([&] { return forwarded.size() == 2; }));
}

TEST_F(GrpcServerFixture, CallsWithoutTheSecretAreRefused) {
    TestChatClient none(port, std::nullopt);
    TestChatClient wrong(port, QByteArray(server->secret()).replace(0, 1, "z"));
    TestChatClient shortSecret(port, server->secret().left(10));
    ASSERT_TRUE(waitUntil([&] { return none.ended() && wrong.ended() && shortSecret.ended(); }));
    EXPECT_EQ(none.statusCode(), 16); // UNAUTHENTICATED
    EXPECT_EQ(wrong.statusCode(), 16);
    EXPECT_EQ(shortSecret.statusCode(), 16);
    EXPECT_FALSE(none.accepted());

    none.send(grpc_envelope::envelopeJson(5, "ack", ""), "ack");
    grpc_server::sendMessageToClients(9, "x");
    EXPECT_EQ(server->clientCount(), 0);
    // A client with the secret, after them: only its answer goes anywhere,
    // and only it hears a push (the one before it may reach it too, as the
    // server may take the call before it has the push).
    TestChatClient good(port, server->secret());
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 1 && good.accepted(); }));
    grpc_server::sendMessageToClients(10, "y");
    const QByteArray push = grpc_envelope::envelopeJson(10, "configuration", "y");
    ASSERT_TRUE(waitUntil([&] {
        const auto got = good.received();
        return std::any_of(got.begin(), got.end(), [&](const auto& m) { return m.json == push; });
    }));
    good.send(grpc_envelope::envelopeJson(10, "ack", ""), "ack");
    ASSERT_TRUE(waitUntil([&] { return !forwarded.empty(); }));
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(grpc_envelope::parseEnvelope(forwarded[0].json)->id, 10);
    EXPECT_TRUE(none.received().empty());
    EXPECT_TRUE(wrong.received().empty());
}

TEST_F(GrpcServerFixture, AClientProofIsGoodOnlyForTheCallItWasMadeFor) {
    const QByteArray secret = server->secret();
    const QByteArray challenge = grpcproof::makeChallenge();
    const auto rightful = [secret](const QByteArray& c, const QByteArray& s) {
        return grpcproof::clientProof(secret, c, s);
    };
    TestChatClient first(port, TestChatClient::Proving{challenge, rightful});
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 1; }));
    const QByteArray used = rightful(challenge, first.serverChallenge());

    // The same proof again, in a call with the same challenge: the server's
    // new challenge makes it stale.
    TestChatClient replayed(
        port, TestChatClient::Proving{
                  challenge, [used](const QByteArray&, const QByteArray&) { return used; }});
    // A proof made over another challenge than the call's own, with the
    // server's challenge of this call.
    TestChatClient otherChallenge(
        port,
        TestChatClient::Proving{grpcproof::makeChallenge(),
                                [rightful, challenge](const QByteArray&, const QByteArray& s) {
                                    return rightful(challenge, s);
                                }});
    ASSERT_TRUE(waitUntil([&] { return replayed.ended() && otherChallenge.ended(); }));
    EXPECT_EQ(replayed.statusCode(), 16); // UNAUTHENTICATED
    EXPECT_EQ(otherChallenge.statusCode(), 16);
    EXPECT_NE(replayed.serverChallenge(), first.serverChallenge());
    EXPECT_EQ(server->clientCount(), 1);

    // Only the rightful call hears a push.
    grpc_server::sendMessageToClients(11, "z");
    ASSERT_TRUE(waitUntil([&] { return first.received().size() == 1; }));
    EXPECT_TRUE(replayed.received().empty());
    EXPECT_TRUE(otherChallenge.received().empty());
}

TEST_F(GrpcServerFixture, StopNoticeArrivesAbout200MsBeforeTheShutdown) {
    TestChatClient client(port, server->secret());
    ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 1; }));

    QCoro::waitFor(grpc_server::stopGrpcServer());
    EXPECT_FALSE(grpc_server::currentServer());
    ASSERT_TRUE(waitUntil([&] { return client.ended(); }, 5000));
    const auto received = client.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].type, "stop_server");
    EXPECT_EQ(received[0].json, R"({"id":-1,"type":"stop_server","text":"I'm stop grpc server"})");
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(client.endedAt() - received[0].at);
    EXPECT_GE(gap.count(), 180);
    EXPECT_TRUE(waitUntil([&] { return !server->isServing(); }, 3000));
    EXPECT_TRUE(waitUntil([&] { return logContains("]-[Grpc Server]--->Server stopped"); }, 3000));
    EXPECT_TRUE(logContains("主动发送消息: \nI'm stop grpc server"));

    // Without a server a push goes nowhere: not sent, not logged as sent.
    grpc_server::sendMessageToClients(1, "lost");
    EXPECT_EQ(client.received().size(), 1u);
    EXPECT_FALSE(logContains("主动发送消息: \nlost"));
}

TEST_F(GrpcServerFixture, ASecondStartStopsTheFirstAndServesWithANewSecret) {
    // A fixed port this time, so the second server needs the first one gone.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int fixed = probe.serverPort();
    probe.close();
    QCoro::waitFor(grpc_server::stopGrpcServer());
    QCoro::waitFor(server->stop());

    grpc_server::setListenPort(fixed);
    QCoro::waitFor(grpc_server::startGrpcServer());
    const auto first = grpc_server::currentServer();
    ASSERT_TRUE(first && first->isServing());
    QCoro::waitFor(grpc_server::startGrpcServer());
    const auto second = grpc_server::currentServer();
    ASSERT_TRUE(second && second->isServing());
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->isServing());
    EXPECT_EQ(second->boundPort(), fixed);
    EXPECT_NE(first->secret(), second->secret());
    EXPECT_EQ(second->secret().size(), 64);

    TestChatClient old(fixed, first->secret());
    ASSERT_TRUE(waitUntil([&] { return old.ended(); }));
    EXPECT_EQ(old.statusCode(), 16);
    server = second;
}

TEST_F(GrpcServerFixture, ATakenPortIsLoggedAndNothingServes) {
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    QCoro::waitFor(grpc_server::stopGrpcServer());
    QCoro::waitFor(server->stop());

    grpc_server::setListenPort(squatter.serverPort());
    QCoro::waitFor(grpc_server::startGrpcServer());
    const auto taken = grpc_server::currentServer();
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->isServing());
    EXPECT_TRUE(logContains("]-[Grpc Server]--->端口占用: "));
    grpc_server::sendMessageToClients(3, "lost"); // logged, not sent
    EXPECT_TRUE(logContains("消息发送失败: "));
    server = taken;
}

namespace {
QList<qint64> hostChildren() {
    return testsupport::childrenNamed(QCoreApplication::applicationPid(), "tessaro-rpc-hos");
}
} // namespace

// The server lives in a child of ours that ends with it, and a child that
// dies leaves a server that says so.
TEST_F(GrpcServerFixture, TheServerIsAChildProcessThatEndsWithIt) {
    ASSERT_EQ(hostChildren().size(), 1);
    QCoro::waitFor(grpc_server::stopGrpcServer());
    QCoro::waitFor(server->stop());
    EXPECT_TRUE(logContains("]-[Grpc Server]--->Server stopped"));
    EXPECT_TRUE(waitUntil([] { return hostChildren().isEmpty(); }));

    QCoro::waitFor(grpc_server::startGrpcServer());
    server = grpc_server::currentServer();
    ASSERT_TRUE(server && server->isServing());
    const QList<qint64> running = hostChildren();
    ASSERT_EQ(running.size(), 1);
    ::kill(static_cast<pid_t>(running.first()), SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return !server->isServing(); }));
    EXPECT_TRUE(logContains("]-[Grpc Server]--->gRPC 错误: the server process ended"));
    grpc_server::sendMessageToClients(4, "lost");
    EXPECT_TRUE(logContains("消息发送失败: "));
}

// The servers are a service of the host: its end ends their hosts, serving or still shutting
// down, and the port is free again; the next host starts with none.
TEST(GrpcServerService, TheHostsEndEndsItsServers) {
    for (const bool shuttingDown : {false, true}) {
        SCOPED_TRACE(shuttingDown ? "shutting down" : "serving");
        int bound = 0;
        std::weak_ptr<GrpcServer> left;
        const PathsOptions paths = PathsOptions::current(); // the helper programs of this build
        {
            ServiceHost run;
            PathsOptions::install(paths);
            grpc_server::setListenPort(0);
            QCoro::waitFor(grpc_server::startGrpcServer());
            const std::shared_ptr<GrpcServer> server = grpc_server::currentServer();
            ASSERT_TRUE(server && server->isServing());
            bound = server->boundPort();
            left = server;
            // A client that holds its call open keeps the shutdown going.
            TestChatClient client(bound, server->secret());
            ASSERT_TRUE(waitUntil([&] { return server->clientCount() == 1; }));
            ASSERT_EQ(hostChildren().size(), 1);
            if (shuttingDown) {
                QCoro::waitFor(grpc_server::stopGrpcServer());
                ASSERT_FALSE(grpc_server::currentServer());
                ASSERT_EQ(hostChildren().size(), 1);
            }
        }
        EXPECT_TRUE(hostChildren().isEmpty());
        // A stop under way ends with its host, at the next turn of the event loop:
        // then nothing holds the server.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        EXPECT_TRUE(left.expired());
        EXPECT_FALSE(grpc_server::currentServer());
        QTcpServer again;
        EXPECT_TRUE(again.listen(QHostAddress::LocalHost, quint16(bound)));
    }
}

namespace {
// The process's state letter from /proc ('Z': ended, not yet reaped).
char processState(qint64 pid) {
    const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || close + 2 >= stat.size() ? '?' : stat.at(close + 2);
}
} // namespace

// A host whose stop answer and end reach the program in one turn of the event
// loop wakes the stop twice over; the stop ends once and nothing touches its
// finished wait afterwards.
TEST(GrpcServerHost, AStopAnsweredAsTheHostEndsEndsOnce) {
    // A stand-in host: it answers the start, and the stop (with its end) only
    // once the test says so, while the test holds the event loop.
    const QString dir = testsupport::scratchRoot() + QStringLiteral("/host");
    const QString go = dir + QStringLiteral("/go");
    QDir().mkpath(dir);
    ASSERT_EQ(::mkfifo(QFile::encodeName(go).constData(), 0600), 0);
    const QString host = dir + QStringLiteral("/tessaro-rpc-host");
    ASSERT_TRUE(testsupport::writeFile(host, "#!/bin/sh\n"
                                             "read line\n"
                                             "echo '{\"event\":\"started\",\"port\":4242}'\n"
                                             "read word < '" +
                                                 QFile::encodeName(go) +
                                                 "'\n"
                                                 "echo '{\"event\":\"stopped\"}'\n"));
    QFile(host).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    testsupport::useHelperPrograms(dir);

    GrpcServer server(0);
    ASSERT_TRUE(QCoro::waitFor(server.start()));
    const QList<qint64> hosts =
        testsupport::childrenNamed(QCoreApplication::applicationPid(), "tessaro-rpc-hos");
    ASSERT_EQ(hosts.size(), 1);

    bool stopped = false;
    QObject::connect(&server, &GrpcServer::stopped, [&] { stopped = true; });
    auto stopping = server.stop();
    {
        QFile fifo(go);
        ASSERT_TRUE(fifo.open(QIODevice::WriteOnly));
        fifo.write("go\n");
    }
    // No event is taken until the host has answered and ended.
    QDeadlineTimer deadline(30000);
    while (processState(hosts.first()) != 'Z' && !deadline.hasExpired())
        QThread::msleep(1);
    ASSERT_EQ(processState(hosts.first()), 'Z');

    QCoro::waitFor(std::move(stopping));
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(server.isServing());
    // The second wake-up, still queued.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(stopped);
}

// The host's "stopped" comes a moment before its end: the stop is over once
// the host has ended by itself, not cut short by a kill when the server goes
// (a sanitized host's exit check, for one, runs in that moment).
TEST(GrpcServerHost, AStopEndsOnceTheHostHasEndedByItself) {
    const QString dir = testsupport::scratchRoot() + QStringLiteral("/lingering");
    const QString ended = dir + QStringLiteral("/ended");
    QDir().mkpath(dir);
    const QString host = dir + QStringLiteral("/tessaro-rpc-host");
    ASSERT_TRUE(testsupport::writeFile(host, "#!/bin/sh\n"
                                             "read line\n"
                                             "echo '{\"event\":\"started\",\"port\":4242}'\n"
                                             "read line\n"
                                             "echo '{\"event\":\"stopped\"}'\n"
                                             "sleep 0.5\n"
                                             "touch '" +
                                                 QFile::encodeName(ended) + "'\n"));
    QFile(host).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    testsupport::useHelperPrograms(dir);
    LogData::setMemoryLogEnabled(true);
    LogData::clearMemoryLog();
    {
        auto server = std::make_unique<GrpcServer>(0);
        ASSERT_TRUE(QCoro::waitFor(server->start()));
        QCoro::waitFor(server->stop());
        EXPECT_TRUE(
            testsupport::childrenNamed(QCoreApplication::applicationPid(), "tessaro-rpc-hos")
                .isEmpty());
    }
    EXPECT_TRUE(QFile::exists(ended));
    for (const LogData& entry : LogData::memoryLog())
        EXPECT_FALSE(entry.log.contains(QStringLiteral("ended"))) << entry.log.toStdString();
}
