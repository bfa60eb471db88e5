/*
 * Implements the process-wide clock with the wall clock and single-shot QTimers. The timers are
 * kept in a hash under increasing ids, so each one can be cancelled by its id.
 */
#include "app/ComboClock.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QTimer>

namespace {
class SystemComboClock final : public ComboClock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

    int startTimer(int ms, std::function<void()> fire) override {
        const int id = ++lastId_;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        // The timer removes itself from the hash before fire runs, so cancelling that id inside
        // fire finds nothing.
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, fire] {
            timers_.remove(id);
            timer->deleteLater();
            fire();
        });
        timers_.insert(id, timer);
        timer->start(ms);
        return id;
    }

    void cancelTimer(int id) override {
        // take removes the entry. An unknown or already fired id yields null, and nothing happens.
        if (QPointer<QTimer> timer = timers_.take(id)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    int lastId_ = 0;
    QHash<int, QPointer<QTimer>> timers_;
};
} // namespace

ComboClock& ComboClock::system() {
    // The clock is never deleted, so timer lambdas that capture it stay valid until the process
    // ends.
    static SystemComboClock* clock = new SystemComboClock; // lives as long as the process
    return *clock;
}
