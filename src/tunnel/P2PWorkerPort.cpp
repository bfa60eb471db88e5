/*
 * Delivers main-side maps to the worker. send() queues a call to the handler on the owner's thread
 * while holding the mutex, and close() clears both owner and handler under the same mutex, so
 * every later send is dropped.
 */
#include "tunnel/P2PWorkerPort.h"

std::shared_ptr<P2PWorkerPort> P2PWorkerPort::open(QObject* owner, Handler handler) {
    return std::make_shared<P2PWorkerPort>(owner, std::move(handler));
}

// The handler sits in a shared_ptr so each queued call holds its own reference and stays callable
// after close() resets the member.
P2PWorkerPort::P2PWorkerPort(QObject* owner, Handler handler)
    : owner_(owner), handler_(std::make_shared<Handler>(std::move(handler))) {}

void P2PWorkerPort::send(const QVariantMap& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!owner_ || !handler_ || !*handler_)
        return;
    // The posted call dies with the owner, so a closed worker sees nothing.
    QMetaObject::invokeMethod(
        owner_, [handler = handler_, message] { (*handler)(message); }, Qt::QueuedConnection);
}

void P2PWorkerPort::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = nullptr;
    handler_.reset();
}

bool P2PWorkerPort::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return owner_ != nullptr;
}
