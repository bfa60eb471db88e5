#include "remote/WebViewManager.h"

#include <vector>

WebViewManager::WebViewManager(Options options)
    : options_(std::move(options)), teardown_(session_),
      bridge_(session_, options_, [this] { teardown_.cleanup(true); }),
      connect_(session_, teardown_, bridge_, options_) {}

namespace {
// The instance, and those it replaced (work of theirs may still be under way).
std::unique_ptr<WebViewManager>& current() {
    static std::unique_ptr<WebViewManager> manager;
    return manager;
}
std::vector<std::unique_ptr<WebViewManager>>& replaced() {
    static std::vector<std::unique_ptr<WebViewManager>> managers;
    return managers;
}
} // namespace

WebViewManager& WebViewManager::instance() {
    if (!current())
        current() = std::make_unique<WebViewManager>(Options{});
    return *current();
}

void WebViewManager::install(std::unique_ptr<WebViewManager> manager) {
    if (current()) {
        current()->retire();
        replaced().push_back(std::move(current()));
    }
    current() = std::move(manager);
}

void WebViewManager::retire() {
    ++session_.sequence;
    session_.stopReconnect = true;
    session_.work.cancelAll();
    connect_.dropSubscriptions();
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
