#pragma once

#include <QByteArray>
#include <QList>
#include <functional>
#include <memory>
#include <utility>

// Another local account's "Chat" server on the program's port: it takes every
// call, answers with a made-up proof and at once pushes a configuration, and
// keeps what each call carried.  No gRPC header leaks out of here: gRPC's C
// headers clash with the grpc_server namespace.
class ImpostorChatServer {
public:
    // On 127.0.0.1:port (0: a free one); `pushJson` is the envelope it pushes.
    ImpostorChatServer(int port, QByteArray pushJson);
    // Its answer to a call's challenge: the challenge it gives as its own and
    // the proof it claims (one made for another call, say).
    using Answer = std::function<std::pair<QByteArray, QByteArray>(const QByteArray& challenge)>;
    ImpostorChatServer(int port, QByteArray pushJson, Answer answer);
    ~ImpostorChatServer();

    // The port it listens on, 0 when it could not.
    int port() const;
    int calls() const;
    // Every metadata value of every call.
    QList<QByteArray> metadataValues() const;
    // The json field of every message it received.
    QList<QByteArray> messages() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
