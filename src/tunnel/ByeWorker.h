#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QVariant>

// The short-lived bye worker: a ByeUdpClient on a thread of its own, talking to
// the main side by queued signals.  It is killed kKillAfterMs after it was
// spawned whatever it has done; killing bumps a generation so a message still
// on its way from the dead worker is dropped.
class ByeWorker : public QObject {
    Q_OBJECT
public:
    static constexpr int kKillAfterMs = 2000;

    explicit ByeWorker(QObject* parent = nullptr);
    ~ByeWorker() override;

    // Starts a new worker (a running one is killed first) that sends the
    // notice to target:port.
    void spawn(const QString& target, quint16 port);
    // Ends the worker now; nothing it sends afterwards arrives.
    void kill();
    bool isRunning() const { return thread_ != nullptr; }

    // Tests: a shorter life.
    void setKillAfterMs(int ms) { killAfterMs_ = ms; }
    // Every thread this handle started has ended, also those of killed
    // workers (tests wait for it before the process or the case ends).
    bool threadsEnded();

signals:
    // From the current worker only: the text "NotifyFinish" or a map with
    // "tag" "printLogToLocation" and its "data".
    void message(const QVariant& message);
    void notifyFinish();
    // The worker was killed by its timer.
    void killed();

private:
    void onMessage(quint64 generation, const QVariant& message);

    quint64 generation_ = 0;
    QPointer<QThread> thread_;
    QList<QPointer<QThread>> started_;
    QTimer killTimer_;
    int killAfterMs_ = kKillAfterMs;
};
