#include "CodeCountdown.h"

CodeCountdown::CodeCountdown(QObject* parent) : QObject(parent) {
    _timer.setTimerType(Qt::CoarseTimer);
    connect(&_timer, &QTimer::timeout, this, &CodeCountdown::_tick);
}

int& CodeCountdown::tickMs() {
    static int ms = 1000;
    return ms;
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
