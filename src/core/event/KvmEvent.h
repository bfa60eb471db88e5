#pragma once

#include "core/event/Event.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace kvmevent_detail {
struct Observer {
    QString name;
    std::function<void(const Event&)> callback;
    bool active = true;
};
} // namespace kvmevent_detail

// The handle of one observation.  Cancelling (or destroying the handle) stops the callback
// before the next delivery, also when done from inside a callback.  The handle never touches
// the bus itself, so it may outlive it.
class [[nodiscard]] EventSubscription {
public:
    EventSubscription() = default;
    ~EventSubscription() { cancel(); }
    EventSubscription(EventSubscription&& other) noexcept = default;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;

    void cancel();
    bool isActive() const { return observer_ && observer_->active; }

private:
    friend class KvmEvent;
    explicit EventSubscription(std::shared_ptr<kvmevent_detail::Observer> observer)
        : observer_(std::move(observer)) {}

    std::shared_ptr<kvmevent_detail::Observer> observer_;
};

// The event bus of the run (a ServiceHost service): a synchronous broadcast of named events.  Every
// observer of the name that is subscribed when a post starts has run before postEvent returns, in
// the order of subscription.  No history is kept.
//
// A post made while the bus is delivering another event (from inside a callback) is refused:
// postEvent logs it and returns false, and the event is not delivered.  Observers added
// during a delivery see only later posts; observers cancelled during a delivery are not
// called for the rest of it.  Only the thread that first used the bus (the interface's event
// loop) may post or observe; calls from another thread are refused the same way.
class KvmEvent {
public:
    // Owned by the thread that makes it.
    KvmEvent();

    // False when the post was refused (see above).
    bool postEvent(const QString& name, const QVariant& data = QVariant());

    // Events whose name equals `name` exactly (case-sensitive), posted after this call.
    EventSubscription addObserveEvent(const QString& name,
                                      std::function<void(const Event&)> callback);

    bool isDelivering() const { return delivering_; }

    KvmEvent(const KvmEvent&) = delete;
    KvmEvent& operator=(const KvmEvent&) = delete;

private:
    bool onOwnerThread(const QString& what, const QString& name) const;
    void dropCancelled();

    QThread* owner_ = nullptr;
    std::vector<std::shared_ptr<kvmevent_detail::Observer>> observers_;
    bool delivering_ = false;
    QString deliveringName_;
};
