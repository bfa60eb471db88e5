// The tunnel service's gRPC client against the program's real server and
// against another account's server on the same port.

#include "tunnel-service/TunnelGrpcClient.h"

#include "tests/support/TestSupport.h"
#include "tests/tunnel/ImpostorChatServer.h"
#include "tunnel/GrpcEnvelope.h"
#include "tunnel/GrpcProof.h"
#include "tunnel/GrpcServer.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using testsupport::waitUntil;

namespace {

// What the client told.
struct Observed {
    int connected = 0;
    QStringList gaveUp;
    QList<QByteArray> messages;

    explicit Observed(TunnelGrpcClient& client) {
        QObject::connect(&client, &TunnelGrpcClient::connected, [this] { ++connected; });
        QObject::connect(&client, &TunnelGrpcClient::gaveUp,
                         [this](const QString& why) { gaveUp << why; });
        QObject::connect(&client, &TunnelGrpcClient::messageReceived,
                         [this](const QByteArray& json, const QString&) { messages << json; });
    }
};

const QByteArray kPushed = grpc_envelope::envelopeJson(
    7, "configuration", "[Interface]\nPrivateKey = x\nAddress = 10.9.9.2/24\n");

} // namespace

TEST(TunnelGrpcClient, AServerThatCannotProveItselfGetsNoSecretAndNothingIsTaken) {
    ImpostorChatServer impostor(0, kPushed);
    ASSERT_GT(impostor.port(), 0);
    const QByteArray secret = grpcproof::makeChallenge();
    TunnelGrpcClient client;
    Observed seen(client);
    client.connectTo(impostor.port(), secret);

    // Its own word for it; what the impostor got is checked after.
    EXPECT_TRUE(waitUntil([&] { return !seen.gaveUp.isEmpty(); }, 15000));
    EXPECT_TRUE(seen.gaveUp.value(0).contains("did not prove itself"))
        << seen.gaveUp.value(0).toStdString();
    EXPECT_FALSE(client.isEnabled());
    EXPECT_EQ(seen.connected, 0);
    EXPECT_TRUE(seen.messages.isEmpty());
    // It saw a challenge, never the secret, and no message at all.
    EXPECT_EQ(impostor.calls(), 1);
    for (const QByteArray& value : impostor.metadataValues())
        EXPECT_FALSE(value.contains(secret)) << value.constData();
    EXPECT_TRUE(impostor.messages().isEmpty());
    // Nothing sent now goes anywhere.
    client.send(8, "ack", "applied");
    testsupport::waitPastTimersOf(TunnelGrpcClient::kReconnectMs);
    EXPECT_EQ(impostor.calls(), 1);
    EXPECT_TRUE(impostor.messages().isEmpty());
}

