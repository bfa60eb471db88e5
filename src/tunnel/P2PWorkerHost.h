#pragma once

#include "tunnel/P2PWorker.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

// Spawn point of the peer-to-peer worker (at most one): a thread of its own
// running a P2PWorker made by the entry.  Killing bumps a generation, cuts the
// worker's signal and quits its thread; a message of an older generation that
// is still on its way is dropped.
class P2PWorkerHost : public QObject {
    Q_OBJECT
public:
    // Makes the worker object for one spawn; null means the spawn failed.
    using Entry = std::function<std::unique_ptr<P2PWorker>(const P2PWorkerArgs& args)>;

    explicit P2PWorkerHost(QObject* parent = nullptr);
    ~P2PWorkerHost() override;

    // The run's worker entry (the real worker, or a test's stand-in), kept in its host.
    static void setEntry(Entry entry);
    static Entry entry();

    // Kills a running worker and starts a new one; the error when it could
    // not be started.
    std::optional<QString> spawn(const P2PWorkerArgs& args);
    void kill();
    bool isRunning() const { return thread_ != nullptr; }
    // The current worker's thread (tests wait for it to end after kill()).
    QThread* workerThread() const { return thread_; }
    // Every thread this handle started has ended, also those of killed
    // workers (tests wait for it before the process or the case ends).
    bool threadsEnded();
    quint64 generation() const { return generation_; }

signals:
    // Every message of the current worker, on the event loop.
    void message(const QVariant& message);

private:
    void onMessage(quint64 generation, const QVariant& message);

    quint64 generation_ = 0;
    QPointer<QThread> thread_;
    QList<QPointer<QThread>> started_;
    QMetaObject::Connection connection_;
};
