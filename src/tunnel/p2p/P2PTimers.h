#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

// The one-shot timers of the control channel and its handshake watch: each is
// held by a QPointer that is its "still armed" mark.
namespace p2p_timers {

// A one-shot timer of `parent`, not yet started.
inline QTimer* make(QObject* parent, int ms) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    return timer;
}

// Stops and forgets the timer.  Deleted later: a drop may run inside the
// timer's own signal.
inline void drop(QPointer<QTimer>& timer) {
    if (QTimer* t = timer) {
        timer = nullptr;
        t->stop();
        t->deleteLater();
    }
}

} // namespace p2p_timers
