/*
 * Keeps the retry count and the current delay, and runs a single timer made through p2p_timers
 * that calls the given function when it fires. advance doubles the delay, and reset restores both
 * values.
 */
#include "tunnel/p2p/P2PRetryCycle.h"

#include "tunnel/p2p/P2PTimers.h"

P2PRetryCycle::P2PRetryCycle(int secondMs, Log log, QObject* parent)
    : QObject(parent), secondMs_(secondMs), log_(std::move(log)) {}

void P2PRetryCycle::start(std::function<void()> due) {
    // A start made while a timer runs is ignored, and the first `due` stays the one that will run.
    if (timer_)
        return;
    log_(QStringLiteral(
             "------------------------------startRetryTimer()-------------------------{") +
         QString::number(interval_) + QStringLiteral("}"));
    QTimer* timer = p2p_timers::make(this, interval_ * secondMs_);
    timer_ = timer;
    connect(timer, &QTimer::timeout, this, [this, timer, due = std::move(due)] {
        // A timer dropped by stop or replaced by a newer one can still deliver a queued timeout;
        // this check ignores it.
        if (timer_ != timer)
            return;
        // The timer is dropped before `due` runs, so `due` may call start again and actually arm a
        // new timer.
        p2p_timers::drop(timer_);
        due();
    });
    timer->start();
}

void P2PRetryCycle::stop() {
    p2p_timers::drop(timer_);
}

void P2PRetryCycle::advance() {
    // Trace: the delay goes 10, 20, 40, 80, 160 as count goes 1 to 5. On the next call count 5
    // exceeds 4, so reset sets 5 and 0, and the doubling then gives 10 and count 1.
    if (count_ > kMaxCount) {
        log_(QStringLiteral("Max retry init curr_cycle_retry_count"));
        reset();
    }
    log_(QStringLiteral("----------------------------------toRetry() curr_cycle_retry_count{") +
         QString::number(count_) + QStringLiteral("} ，curr_cycle_intervals{") +
         QString::number(interval_) + QStringLiteral("}---------------------------------"));
    interval_ *= 2;
    count_ += 1;
}

void P2PRetryCycle::reset() {
    count_ = 0;
    interval_ = kFirstInterval;
    log_(QStringLiteral("init curr_cycle_retry_count"));
}
