/*
 * Default hooks of WebViewManagerOptions: a runtime check that always answers yes, and a
 * save-target chooser that opens the window's own dialog.
 */
#include "remote/WebViewManagerOptions.h"

#include "core/latency/OneShotLatch.h"

#include <memory>

namespace webview_defaults {

QCoro::Task<bool> runtimeAvailable() {
    co_return true;
}

QCoro::Task<std::optional<QString>> askTheWindow(QPointer<WebViewWindow> window,
                                                 QString suggestedName) {
    // No window means no target, as if cancelled.
    if (!window)
        co_return std::nullopt;
    // Answered once, also when the window or its process goes first.
    auto answered = std::make_shared<OneShotLatch>();
    // Shared with the callback, which may run after this frame is gone.
    auto target = std::make_shared<std::optional<QString>>();
    window->chooseSaveTarget(suggestedName,
                             [answered, target](const std::optional<QString>& chosen) {
                                 *target = chosen;
                                 answered->open();
                             });
    co_await answered->wait();
    co_return *target;
}

} // namespace webview_defaults
