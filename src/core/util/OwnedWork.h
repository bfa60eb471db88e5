#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <memory>

class OneShotLatch;

namespace owned_work_detail {
// Shared by an owner and the tickets of its work, so a ticket outlives its owner.
class Hub : public QObject {
    Q_OBJECT
public:
    quint64 generation = 0;
    int running = 0;
signals:
    void cancelled();
    void ended();
};
struct Lease;
} // namespace owned_work_detail

// The mark of one piece of work (a coroutine) under way for an owner.  Copies
// share it; the piece counts as running until the last copy goes with its frame.
// A default ticket belongs to no owner and is never cancelled.
class WorkTicket {
public:
    WorkTicket() = default;

    bool cancelled() const;
    // Opens the latch when the work is cancelled (at once when it already is).
    void openOnCancel(OneShotLatch& latch) const;
    // Waits the time, cut short by a cancellation: true when it ran out.
    QCoro::Task<bool> sleep(std::chrono::milliseconds time,
                            Qt::TimerType type = Qt::CoarseTimer) const;

private:
    friend class WorkOwner;
    explicit WorkTicket(std::shared_ptr<const owned_work_detail::Lease> lease);
    std::shared_ptr<const owned_work_detail::Lease> lease_;
};

// Held by the object whose life some work depends on.  cancelAll(), and the
// owner's end through this one's, wakes every wait a ticket of it guards: the
// work resumes from the event loop, sees itself cancelled and ends, and its frame
// is released.  Tickets taken later are not cancelled.
class WorkOwner {
public:
    WorkOwner();
    ~WorkOwner();
    WorkOwner(const WorkOwner&) = delete;
    WorkOwner& operator=(const WorkOwner&) = delete;

    // For a piece of work starting now.
    WorkTicket ticket() const;
    void cancelAll();
    // Pieces whose frames are still alive.
    int running() const;
    // Completes once no piece runs (the loop runs meanwhile), or after limitMs;
    // true when none runs.
    QCoro::Task<bool> drained(int limitMs) const;

private:
    std::shared_ptr<owned_work_detail::Hub> hub_;
};
