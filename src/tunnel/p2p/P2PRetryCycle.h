#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

// The delays between failed direct-path attempts: 5 s, doubled after each
// attempt, back to the start after the sixth.  One timer at a time.
class P2PRetryCycle : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString& text)>;

    static constexpr int kFirstInterval = 5;
    static constexpr int kMaxCount = 4;

    // secondMs: the length of one second of the delays.
    P2PRetryCycle(int secondMs, Log log, QObject* parent = nullptr);

    // Arms the timer for the current delay unless one runs; `due` runs when
    // it fires.
    void start(std::function<void()> due);
    void stop();
    bool running() const { return timer_ != nullptr; }
    // Counts an attempt: the delay doubles (after a sixth, the cycle starts
    // again).
    void advance();
    // "iniCycleIntervals": the first delay again.
    void reset();

    int count() const { return count_; }
    int interval() const { return interval_; }

private:
    int secondMs_;
    Log log_;
    QPointer<QTimer> timer_;
    int count_ = 0;
    int interval_ = kFirstInterval;
};
