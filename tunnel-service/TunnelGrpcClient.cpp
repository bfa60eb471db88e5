/*
 * Runs the service's side of a bidirectional gRPC stream on loopback, with a proof handshake
 * before any traffic. connectTo builds the channel, and openCall creates a ClientChatReactor. The
 * reactor sends a random challenge in metadata, checks the server's proof in its initial metadata,
 * and answers with its own proof as the first message. The reactor runs on gRPC's threads and
 * reaches the client only by posting lambdas through the bridge. The client reaches the reactor
 * only through a shared ClientCallSlot, and posts from a slot that is no longer call_ are ignored.
 */
#include "tunnel-service/TunnelGrpcClient.h"

#include "proto/chat.grpc.pb.h"
#include "tunnel/GrpcEnvelope.h"
#include "tunnel/GrpcProof.h"
#include "tunnel/MainThreadBridge.h"

#include <deque>
#include <grpcpp/grpcpp.h>
#include <mutex>

using chat::ChatMessage;

struct TunnelGrpcClient::Channel {
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<chat::ChatService::Stub> stub;
};

// What the Qt side holds of one call; the reactor ends itself in OnDone.
struct ClientCallSlot {
    // Guards the reactor pointer, and the reactor's flags and write queue, between the Qt thread
    // and gRPC's threads.
    std::recursive_mutex mutex;
    // Cleared in OnDone before the reactor deletes itself, so a caller holding the mutex that
    // finds it non-null may still use it.
    class ClientChatReactor* reactor = nullptr;
};

class ClientChatReactor final : public grpc::ClientBidiReactor<ChatMessage, ChatMessage> {
public:
    // Only the challenge goes out: the secret stays here.
    ClientChatReactor(TunnelGrpcClient* client, std::shared_ptr<MainThreadBridge> bridge,
                      chat::ChatService::Stub* stub, QByteArray secret, QByteArray challenge)
        : client_(client), bridge_(std::move(bridge)), slot_(std::make_shared<ClientCallSlot>()),
          secret_(std::move(secret)), challenge_(std::move(challenge)) {
        slot_->reactor = this;
        context_.AddMetadata(grpcproof::kChallengeKey, challenge_.toStdString());
        stub->async()->Chat(&context_, this);
        // The first read is queued before StartCall so it starts with the call; its result lands
        // in incoming_.
        StartRead(&incoming_);
        StartCall();
    }

    std::shared_ptr<ClientCallSlot> slot() const { return slot_; }

    // Qt thread, with the slot's mutex held.
    void enqueue(const ChatMessage& message) {
        if (closing_)
            return;
        // Only one write may be in flight: the message being written stays at the front until
        // OnWriteDone pops it, and push_back keeps its address valid.
        outgoing_.push_back(message);
        if (!writing_) {
            writing_ = true;
            StartWrite(&outgoing_.front());
        }
    }

    // Any thread, with the slot's mutex held.
    void cancel() {
        closing_ = true;
        // OnDone still follows a cancel and does the cleanup; closing_ stops new writes and reads
        // meanwhile.
        context_.TryCancel();
    }

    void OnReadInitialMetadataDone(bool ok) override {
        if (!ok)
            return; // no answer at all: OnDone follows with the status
        const auto& metadata = context_.GetServerInitialMetadata();
        const auto value = [&metadata](const char* key) {
            const auto it = metadata.find(key);
            return it == metadata.end()
                       ? QByteArray()
                       : QByteArray(it->second.data(), qsizetype(it->second.size()));
        };
        // A missing key yields an empty value, which fails the challenge check, so a server that
        // sends no metadata is treated as an impostor.
        const QByteArray serverChallenge = value(grpcproof::kChallengeKey);
        std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
        if (!grpcproof::isChallenge(serverChallenge) ||
            !grpcproof::matches(grpcproof::serverProof(secret_, challenge_, serverChallenge),
                                value(grpcproof::kProofKey))) {
            // Not the program's server: nothing is sent and nothing it sends
            // is taken.
            bridge_->post([client = client_, slot = slot_] { client->onImpostor(slot); });
            cancel();
            return;
        }
        // Until proven_ is set, OnReadDone drops every incoming message.
        proven_ = true;
        ChatMessage proof;
        proof.set_type(grpcproof::kProofType);
        proof.set_json(grpcproof::clientProof(secret_, challenge_, serverChallenge).toStdString());
        // The proof is queued before onCallReady is posted, so it goes out ahead of anything send
        // adds once connected_ is set.
        enqueue(proof);
        bridge_->post([client = client_, slot = slot_] { client->onCallReady(slot); });
    }

    void OnReadDone(bool ok) override {
        if (!ok)
            return; // the call is ending; OnDone follows
        {
            std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
            if (!proven_ || closing_)
                return; // the call is being cancelled; OnDone follows
        }
        // A copy is posted because the next StartRead reuses incoming_ before the Qt thread may
        // have run the post.
        ChatMessage copy = incoming_;
        bridge_->post(
            [client = client_, message = std::move(copy)] { client->onMessage(message); });
        std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
        if (!closing_)
            StartRead(&incoming_);
    }

    void OnWriteDone(bool ok) override {
        std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
        outgoing_.pop_front();
        // A failed write or a closing call drops everything still queued and starts no further
        // write.
        if (!ok || closing_) {
            writing_ = false;
            outgoing_.clear();
            return;
        }
        if (!outgoing_.empty())
            StartWrite(&outgoing_.front());
        else
            writing_ = false;
    }

