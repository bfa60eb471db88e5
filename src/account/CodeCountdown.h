#pragma once

#include <QObject>
#include <QTimer>

// The wait before a verification code can be mailed again: 60 seconds that
// tick once a second.  Owned by its page, so it stops when the page goes.
class CodeCountdown : public QObject {
    Q_OBJECT
public:
    static constexpr int kSeconds = 60;

    explicit CodeCountdown(QObject* parent = nullptr);

    // Back to 60 and ticking; a running count starts over.
    void start();
    // Stops the count at 0.
    void cancel();
    int seconds() const { return _seconds; }
    bool isRunning() const { return _timer.isActive(); }

    // Tests shorten the tick for themselves; a count reads it when it starts.
    static void setTickMs(int ms);
    static int tickMs();

signals:
    // After every tick (the last one leaves seconds() at 0).
    void ticked(int seconds);

private:
    void _tick();

    QTimer _timer;
    int _seconds = 0;
};
