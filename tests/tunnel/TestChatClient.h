#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A real gRPC client in the tunnel service's role, on threads of its own so a
// test can drive the server's event loop meanwhile.  No gRPC header leaks out
// of here: gRPC's C headers clash with the grpc_server namespace.
class TestChatClient {
public:
    using Clock = std::chrono::steady_clock;
    struct Received {
        QByteArray json;
        QString type;
        Clock::time_point at;
    };

    // Opens the "Chat" call at once and proves it holds the secret; without a
    // secret it sends no challenge.  accepted(): the server proved it holds
    // the same secret.
    TestChatClient(int port, std::optional<QByteArray> secret);

    // A call that opens with this challenge and sends, as its proof, what
    // proof() makes of its own and the server's challenge (a replay, a proof
    // for another call).
    struct Proving {
        QByteArray challenge;
        std::function<QByteArray(const QByteArray& challenge, const QByteArray& serverChallenge)>
            proof;
    };
    TestChatClient(int port, Proving proving);
    ~TestChatClient();

    void send(const QByteArray& json, const QString& type);
    void closeWrites();

    // Received so far (thread-safe copies).
    std::vector<Received> received() const;
    bool accepted() const;
    // The server's challenge once its initial metadata came.
    QByteArray serverChallenge() const;
    bool ended() const;
    // gRPC status code once ended (16 = UNAUTHENTICATED).
    int statusCode() const;
    Clock::time_point endedAt() const;

private:
    void open(int port, const QByteArray& challenge, const std::optional<QByteArray>& secret,
              const Proving& proving);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};
