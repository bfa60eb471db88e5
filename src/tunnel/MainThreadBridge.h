#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

// Carries work from gRPC's own threads to the Qt thread of a target object.
// Shared with the gRPC reactors, which may outlive the target: once detached,
// posts are dropped.
class MainThreadBridge {
public:
    explicit MainThreadBridge(QObject* target) : target_(target) {}

    static std::shared_ptr<MainThreadBridge> create(QObject* target) {
        return std::make_shared<MainThreadBridge>(target);
    }

    // Queues fn on the target's thread; safe from any thread.
    void post(std::function<void()> fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (target_)
            QMetaObject::invokeMethod(target_, std::move(fn), Qt::QueuedConnection);
    }

    // Called by the target before it goes away (on its own thread).
    void detach() {
        std::lock_guard<std::mutex> lock(mutex_);
        target_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* target_;
};
