#include "remote/WebViewManager.h"

#include <QtGlobal>

WebViewManager::WebViewManager(Options options)
    : options_(std::move(options)), teardown_(session_),
      bridge_(session_, options_, [this] { teardown_.cleanup(true); }),
      connect_(session_, teardown_, bridge_, options_) {}

WebViewManager::~WebViewManager() {
    // The program's end (and a test's) ends the work first: a sequence resumed
    // after this would find its parts gone.
    if (const int running = session_.work.running())
        qWarning("console: %d sequence(s) still under way at the end", running);
}

QCoro::Task<bool> WebViewManager::endPendingWork(int limitMs) {
    // Every sequence stops at its next step, a waiting attempt ends now and
    // the pauses are cut short.
    ++session_.sequence;
    session_.stopReconnect = true;
    session_.endAttempt();
    session_.work.cancelAll();
    co_return co_await session_.work.drained(limitMs);
}