    void OnDone(const grpc::Status& status) override {
        {
            std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
            // Cleared first so close and send on the Qt thread stop reaching this reactor before
            // it is deleted.
            slot_->reactor = nullptr;
        }
        const QString reason = status.ok() ? QStringLiteral("stream ended")
                                           : QString::fromStdString(status.error_message());
        bridge_->post(
            [client = client_, slot = slot_, reason] { client->onCallDone(slot, reason); });
        // OnDone is the call's last callback, so the reactor frees itself here.
        delete this;
    }

private:
    TunnelGrpcClient* client_;
    std::shared_ptr<MainThreadBridge> bridge_;
    std::shared_ptr<ClientCallSlot> slot_;
    const QByteArray secret_;
    const QByteArray challenge_;
    grpc::ClientContext context_;
    bool proven_ = false;
    ChatMessage incoming_;
    std::deque<ChatMessage> outgoing_;
    bool writing_ = false;
    bool closing_ = false;
};

TunnelGrpcClient::TunnelGrpcClient(QObject* parent)
    : QObject(parent), bridge_(MainThreadBridge::create(this)) {
    reconnectTimer_.setSingleShot(true);
    reconnectTimer_.setInterval(kReconnectMs);
    connect(&reconnectTimer_, &QTimer::timeout, this, &TunnelGrpcClient::openCall);
}

TunnelGrpcClient::~TunnelGrpcClient() {
    close();
    bridge_->detach();
}

void TunnelGrpcClient::connectTo(int port, const QByteArray& secret) {
    close();
    port_ = port;
    grpc::ChannelArguments args;
    // Loopback only: never through a proxy named in the environment.
    args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
    // These set how fast the channel itself retries a refused connection, 500 ms up to 2 s; the
    // call retry is separate.
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 500);
    args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 500);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 2000);
    channel_ = std::make_unique<Channel>();
    channel_->channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port),
                                                  grpc::InsecureChannelCredentials(), args);
    channel_->stub = chat::ChatService::NewStub(channel_->channel);
    secret_ = secret;
    enabled_ = true;
    openCall();
}

void TunnelGrpcClient::close() {
    enabled_ = false;
    reconnectTimer_.stop();
    // Cancelling under the slot's mutex keeps OnDone from deleting the reactor between the check
    // and the call.
    if (call_) {
        std::lock_guard<std::recursive_mutex> lock(call_->mutex);
        if (call_->reactor)
            call_->reactor->cancel();
    }
    // The reactor keeps its own reference to the slot, so its later posts no longer match call_
    // and are ignored.
    call_.reset();
    if (connected_) {
        connected_ = false;
        emit disconnected(QStringLiteral("closed"));
    }
}

void TunnelGrpcClient::send(qint64 id, const QString& type, const QString& text) {
    // connected_ is set only after the server passed its proof, so nothing is sent before that.
    if (!call_ || !connected_)
        return;
    ChatMessage message;
    message.set_json(grpc_envelope::envelopeJson(id, type, text).toStdString());
    message.set_type(type.toStdString());
    std::lock_guard<std::recursive_mutex> lock(call_->mutex);
    if (call_->reactor)
        call_->reactor->enqueue(message);
}

void TunnelGrpcClient::openCall() {
    if (!enabled_ || !channel_ || call_)
        return;
    const QByteArray challenge = grpcproof::makeChallenge();
    // An empty challenge means no random bytes were available, and the client stops for good
    // rather than retry.
    if (challenge.isEmpty()) {
        giveUp(QStringLiteral("no random source for the call challenge"));
        return;
    }
    // The reactor owns itself until OnDone; only its slot is kept here.
    auto* reactor = new ClientChatReactor(this, bridge_, channel_->stub.get(), secret_, challenge);
    call_ = reactor->slot();
}

void TunnelGrpcClient::onCallReady(const std::shared_ptr<ClientCallSlot>& slot) {
    if (slot != call_ || connected_)
        return;
    connected_ = true;
    emit connected();
}

void TunnelGrpcClient::onImpostor(const std::shared_ptr<ClientCallSlot>& slot) {
    if (slot != call_)
        return;
    // giveUp clears call_, so the onCallDone that follows the reactor's cancel is ignored.
    giveUp(QStringLiteral("the gRPC server on 127.0.0.1:%1 did not prove itself").arg(port_));
}

void TunnelGrpcClient::onCallDone(const std::shared_ptr<ClientCallSlot>& slot,
                                  const QString& reason) {
    if (slot != call_)
        return;
    call_.reset();
    if (connected_) {
        // The server that proved itself is gone, and with it the program run
        // it belonged to: whoever takes the port next is somebody else.
        connected_ = false;
        emit disconnected(reason);
        giveUp(QStringLiteral("the gRPC server went away (") + reason + QLatin1Char(')'));
        return;
    }
    // A call that ended before passing its proof, such as with nothing listening on the port, is
    // retried after kReconnectMs.
    if (enabled_)
        reconnectTimer_.start();
}

void TunnelGrpcClient::giveUp(const QString& reason) {
    // close clears enabled_, so gaveUp fires once even when several paths give up for the same
    // call.
    const bool wasEnabled = enabled_;
    close();
    if (wasEnabled)
        emit gaveUp(reason);
}

void TunnelGrpcClient::onMessage(const ChatMessage& message) {
    emit messageReceived(QByteArray::fromStdString(message.json()),
                         QString::fromStdString(message.type()));
}
