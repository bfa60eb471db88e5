/*
 * A latch that emits opened() only on its first open and can be awaited.
 */
#include "core/latency/OneShotLatch.h"

#include <QCoro/QCoroSignal>

void OneShotLatch::open() {
    if (open_)
        return;
    open_ = true;
    emit opened();
}

QCoro::Task<> OneShotLatch::wait() {
    if (!open_)
        co_await qCoro(this, &OneShotLatch::opened);
}
