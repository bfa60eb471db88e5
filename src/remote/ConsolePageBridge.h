#pragma once

#include "remote/ConsoleSession.h"
#include "remote/DeviceDownload.h"
#include "remote/WebViewManagerOptions.h"
#include "remote/WebViewWindow.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

// The page side of the console window: what the program calls in its pages,
// what the pages post and what comes of it, downloads (DeviceDownload.h) and
// the terminal window (ConsoleTerminal.h).
class ConsolePageBridge : public QObject {
    Q_OBJECT
public:
    // `endConsole` ends the console as its user does (the teardown with the
    // bye notice); the page's cancel and the window's close call it.
    ConsolePageBridge(ConsoleSession& session, const WebViewManagerOptions& options,
                      std::function<void()> endConsole);

    // Calls into the current page; nothing without a console.
    void updateLoadingStatus(const QString& status, int value);
    void setP2PStatus(bool status);
    // Blanks the page, then opens the URL in the same window.
    void navigateToFinalUrl(const QString& url);

    // Prepares the new console window: user agent, messages, the script of
    // every document, the connecting page, its close.
    void _setupMessageHandlers();
    void handleJvascriptMessage(const QString& message, QPointer<WebViewWindow> window);
    // The error page, when the connection failed.
    void _loadErrorHtml();

    // The device's address in the tunnel (downloads and the terminal go
    // there), set when a connection succeeds.
    const std::optional<QString>& channelIp() const { return channelIp_; }
    void setChannelIp(const QString& channelIp) { channelIp_ = channelIp; }
    // The client of the running download, if any.
    DownloadClient* downloadClient() const { return downloadClient_; }

private:
    // The web engine's error page is replaced by this one.
    void _loadWatingHtml();
    // One download; `window` is the one whose page asked for it.
    QCoro::Task<> _downloadFile(QString message, QPointer<WebViewWindow> window = {});
    void _openNewTerminalWebView();

    ConsoleSession& session_;
    const WebViewManagerOptions& options_;
    std::function<void()> endConsole_;
    std::optional<QString> channelIp_;
    QPointer<DownloadClient> downloadClient_;
};
