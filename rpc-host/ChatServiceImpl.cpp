#include "rpc-host/ChatServiceImpl.h"

#include "tunnel/GrpcProof.h"
#include "tunnel/MainThreadBridge.h"

#include <algorithm>
#include <deque>
#include <mutex>

using chat::ChatMessage;

// What the Qt side holds of one client call.  The reactor is gRPC's and ends
// itself in OnDone; the slot outlives it and then points nowhere.
struct ChatClientSlot {
    std::recursive_mutex mutex;
    class ChatStreamReactor* reactor = nullptr;
};

class ChatStreamReactor final : public grpc::ServerBidiReactor<ChatMessage, ChatMessage> {
public:
    // The server's proof is in the initial metadata; the call becomes a
    // client only once its first message is `expectedProof`.
    ChatStreamReactor(ChatServiceImpl* service, std::shared_ptr<MainThreadBridge> bridge,
                      QByteArray expectedProof)
        : service_(service), bridge_(std::move(bridge)), slot_(std::make_shared<ChatClientSlot>()),
          expectedProof_(std::move(expectedProof)) {
        slot_->reactor = this;
        StartSendInitialMetadata();
        StartRead(&incoming_);
    }

    // Qt thread, with the slot's mutex held.
    void enqueue(const ChatMessage& message) {
        if (finishing_)
            return;
        outgoing_.push_back(message);
        if (!writing_) {
            writing_ = true;
            StartWrite(&outgoing_.front());
        }
    }

    void OnReadDone(bool ok) override {
        if (!ok) {
            std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
            finishLocked(grpc::Status::OK);
            return;
        }
        if (!proven_) {
            std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
            if (incoming_.type() != grpcproof::kProofType ||
                !grpcproof::matches(expectedProof_, QByteArray::fromStdString(incoming_.json()))) {
                finishLocked(grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "wrong call proof"));
                return;
            }
            proven_ = true;
            // Posted before OnDone can run, so the removal always reaches the
            // Qt thread after the addition.
            bridge_->post([service = service_, slot = slot_] { service->addClient(slot); });
            if (!finishing_)
                StartRead(&incoming_);
            return;
        }
        ChatMessage copy = incoming_;
        bridge_->post(
            [service = service_, message = std::move(copy)] { service->deliver(message); });
        std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
        if (!finishing_)
            StartRead(&incoming_);
    }

    void OnWriteDone(bool ok) override {
        std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
        outgoing_.pop_front();
        if (!ok && !finishing_) {
            // The stream is broken: no later write can succeed either.
            finishing_ = true;
            pendingStatus_ = grpc::Status::CANCELLED;
        }
        if (finishing_) {
            writing_ = false;
            outgoing_.clear();
            if (!finishSent_) {
                finishSent_ = true;
                Finish(pendingStatus_);
            }
            return;
        }
        if (!outgoing_.empty())
            StartWrite(&outgoing_.front());
        else
            writing_ = false;
    }

    void OnCancel() override {
        std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
        finishLocked(grpc::Status::CANCELLED);
    }

    void OnDone() override {
        {
            std::lock_guard<std::recursive_mutex> lock(slot_->mutex);
            slot_->reactor = nullptr;
        }
        bridge_->post([service = service_, slot = slot_] { service->removeClient(slot); });
        delete this;
    }

private:
    // Every call is finished exactly once, and only after its last write.
    void finishLocked(const grpc::Status& status) {
        if (finishing_)
            return;
        finishing_ = true;
        if (writing_) {
            pendingStatus_ = status;
            while (outgoing_.size() > 1)
                outgoing_.pop_back();
            return;
        }
        finishSent_ = true;
        Finish(status);
    }

    // Reached only through the bridge, which drops posts once it is gone.
    ChatServiceImpl* service_;
    std::shared_ptr<MainThreadBridge> bridge_;
    std::shared_ptr<ChatClientSlot> slot_;
    const QByteArray expectedProof_;
    // Reads only: OnReadDone never runs twice at once.
    bool proven_ = false;
    ChatMessage incoming_;
    std::deque<ChatMessage> outgoing_;
    bool writing_ = false;
    bool finishing_ = false;
    bool finishSent_ = false;
    grpc::Status pendingStatus_;
};

namespace {
// A call without a challenge: finished at once, nothing read or sent.
class RefusedReactor final : public grpc::ServerBidiReactor<ChatMessage, ChatMessage> {
public:
    RefusedReactor() {
        Finish(grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "no call challenge"));
    }
    void OnDone() override { delete this; }
};
} // namespace

ChatServiceImpl::ChatServiceImpl(QByteArray secret, QObject* parent)
    : QObject(parent), secret_(std::move(secret)), bridge_(MainThreadBridge::create(this)) {}

ChatServiceImpl::~ChatServiceImpl() {
    bridge_->detach();
}

grpc::ServerBidiReactor<ChatMessage, ChatMessage>*
ChatServiceImpl::Chat(grpc::CallbackServerContext* context) {
    const auto& metadata = context->client_metadata();
    const auto it = metadata.find(grpcproof::kChallengeKey);
    const QByteArray clientChallenge =
        it == metadata.end() ? QByteArray()
                             : QByteArray(it->second.data(), qsizetype(it->second.size()));
    const QByteArray serverChallenge = grpcproof::makeChallenge();
    if (secret_.isEmpty() || !grpcproof::isChallenge(clientChallenge) || serverChallenge.isEmpty())
        return new RefusedReactor();
    context->AddInitialMetadata(grpcproof::kChallengeKey, serverChallenge.toStdString());
    context->AddInitialMetadata(
        grpcproof::kProofKey,
        grpcproof::serverProof(secret_, clientChallenge, serverChallenge).toStdString());
    return new ChatStreamReactor(this, bridge_,
                                 grpcproof::clientProof(secret_, clientChallenge, serverChallenge));
}

void ChatServiceImpl::sendToClients(const ChatMessage& message) {
    for (const auto& slot : clients_) {
        std::lock_guard<std::recursive_mutex> lock(slot->mutex);
        if (slot->reactor)
            slot->reactor->enqueue(message);
    }
}

void ChatServiceImpl::addClient(std::shared_ptr<ChatClientSlot> slot) {
    clients_.push_back(std::move(slot));
    emit clientCountChanged(clientCount());
}

void ChatServiceImpl::removeClient(const std::shared_ptr<ChatClientSlot>& slot) {
    const auto before = clients_.size();
    clients_.erase(std::remove(clients_.begin(), clients_.end(), slot), clients_.end());
    if (clients_.size() != before)
        emit clientCountChanged(clientCount());
}

void ChatServiceImpl::deliver(const ChatMessage& message) {
    emit messageReceived(message);
}
