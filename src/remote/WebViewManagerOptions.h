#pragma once

#include "remote/DeviceDownload.h"
#include "remote/WebViewWindow.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

// Every wait of the console connection; tests shorten them.
struct WebViewTimings {
    // Simulated progress before the first attempt: 400, 300, 200, 200, 200 ms.
    int progressFirstMs = 400;
    int progressSecondMs = 300;
    int progressStepMs = 200;
    // One attempt waits this long for the first handshake.
    int attemptTimeoutMs = 30000;
    // Retries go on this long after the first attempt began.
    int retryWindowMs = 180000;
    int retryPauseMs = 500;
    // Before the window opens.
    int windowOpenDelayMs = 300;
    // The final reload: 99 after 500 ms, 100 after 300 more, the console 100 later.
    int reloadFirstMs = 500;
    int reloadSecondMs = 300;
    int reloadThirdMs = 100;
    // From the blank page to the console URL.
    int navigateDelayMs = 100;
    // Before a local page is written, and before its cancel control is wired.
    int pageWriteDelayMs = 10;
    int pageButtonDelayMs = 100;
    // The direct-path status goes to a freshly loaded page this much later.
    int p2pStatusDelayMs = 200;
    // Download progress ticks, and how long the overlay stays after success
    // and after a failure.
    device_download::Timings download;
};

namespace webview_defaults {
// The web-view runtime is part of the program here: always there.
QCoro::Task<bool> runtimeAvailable();
// The save-file dialog of the window the page is in, in front of it.
QCoro::Task<std::optional<QString>> askTheWindow(QPointer<WebViewWindow> window,
                                                 QString suggestedName);
} // namespace webview_defaults

// What a WebViewManager is made with: the program's values unless a test
// gives its own.
struct WebViewManagerOptions {
    // Whether the web-view runtime can be used.
    using AvailabilityCheck = std::function<QCoro::Task<bool>()>;
    // Asks where a download from the window's page goes (suggested name in);
    // none when cancelled.
    using SaveTargetChooser =
        std::function<QCoro::Task<std::optional<QString>>(QPointer<WebViewWindow>, QString)>;

    WebViewTimings timings;
    AvailabilityCheck availabilityCheck = webview_defaults::runtimeAvailable;
    SaveTargetChooser saveTargetChooser = webview_defaults::askTheWindow;
};
