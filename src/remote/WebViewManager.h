#pragma once

#include "core/event/KvmEvent.h"
#include "core/util/OwnedWork.h"
#include "models/DeviceInfoM.h"
#include "models/NetConfigM.h"
#include "remote/DeviceDownload.h"
#include "remote/WebViewWindow.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AttemptResult;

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

// Owns the console window of a device and the remote connection behind it:
// the connect sequence with its progress page and retries, the console page
// bridge, downloads (DeviceDownload.h), the terminal window and the
// teardown.  One instance, made on first use with the program's options and
// never freed.
class WebViewManager : public QObject {
    Q_OBJECT
public:
    using Options = WebViewManagerOptions;

    static inline const QString kLoadingStatus = QStringLiteral("loading");
    static inline const QString kTerminalUserAgentName = QStringLiteral("Terminal/1.0.0");

    explicit WebViewManager(Options options = {});

    static WebViewManager& instance();
    // Makes `manager` the instance from now on (a test with its own options);
    // null: the next use makes one with the program's options.  The one it
    // replaces hears no more events and is kept, as work of it may still run.
    static void install(std::unique_ptr<WebViewManager> manager);

    // The device card's Remote Control.
    QCoro::Task<> connectWireGuardAndRemoteControl(DeviceInfoM device);
    // One attempt: true when the first handshake was reported in time.
    QCoro::Task<bool> tryConnect(DeviceInfoM device, bool isReconnect = false);
    // Closes the console and takes the connection down; nothing without a console.
    QCoro::Task<> cleanup(bool withBye);
    // A teardown is under way (it may outlive the window it closed).
    bool isCleaningUp() const { return cleaningUp_; }
    void stopReconnecting() { stopReconnect_ = true; }
    // The program's end: every connect sequence and pause of the console
    // ends, within limitMs; true when none is left.
    QCoro::Task<bool> endPendingWork(int limitMs);
    QCoro::Task<> gotoDesktopWebView();
    void updateLoadingStatus(const QString& status, int value);
    void setP2PStatus(bool status);
    void navigateToFinalUrl(const QString& url);
    QCoro::Task<> _setupSuccessfulConnection(DeviceInfoM device, NetConfigM config);
    QCoro::Task<> _reloadWebview(QString url);

    // The page side of the console window.
    void _setupMessageHandlers();
    void handleJvascriptMessage(const QString& message, QPointer<WebViewWindow> window);
    void _loadWatingHtml();
    void _loadErrorHtml();
    // One download; `window` is the one whose page asked for it.
    QCoro::Task<> _downloadFile(QString message, QPointer<WebViewWindow> window = {});
    void _openNewTerminalWebView();

    // The console URL of a device address ("" without one); the token is
    // percent-encoded where it holds reserved characters.
    static QString consoleUrl(const QString& channelIp, const std::optional<QString>& token);
    static QString terminalUrl(const QString& channelIp, const std::optional<QString>& token);

    // The open console window (none when no console is open).
    WebViewWindow* webview() const { return webview_; }
    // The device's address in the tunnel, once a connection succeeded.
    const std::optional<QString>& channelIp() const { return channelIp_; }
    // The client of the running download, if any.
    DownloadClient* downloadClient() const { return downloadClient_; }
    bool stopReconnect() const { return stopReconnect_; }
    // The last direct-path status the peer-to-peer worker reported.
    bool lastP2pStatus() const { return lastP2pStatus_; }
    const WebViewTimings& timings() const { return options_.timings; }
    // A console opened without a connection (tests of its pages) reaches
    // the device at this address.
    void setChannelIpForTesting(const QString& channelIp) { channelIp_ = channelIp; }

signals:
    void cleanupFinished();
    // A connect or reconnect request of an attempt has completed.
    void networkRequestSettled();

private:
    Options options_;
    QPointer<WebViewWindow> webview_;
    std::optional<QString> channelIp_;
    QPointer<DownloadClient> downloadClient_;
    EventSubscription vpnConnectivitySubscription_;
    EventSubscription p2pStatusSubscription_;
    EventSubscription networkConfigSubscription_;
    bool stopReconnect_ = false;
    bool lastP2pStatus_ = false;

    // Each Remote Control and each teardown starts a new sequence; an older
    // sequence stops at its next step.
    quint64 sequence_ = 0;
    bool cleaningUp_ = false;
    // Teardowns asked for by the account side (sign-out, quit, a rejected
    // token, an unbound device).
    quint64 accountEnds_ = 0;
    int networkRequests_ = 0;
    // The network the cloud handed out to this console, until the teardown
    // gives it back (once).
    struct HeldNetwork {
        DeviceInfoM device;
        std::optional<QString> networkId;
    };
    std::optional<HeldNetwork> heldNetwork_;
    std::weak_ptr<AttemptResult> attempt_;
    // The console's sequences and pauses, ended at the program's end.
    WorkOwner work_;
    // Tells the cloud the held network is no longer used (without one, the
    // notice names no network).
    QCoro::Task<> releaseNetwork();
    // A replaced instance: its subscriptions go.
    void retire();
};
