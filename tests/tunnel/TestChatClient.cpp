/*
 * A gRPC chat client for tests that opens one bidirectional Chat stream to a loopback port. A
 * background reader thread can first run the proof handshake, then collects every message the
 * server sends until the stream ends. The reader fills the shared state in Impl under `mutex`, and
 * the test-side accessors copy it out under the same lock. The reader's proof write and the test's
 * sends share `writeMutex`, so writes never overlap. The destructor cancels the call and joins the
 * reader.
 */
#include "tests/tunnel/TestChatClient.h"

#include "proto/chat.grpc.pb.h"
#include "tunnel/GrpcProof.h"

#include <grpcpp/grpcpp.h>
#include <mutex>
#include <thread>

// `mutex` guards what the reader thread fills in: received, accepted, serverChallenge, ended,
// status and endedAt. `writeMutex` guards stream writes and writesClosed.
struct TestChatClient::Impl {
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<chat::ChatService::Stub> stub;
    grpc::ClientContext context;
    std::unique_ptr<grpc::ClientReaderWriter<chat::ChatMessage, chat::ChatMessage>> stream;
    std::thread reader;
    mutable std::mutex mutex;
    std::mutex writeMutex;
    std::vector<Received> received;
    bool accepted = false;
    QByteArray serverChallenge;
    bool ended = false;
    bool writesClosed = false;
    int status = -1;
    Clock::time_point endedAt;
};

TestChatClient::TestChatClient(int port, std::optional<QByteArray> secret)
    : impl_(std::make_unique<Impl>()) {
    Proving proving;
    // With a secret, a fresh challenge goes out as metadata and a proof is written back. Without
    // one, no challenge is sent, no proof is written, and accepted stays false.
    if (secret) {
        proving.challenge = grpcproof::makeChallenge();
        proving.proof = [secret = *secret](const QByteArray& challenge,
                                           const QByteArray& serverChallenge) {
            return grpcproof::clientProof(secret, challenge, serverChallenge);
        };
    }
    open(port, proving.challenge, secret, proving);
}

TestChatClient::TestChatClient(int port, Proving proving) : impl_(std::make_unique<Impl>()) {
    // The caller's own challenge and proof are used. Since the secret is nullopt, accepted stays
    // false even when a proof is written.
    open(port, proving.challenge, std::nullopt, proving);
}

void TestChatClient::open(int port, const QByteArray& challenge,
                          const std::optional<QByteArray>& secret, const Proving& proving) {
    grpc::ChannelArguments args;
    // Proxy use is turned off, so the loopback address is dialled directly.
    args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
    impl_->channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port),
                                               grpc::InsecureChannelCredentials(), args);
    impl_->stub = chat::ChatService::NewStub(impl_->channel);
    if (!challenge.isEmpty())
        impl_->context.AddMetadata(grpcproof::kChallengeKey, challenge.toStdString());
    // The call waits for the server to become reachable instead of failing at once, and 60 s
    // bounds the whole stream.
    impl_->context.set_wait_for_ready(true);
    impl_->context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    impl_->stream = impl_->stub->Chat(&impl_->context);
    Impl* impl = impl_.get();
    // The thread holds a raw Impl pointer; the destructor joins the thread before impl_ is freed.
    impl_->reader = std::thread([impl, secret, challenge, proof = proving.proof] {
        // Blocks until the server's initial metadata arrives; it carries the server's challenge
        // and proof.
        impl->stream->WaitForInitialMetadata();
        if (proof) {
            // As the tunnel service does: the server's proof first, then ours.
            const auto& metadata = impl->context.GetServerInitialMetadata();
            const auto value = [&metadata](const char* key) {
                const auto it = metadata.find(key);
                return it == metadata.end() ? QByteArray()
                                            : QByteArray(it->second.data(), it->second.size());
            };
            const QByteArray serverChallenge = value(grpcproof::kChallengeKey);
            {
                std::lock_guard<std::mutex> lock(impl->mutex);
                impl->serverChallenge = serverChallenge;
                // True only if a secret was given and the server's proof matches the one computed
                // from the secret, our challenge and its challenge. A missing proof key reads as
                // an empty value.
                impl->accepted =
                    secret &&
                    grpcproof::matches(grpcproof::serverProof(*secret, challenge, serverChallenge),
                                       value(grpcproof::kProofKey));
            }
            chat::ChatMessage message;
            message.set_type(grpcproof::kProofType);
            message.set_json(proof(challenge, serverChallenge).toStdString());
            std::lock_guard<std::mutex> lock(impl->writeMutex);
            impl->stream->Write(message);
        }
        chat::ChatMessage message;
        // Read returns false once the server ends the stream or the call is cancelled. Each
        // message is stamped with its arrival time.
        while (impl->stream->Read(&message)) {
            std::lock_guard<std::mutex> lock(impl->mutex);
            impl->received.push_back({QByteArray::fromStdString(message.json()),
                                      QString::fromStdString(message.type()), Clock::now()});
        }
        // Taken before Finish, so it marks when reading stopped rather than when the status
        // arrived.
        const auto endedAt = Clock::now();
        const grpc::Status status = impl->stream->Finish();
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->ended = true;
        impl->status = status.error_code();
        impl->endedAt = endedAt;
    });
}

TestChatClient::~TestChatClient() {
    // Cancelling unblocks a pending Read or WaitForInitialMetadata, so the join below cannot hang.
    impl_->context.TryCancel();
    if (impl_->reader.joinable())
        impl_->reader.join();
}

void TestChatClient::send(const QByteArray& json, const QString& type) {
    chat::ChatMessage message;
    message.set_json(json.toStdString());
    message.set_type(type.toStdString());
    std::lock_guard<std::mutex> lock(impl_->writeMutex);
    // Sends after closeWrites are dropped silently.
    if (!impl_->writesClosed)
        impl_->stream->Write(message);
}

void TestChatClient::closeWrites() {
    std::lock_guard<std::mutex> lock(impl_->writeMutex);
    // The flag lets WritesDone run at most once.
    if (!impl_->writesClosed) {
        impl_->writesClosed = true;
        impl_->stream->WritesDone();
    }
}

std::vector<TestChatClient::Received> TestChatClient::received() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->received;
}

bool TestChatClient::accepted() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->accepted;
}

QByteArray TestChatClient::serverChallenge() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->serverChallenge;
}

bool TestChatClient::ended() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->ended;
}

int TestChatClient::statusCode() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->status;
}

TestChatClient::Clock::time_point TestChatClient::endedAt() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->endedAt;
}
