#pragma once

#include "DeviceInfoM.h"
#include "NetConfigM.h"
#include "WebViewWindow.h"
#include "event/KvmEvent.h"
#include "util/OwnedWork.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AttemptResult;
class QNetworkAccessManager;
class QNetworkReply;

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
    // Download progress ticks; speeds are counted in whole ticks.
    int downloadTickMs = 1000;
    // How long the download overlay stays after success and after a failure.
    int overlayDoneMs = 2000;
    int overlayErrorMs = 3000;
};

// The client of a running download: a network access manager and its one
// reply.  close() drops the transfer at once (the download then fails).
class DownloadClient : public QObject {
    Q_OBJECT
public:
    explicit DownloadClient(QObject* parent = nullptr);
    QNetworkAccessManager* manager() const { return manager_; }
    void setReply(QNetworkReply* reply);
    void close();

private:
    QNetworkAccessManager* manager_;
    QPointer<QNetworkReply> reply_;
};

// Owns the console window of a device and the remote connection behind it:
// the connect sequence with its progress page and retries, the console page
// bridge, downloads, the terminal window and the teardown.  One instance,
// created on first use and never freed.
class WebViewManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kLoadingStatus = QStringLiteral("loading");
    static inline const QString kConsoleUserAgentName = QStringLiteral("Tessaro/1.0.0");
    static inline const QString kTerminalUserAgentName = QStringLiteral("Terminal/1.0.0");
    static inline const QString kDefaultDownloadName = QStringLiteral("tessaro_device_log.zip");
    static constexpr qint64 kLargeDownloadBytes = 5242880;

    // Whether the web-view runtime can be used; always on Linux.
    using AvailabilityCheck = std::function<QCoro::Task<bool>()>;
    // Asks where a download goes (suggested name in); none when cancelled.
    using SaveTargetChooser = std::function<QCoro::Task<std::optional<QString>>(QString)>;

    static inline AvailabilityCheck availabilityCheck;
    static inline SaveTargetChooser saveTargetChooser;

    // The last direct-path status the peer-to-peer worker reported.
    static inline bool lastP2pStatus = false;

    static WebViewManager& instance();

    // The device card's Remote Control.
    QCoro::Task<> connectWireGuardAndRemoteControl(DeviceInfoM device);
    // One attempt: true when the first handshake was reported in time.
    QCoro::Task<bool> tryConnect(DeviceInfoM device, bool isReconnect = false);
    // Closes the console and takes the connection down; nothing without a console.
    QCoro::Task<> cleanup(bool withBye);
    // A teardown is under way (it may outlive the window it closed).
    bool isCleaningUp() const { return cleaningUp_; }
    void stopReconnecting() { stopReconnect = true; }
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
    QCoro::Task<> _downloadFile(QString message);
    void _openNewTerminalWebView();

    // The console URL of a device address ("" without one); the token is
    // percent-encoded where it holds reserved characters.
    static QString consoleUrl(const QString& channelIp, const std::optional<QString>& token);
    static QString terminalUrl(const QString& channelIp, const std::optional<QString>& token);

    // The program's own waits unless a test shortens them.
    WebViewTimings timings;
    QPointer<WebViewWindow> webview;
    std::optional<QString> channelIp;
    QPointer<DownloadClient> downloadClient;
    EventSubscription vpnConnectivitySubscription;
    EventSubscription p2pStatusSubscription;
    EventSubscription networkConfigSubscription;
    bool stopReconnect = false;

signals:
    void cleanupFinished();
    // A connect or reconnect request of an attempt has completed.
    void networkRequestSettled();

private:
    WebViewManager();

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
};
