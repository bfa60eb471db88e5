#pragma once

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>

// A worker's inbound message port.  The worker opens it on its own thread and
// announces it to the main side as its first message; the main side sends
// values into it from the event loop.  Once the worker closes it (or is gone)
// sends are dropped.
class P2PWorkerPort {
public:
    using Handler = std::function<void(const QVariantMap& message)>;

    // handler runs on the owner's thread, in arrival order.
    static std::shared_ptr<P2PWorkerPort> open(QObject* owner, Handler handler);

    P2PWorkerPort(QObject* owner, Handler handler);

    // Safe from any thread; the message is copied.
    void send(const QVariantMap& message);
    // Called on the owner's thread before it goes away.
    void close();
    bool isOpen() const;

private:
    mutable std::mutex mutex_;
    QObject* owner_;
    std::shared_ptr<Handler> handler_;
};

using P2PWorkerPortPtr = std::shared_ptr<P2PWorkerPort>;
Q_DECLARE_METATYPE(P2PWorkerPortPtr)
