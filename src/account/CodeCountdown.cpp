/*
 * Counts down the 60-second wait on a coarse QTimer. start resets the count and restarts the timer
 * at the current tick interval, each timeout lowers the count and reports it, and the count stops
 * itself at 0. The interval comes from an installable Tick.
 */
#include "account/CodeCountdown.h"

#include "core/util/Installable.h"

namespace {
// Installed, so a test's tick ends with the test.
struct Tick : Installable<Tick> {
    int ms = 1000;
};
} // namespace

CodeCountdown::CodeCountdown(QObject* parent) : QObject(parent) {
    _timer.setTimerType(Qt::CoarseTimer);
    connect(&_timer, &QTimer::timeout, this, &CodeCountdown::_tick);
}

void CodeCountdown::setTickMs(int ms) {
    Tick::install({.ms = ms});
}

int CodeCountdown::tickMs() {
    return Tick::current().ms;
}

void CodeCountdown::start() {
    _seconds = kSeconds;
    _timer.stop();
    _timer.start(tickMs());
}

void CodeCountdown::cancel() {
    _timer.stop();
    _seconds = 0;
}

void CodeCountdown::_tick() {
    --_seconds;
    if (_seconds <= 0) {
        _seconds = 0;
        _timer.stop();
    }
    emit ticked(_seconds);
}