// Proofs made with the very secret, but not for this call: the client's own
// challenge and the challenge the server gives must both be in the proof.
TEST(TunnelGrpcClient, AServerProofMadeForAnotherCallIsRefused) {
    const QByteArray secret = grpcproof::makeChallenge();
    struct Case {
        const char* name;
        ImpostorChatServer::Answer answer;
        bool proven;
    };
    const QList<Case> cases = {
        {"its own proof (the harness works)",
         [secret](const QByteArray& c) {
             const QByteArray s = grpcproof::makeChallenge();
             return std::pair(s, grpcproof::serverProof(secret, c, s));
         },
         true},
        {"over another client challenge",
         [secret](const QByteArray&) {
             const QByteArray s = grpcproof::makeChallenge();
             return std::pair(s, grpcproof::serverProof(secret, grpcproof::makeChallenge(), s));
         },
         false},
        {"over another server challenge than the one given",
         [secret](const QByteArray& c) {
             return std::pair(grpcproof::makeChallenge(),
                              grpcproof::serverProof(secret, c, grpcproof::makeChallenge()));
         },
         false},
        {"the client's proof for the call",
         [secret](const QByteArray& c) {
             const QByteArray s = grpcproof::makeChallenge();
             return std::pair(s, grpcproof::clientProof(secret, c, s));
         },
         false},
    };
    // All at once, each client with its own impostor: gRPC set up and torn
    // down once, not per case.
    struct Run {
        std::unique_ptr<ImpostorChatServer> impostor;
        std::unique_ptr<TunnelGrpcClient> client;
        std::unique_ptr<Observed> seen;
    };
    std::vector<Run> runs;
    for (const Case& c : cases) {
        Run run{std::make_unique<ImpostorChatServer>(0, kPushed, c.answer),
                std::make_unique<TunnelGrpcClient>(), nullptr};
        ASSERT_GT(run.impostor->port(), 0);
        run.seen = std::make_unique<Observed>(*run.client);
        run.client->connectTo(run.impostor->port(), secret);
        runs.push_back(std::move(run));
    }
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases.at(i);
        const Observed& seen = *runs.at(size_t(i)).seen;
        const ImpostorChatServer& impostor = *runs.at(size_t(i)).impostor;
        EXPECT_TRUE(waitUntil([&] { return seen.connected > 0 || !seen.gaveUp.isEmpty(); }, 15000))
            << c.name;
        EXPECT_EQ(seen.connected, c.proven ? 1 : 0) << c.name;
        if (c.proven) {
            // The client's proof reaches it.
            EXPECT_TRUE(waitUntil([&] { return !impostor.messages().isEmpty(); })) << c.name;
            continue;
        }
        EXPECT_TRUE(seen.gaveUp.value(0).contains("did not prove itself"))
            << c.name << ": " << seen.gaveUp.value(0).toStdString();
        EXPECT_TRUE(seen.messages.isEmpty()) << c.name;
        EXPECT_TRUE(impostor.messages().isEmpty()) << c.name;
    }
    // The accepted call ends from the server's side first: the client then
    // gives up on it, as it does when its server goes away.
    for (Run& run : runs) {
        if (run.seen->connected == 0)
            continue;
        run.impostor.reset();
        EXPECT_TRUE(waitUntil([&] { return !run.seen->gaveUp.isEmpty(); }, 15000));
    }
}

TEST(TunnelGrpcClient, OnceItsServerIsGoneItCallsNobodyElse) {
    GrpcServer server(0);
    ASSERT_TRUE(QCoro::waitFor(server.start()));
    QList<QByteArray> atServer;
    QObject::connect(&server, &GrpcServer::messageReceived,
                     [&](const tunnelchat::Message& m) { atServer << m.json.toUtf8(); });
    TunnelGrpcClient client;
    Observed seen(client);
    client.connectTo(server.boundPort(), server.secret());

    // The program's server proves itself: the link works both ways.
    ASSERT_TRUE(waitUntil([&] { return seen.connected == 1 && server.clientCount() == 1; }, 15000));
    server.sendMessageToClients(5, "configuration", "x");
    ASSERT_TRUE(waitUntil([&] { return seen.messages.size() == 1; }));
    EXPECT_EQ(grpc_envelope::parseEnvelope(seen.messages.first())->id, 5);
    client.send(5, "ack", "applied");
    ASSERT_TRUE(waitUntil([&] { return atServer.size() == 1; }));
    EXPECT_EQ(grpc_envelope::parseEnvelope(atServer.first())->id, 5);

    // Its host dies without a stop notice; someone else takes the port.
    const int port = server.boundPort();
    server.endHost();
    EXPECT_TRUE(waitUntil([&] { return !seen.gaveUp.isEmpty(); }, 15000));
    EXPECT_TRUE(seen.gaveUp.value(0).contains("went away")) << seen.gaveUp.value(0).toStdString();
    EXPECT_FALSE(client.isEnabled());
    ImpostorChatServer impostor(port, kPushed);
    ASSERT_EQ(impostor.port(), port);
    // A reconnect would have been due by now, and would have reached it.
    testsupport::waitPastTimersOf(TunnelGrpcClient::kReconnectMs);
    EXPECT_FALSE(waitUntil([&] { return impostor.calls() > 0; }, 2000));
    EXPECT_EQ(seen.messages.size(), 1);
}
