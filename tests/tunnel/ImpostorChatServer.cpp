/*
 * A local gRPC Chat service for tests that answers every call with a challenge and proof it cannot
 * back, pushes one configuration message, then records whatever the client sends. Impl is both the
 * registered service and the shared state. The constructor fills push and answer before the server
 * starts, so handler threads read them without locking. Handlers append to the recorded lists
 * under the mutex, and the accessors copy them out under the same mutex.
 */
#include "tests/tunnel/ImpostorChatServer.h"

#include "proto/chat.grpc.pb.h"
#include "tunnel/GrpcProof.h"

#include <grpcpp/grpcpp.h>
#include <mutex>

struct ImpostorChatServer::Impl final : chat::ChatService::Service {
    QByteArray push;
    Answer answer;
    std::unique_ptr<grpc::Server> server;
    int port = 0;
    mutable std::mutex mutex;
    int calls = 0;
    QList<QByteArray> metadata;
    QList<QByteArray> messages;

    grpc::Status
    Chat(grpc::ServerContext* context,
         grpc::ServerReaderWriter<chat::ChatMessage, chat::ChatMessage>* stream) override {
        // Every header value, the challenge included, goes into metadata, and the challenge value
        // is also kept apart for the answer.
        QByteArray challenge;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            for (const auto& [key, value] : context->client_metadata()) {
                metadata << QByteArray(value.data(), qsizetype(value.size()));
                // With no challenge header, challenge stays empty, and that empty value is what
                // the answer callback receives.
                if (key == grpcproof::kChallengeKey)
                    challenge = metadata.last();
            }
        }
        // It has no secret: whatever it claims is made up, or made for
        // another call.
        const auto [serverChallenge, proof] =
            answer ? answer(challenge)
                   : std::pair<QByteArray, QByteArray>(grpcproof::makeChallenge(),
                                                       QByteArray(64, 'a'));
        // Without an Answer, the pair is a fresh challenge and a proof of 64 'a' bytes. Either way
        // both go out as initial metadata ahead of the pushed configuration.
        context->AddInitialMetadata(grpcproof::kChallengeKey, serverChallenge.toStdString());
        context->AddInitialMetadata(grpcproof::kProofKey, proof.toStdString());
        stream->SendInitialMetadata();
        chat::ChatMessage configuration;
        configuration.set_type("configuration");
        configuration.set_json(push.toStdString());
        stream->Write(configuration);
        chat::ChatMessage incoming;
        // Reads until the client half-closes or the call ends, storing each json field under the
        // lock because tests read the list from their own thread.
        while (stream->Read(&incoming)) {
            std::lock_guard<std::mutex> lock(mutex);
            messages << QByteArray::fromStdString(incoming.json());
        }
        return grpc::Status::OK;
    }
};

ImpostorChatServer::ImpostorChatServer(int port, QByteArray pushJson)
    : ImpostorChatServer(port, std::move(pushJson), nullptr) {}

ImpostorChatServer::ImpostorChatServer(int port, QByteArray pushJson, Answer answer)
    : impl_(std::make_unique<Impl>()) {
    impl_->push = std::move(pushJson);
    impl_->answer = std::move(answer);
    grpc::ServerBuilder builder;
    // Given &impl_->port, gRPC writes the bound port there once BuildAndStart succeeds. With port
    // 0 that is the free port the system chose.
    builder.AddListeningPort("127.0.0.1:" + std::to_string(port), grpc::InsecureServerCredentials(),
                             &impl_->port);
    builder.RegisterService(impl_.get());
    impl_->server = builder.BuildAndStart();
    // A failed start leaves no server, and port() then reports 0.
    if (!impl_->server)
        impl_->port = 0;
}

ImpostorChatServer::~ImpostorChatServer() {
    // A deadline of now cancels calls still in progress instead of waiting for clients to close
    // their streams.
    if (impl_->server)
        impl_->server->Shutdown(std::chrono::system_clock::now());
}

int ImpostorChatServer::port() const {
    return impl_->port;
}

int ImpostorChatServer::calls() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->calls;
}

QList<QByteArray> ImpostorChatServer::metadataValues() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->metadata;
}

QList<QByteArray> ImpostorChatServer::messages() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->messages;
}
