/*
 * A WorkOwner shares a Hub with every Lease it hands out. Each ticket records the hub's generation
 * when it is taken, and cancelAll bumps that generation, so older tickets see themselves as
 * cancelled. A Lease adds to the running count while it lives and emits ended when it goes.
 * drained waits on those ended signals until the count reaches zero or the time runs out.
 */
#include "core/util/OwnedWork.h"

#include "core/latency/OneShotLatch.h"
#include "core/util/SignalWait.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>

namespace owned_work_detail {
struct Lease {
    std::shared_ptr<Hub> hub;
    quint64 generation = 0;

    // The generation is captured here, so only a later cancelAll marks this lease as cancelled.
    Lease(std::shared_ptr<Hub> h) : hub(std::move(h)), generation(hub->generation) {
        ++hub->running;
    }
    ~Lease() {
        --hub->running;
        // Wakes a drained loop so that it checks the running count again.
        emit hub->ended();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
};
} // namespace owned_work_detail

using owned_work_detail::Hub;
using owned_work_detail::Lease;

WorkTicket::WorkTicket(std::shared_ptr<const Lease> lease) : lease_(std::move(lease)) {}

bool WorkTicket::cancelled() const {
    return lease_ && lease_->hub->generation != lease_->generation;
}

void WorkTicket::openOnCancel(OneShotLatch& latch) const {
    if (!lease_)
        return;
    if (cancelled()) {
        latch.open();
        return;
    }
    QObject::connect(lease_->hub.get(), &Hub::cancelled, &latch, &OneShotLatch::open);
}

QCoro::Task<bool> WorkTicket::sleep(std::chrono::milliseconds time, Qt::TimerType type) const {
    // A copy: the wait holds the work's mark, whatever becomes of the caller's.
    const WorkTicket self = *this;
    OneShotLatch done;
    QTimer timer;
    timer.setTimerType(type);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &done, &OneShotLatch::open);
    self.openOnCancel(done);
    timer.start(time);
    co_await done.wait();
    // Gives false whenever the work was cancelled, even if the timer also fired.
    co_return !self.cancelled();
}

WorkOwner::WorkOwner() : hub_(std::make_shared<Hub>()) {}

WorkOwner::~WorkOwner() {
    cancelAll();
}

WorkTicket WorkOwner::ticket() const {
    return WorkTicket(std::make_shared<const Lease>(hub_));
}

void WorkOwner::cancelAll() {
    // Tickets taken after this point read the new generation and are not cancelled.
    ++hub_->generation;
    emit hub_->cancelled();
}

int WorkOwner::running() const {
    return hub_->running;
}

QCoro::Task<bool> WorkOwner::drained(int limitMs) const {
    const std::shared_ptr<Hub> hub = hub_;
    const QDeadlineTimer deadline(limitMs);
    while (hub->running > 0 && !deadline.hasExpired()) {
        // The wait is at least 1 ms, and the loop checks running again after each ended signal or
        // timeout.
        const int remaining = signal_wait::msLeft(deadline, 1);
        auto ended = signal_wait::next(hub.get(), &Hub::ended, remaining);
        co_await std::move(ended);
    }
    co_return hub->running == 0;
}
