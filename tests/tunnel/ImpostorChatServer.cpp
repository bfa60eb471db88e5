#include "tests/tunnel/ImpostorChatServer.h"

#include "proto/chat.grpc.pb.h"
#include "tunnel/GrpcProof.h"

#include <grpcpp/grpcpp.h>
#include <mutex>

struct ImpostorChatServer::Impl final : chat::ChatService::Service {
    QByteArray push;
    std::unique_ptr<grpc::Server> server;
    int port = 0;
    mutable std::mutex mutex;
    int calls = 0;
    QList<QByteArray> metadata;
    QList<QByteArray> messages;

    grpc::Status
    Chat(grpc::ServerContext* context,
         grpc::ServerReaderWriter<chat::ChatMessage, chat::ChatMessage>* stream) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            for (const auto& [key, value] : context->client_metadata())
                metadata << QByteArray(value.data(), qsizetype(value.size()));
        }
        // It has no secret: whatever it claims is made up.
        context->AddInitialMetadata(grpcproof::kChallengeKey,
                                    grpcproof::makeChallenge().toStdString());
        context->AddInitialMetadata(grpcproof::kProofKey, std::string(64, 'a'));
        stream->SendInitialMetadata();
        chat::ChatMessage configuration;
        configuration.set_type("configuration");
        configuration.set_json(push.toStdString());
        stream->Write(configuration);
        chat::ChatMessage incoming;
        while (stream->Read(&incoming)) {
            std::lock_guard<std::mutex> lock(mutex);
            messages << QByteArray::fromStdString(incoming.json());
        }
        return grpc::Status::OK;
    }
};

ImpostorChatServer::ImpostorChatServer(int port, QByteArray pushJson)
    : impl_(std::make_unique<Impl>()) {
    impl_->push = std::move(pushJson);
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:" + std::to_string(port), grpc::InsecureServerCredentials(),
                             &impl_->port);
    builder.RegisterService(impl_.get());
    impl_->server = builder.BuildAndStart();
    if (!impl_->server)
        impl_->port = 0;
}

ImpostorChatServer::~ImpostorChatServer() {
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
