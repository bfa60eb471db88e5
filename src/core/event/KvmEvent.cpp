/*
 * Implements the synchronous event bus and its subscription handles. Each observation is a shared
 * Observer record held both by the bus list and by its handle. A handle cancels by clearing the
 * record's active flag, and the bus removes inactive records only when it is not delivering.
 * postEvent copies the list, marks the bus as delivering through a scope guard, and calls the
 * matching active observers in order; that flag is what refuses nested posts.
 */
#include "core/event/KvmEvent.h"

#include "core/log/LogData.h"

#include <QThread>
#include <algorithm>

namespace {
const QString kTag = QStringLiteral("[KvmEvent]---> ");

// Restores the delivering flag also when a callback leaves early.
class DeliveryScope {
public:
    DeliveryScope(bool& flag, QString& name, const QString& current) : flag_(flag), name_(name) {
        flag_ = true;
        name_ = current;
    }
    ~DeliveryScope() {
        flag_ = false;
        name_.clear();
    }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

private:
    bool& flag_;
    QString& name_;
};
} // namespace

// Cancels this handle's own observation before taking over the other's, so reassigning a handle
// never leaves the old callback running; self-assignment changes nothing.
EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        cancel();
        observer_ = std::move(other.observer_);
    }
    return *this;
}

void EventSubscription::cancel() {
    // Only marks the observer: the bus drops it when it is not delivering, so a callback
    // that cancels itself keeps running to its end.
    if (observer_)
        observer_->active = false;
    observer_.reset();
}

KvmEvent::KvmEvent() : owner_(QThread::currentThread()) {}

bool KvmEvent::onOwnerThread(const QString& what, const QString& name) const {
    if (QThread::currentThread() == owner_)
        return true;
    LogData::addLog(kTag + what + QStringLiteral(" of \"") + name +
                        QStringLiteral("\" refused: not on the event loop's thread"),
                    LogType::other);
    return false;
}

void KvmEvent::dropCancelled() {
    // Removes the records whose handle was cancelled or destroyed; a handle still holding a record
    // keeps its own shared reference.
    std::erase_if(observers_, [](const auto& o) { return !o->active; });
}

bool KvmEvent::postEvent(const QString& name, const QVariant& data) {
    if (!onOwnerThread(QStringLiteral("post"), name))
        return false;
    if (delivering_) {
        LogData::addLog(kTag + QStringLiteral("post of \"") + name +
                            QStringLiteral("\" refused: the bus is delivering \"") +
                            deliveringName_ + QStringLiteral("\""),
                        LogType::other);
        return false;
    }
    dropCancelled();
    // The observers of this moment; the list itself may change during the callbacks.
    const auto current = observers_;
    const Event event{name, data};
    // The guard clears the flag and the name on every exit, including an exception thrown by a
    // callback, so a throwing observer cannot leave the bus refusing posts.
    DeliveryScope scope(delivering_, deliveringName_, name);
    for (const auto& observer : current) {
        // The active flag is checked again before each call, so an observer cancelled by an
        // earlier callback in the same delivery is skipped.
        if (observer->active && observer->name == name)
            observer->callback(event);
    }
    return true;
}

EventSubscription KvmEvent::addObserveEvent(const QString& name,
                                            std::function<void(const Event&)> callback) {
    // An empty callback or a call from the wrong thread returns an empty handle, whose isActive()
    // is false.
    if (!callback || !onOwnerThread(QStringLiteral("observation"), name))
        return EventSubscription();
    if (!delivering_)
        dropCancelled();
    auto observer = std::make_shared<kvmevent_detail::Observer>();
    observer->name = name;
    observer->callback = std::move(callback);
    observers_.push_back(observer);
    return EventSubscription(std::move(observer));
}
