#pragma once

#include <QtGlobal>
#include <functional>

// Time as the hidden log toggle sees it: the wall clock in milliseconds and
// one-shot timers.  Tests drive a fake one.
class ComboClock {
public:
    virtual ~ComboClock() = default;

    virtual qint64 nowMs() const = 0;
    // Runs `fire` once after `ms`; the id cancels it.
    virtual int startTimer(int ms, std::function<void()> fire) = 0;
    virtual void cancelTimer(int id) = 0;

    // The real clock and the event loop's timers.
    static ComboClock& system();
};
