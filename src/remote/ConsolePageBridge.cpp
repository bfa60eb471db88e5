/*
 * Links the console window's pages to the program: it prepares a new console window, runs scripts
 * in whichever window is the session's current console, and acts on the text messages pages post.
 * Incoming messages pass through two independent chains of substring tests, so one message can set
 * off an action in each chain. Delayed work captures the window as a QPointer and checks it again
 * when it fires, so a closed or replaced console is left alone. Downloads and the terminal window
 * are passed to their own modules with the tunnel address set by setChannelIp. The bridge
 * remembers only the newest download client, which is the one a cancel reaches.
 */
#include "remote/ConsolePageBridge.h"

#include "core/log/LogData.h"
#include "core/process/Console.h"
#include "core/storage/StorageTool.h"
#include "desktop/UrlLaunchUtil.h"
#include "l10n/S.h"
#include "remote/ConsolePageScripts.h"
#include "remote/ConsoleTerminal.h"
#include "remote/PageMessage.h"
#include "tunnel/WireGuardProxy.h"
#include "uikit/overlay/UIToast.h"

#include <QJsonObject>
#include <QNetworkCookie>
#include <QTimer>
#include <QUrl>

namespace cs = console_scripts;

ConsolePageBridge::ConsolePageBridge(ConsoleSession& session, const WebViewManagerOptions& options,
                                     std::function<void()> endConsole)
    : session_(session), options_(options), endConsole_(std::move(endConsole)) {}

// --- calls into the page -------------------------------------------------------

void ConsolePageBridge::navigateToFinalUrl(const QString& url) {
    // Without a console window there is nothing to blank or navigate.
    if (!session_.webview)
        return;
    // Held as a QPointer so the delayed launch can tell whether this window was destroyed in the
    // meantime.
    QPointer<WebViewWindow> window = session_.webview;
    // The page is emptied first. A script error is only logged, so the launch below still goes
    // ahead.
    window->evaluateJavaScript(cs::blankPage(), [](const std::optional<QString>& error) {
        if (error)
            printConsoleLine(QStringLiteral("Navigation exception: ") + *error);
    });
    // By the time navigateDelayMs has passed, the session may hold another window or none.
    QTimer::singleShot(options_.timings.navigateDelayMs, this, [this, window, url] {
        // Only into the window it was meant for, and only while it is the console.
        if (window && session_.webview == window)
            window->launch(url);
    });
}

void ConsolePageBridge::updateLoadingStatus(const QString& status, int value) {
    Q_UNUSED(status);
    // The status text is ignored. Values of 100 or more send no script, so the page's bar is only
    // driven below completion: setProgress is sent for 99 but not for 100.
    if (!session_.webview || value >= 100)
        return;
    session_.webview->evaluateJavaScript(cs::setProgress(value));
}

void ConsolePageBridge::setP2PStatus(bool status) {
    // The log line is written before the window check, so it records every status, even when no
    // console exists.
    LogData::addLog(QStringLiteral("-------- setP2PStatusToJavaScript -------") +
                        cs::boolean(status) + QStringLiteral("--"),
                    LogType::other);
    if (!session_.webview)
        return;
    session_.webview->evaluateJavaScript(
        cs::setP2pStatus(status), [](const std::optional<QString>& error) {
            if (error)
                printConsoleLine(QStringLiteral("setP2pStatus error: ") + *error);
        });
}

// --- page bridge -------------------------------------------------------------

void ConsolePageBridge::_setupMessageHandlers() {
    // Each later step configures this window, so there is nothing to do if the session has none.
    if (!session_.webview)
        return;
    QPointer<WebViewWindow> window = session_.webview;
    window->setApplicationNameForUserAgent(device_download::kUserAgent);
    // The lambda passes along the window that raised the message, so fullscreen, cookie reads and
    // the save dialog act on that window and not on whatever the session holds later.
    connect(window, &WebViewWindow::webMessageReceived, this,
            [this, window](const QString& message) { handleJvascriptMessage(message, window); });
    // The per-document script and the message handler are registered before the first page is
    // shown.
    window->addScriptToExecuteOnDocumentCreated(cs::documentCreatedScript());

    window->showLocalPage(QStringLiteral("connecting"), cs::defineCancelHandler());

    // The console process could not show it: the user hears it, and it
    // closes as if the user had closed it.
    connect(window, &WebViewWindow::failed, this, [](const QString& reason) {
        printConsoleLine(QStringLiteral("WebView 创建失败: ") + reason);
        UIToast::showWarningMsg(S::current().error_crateWebview());
    });
    // The user closed the console, or its process ended; closes made by the
    // program are quiet.
    connect(window, &WebViewWindow::closed, this, [this] { endConsole_(); });
}

void ConsolePageBridge::_loadWatingHtml() {
    // Whether a console exists is checked when the timer fires, not when it is scheduled.
    QTimer::singleShot(options_.timings.pageWriteDelayMs, this, [this] {
        if (session_.webview)
            session_.webview->showLocalPage(
                QStringLiteral("waiting"), cs::wireButtonAfter(options_.timings.pageButtonDelayMs));
    });
}

void ConsolePageBridge::_loadErrorHtml() {
    QTimer::singleShot(options_.timings.pageWriteDelayMs, this, [this] {
        if (session_.webview)
            session_.webview->showLocalPage(
                QStringLiteral("error"), cs::wireButtonAfter(options_.timings.pageButtonDelayMs));
    });
}

// The first chain runs at most one branch, chosen by the first substring found in this order. For
// example, a message that contains both "fullscreen" and "download_file" only changes fullscreen.
void ConsolePageBridge::handleJvascriptMessage(const QString& message,
                                               QPointer<WebViewWindow> window) {
    // Chain one.
    if (message.contains(QStringLiteral("fullscreen"))) {
        QString error;
        // A message that does not decode is logged with the decoder's error text and is otherwise
        // ignored.
        const std::optional<QJsonObject> json = page_message::decode(message, &error);
        if (!json)
            printConsoleLine(QStringLiteral("解析全屏消息错误: ") + error);
        else if (window)
            window->bringToForeground(json->value(QStringLiteral("payload")).toBool(false));
    } else if (message.contains(QStringLiteral("login_success"))) {
        if (window) {
            // Each cookie whose value is non-empty and not the text "null" is handed to
            // saveDeviceToken in turn. A failed store is logged, and the loop moves on to the next
            // cookie.
            const QList<QNetworkCookie> cookies = window->allCookies();
            if (cookies.isEmpty())
                printConsoleLine(QStringLiteral("⚠️ no cookies found"));
            for (const QNetworkCookie& cookie : cookies) {
                const QString value = QString::fromUtf8(cookie.value());
                if (value.isEmpty() || value == QStringLiteral("null"))
                    continue;
                if (!StorageTool::saveDeviceToken(value))
                    printConsoleLine(
                        QStringLiteral("getAllCookies error: the token was not stored"));
            }
        }
    } else if (message.contains(QStringLiteral("open_webterm"))) {
        // The terminal window gets its own message routing; see _openNewTerminalWebView.
        _openNewTerminalWebView();
    } else if (message.contains(QStringLiteral("upload_file"))) {
        // Uploads are the device page's own business.
    } else if (message.contains(QStringLiteral("download_file"))) {
        // The download task is not awaited here, so message handling returns while the download
        // goes on.
        _downloadFile(message, window);
    }

    // Chain two.
    if (message.contains(QStringLiteral("open_window_url"))) {
        QString error;
        const std::optional<QJsonObject> json = page_message::decode(message, &error);
        if (!json) {
            printConsoleLine(QStringLiteral("打开外部链接错误: ") + error);
        } else if (json->contains(QStringLiteral("payload"))) {
            // A page may only send the user to a web page, never hand the
            // system another kind of link.
            const QUrl url(json->value(QStringLiteral("payload")).toString());
            const QString scheme = url.scheme().toLower();
            if (url.isValid() && !url.host().isEmpty() &&
                (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))) {
                if (!UrlLaunchUtil::open(url.toString()))
                    printConsoleLine(QStringLiteral("打开外部链接错误: the browser did not open"));
            } else {
                printConsoleLine(
                    QStringLiteral("打开外部链接错误: only http and https links are opened"));
            }
        }
    } else if (message.contains(QStringLiteral("cancel_upload"))) {
        // Nothing to cancel on this side.
    } else if (message.contains(QStringLiteral("cancel_action"))) {
        // Ends the console the same way a window close does.
        endConsole_();
    } else if (message.contains(QStringLiteral("load_waiting_page"))) {
        // The per-document script posts this message when a loaded page's title or text contains
        // "ERR_".
        _loadWatingHtml();
    } else if (message.contains(QStringLiteral("page_load_finish"))) {
        // A freshly loaded page does not know the P2P state, so the last known status is sent to
        // it after p2pStatusDelayMs. P2P itself is started right away.
        LogData::addLog(QStringLiteral("-------- page_load_finish---P2P---") +
                            cs::boolean(session_.lastP2pStatus) + QStringLiteral("-"),
                        LogType::remote);
        QTimer::singleShot(options_.timings.p2pStatusDelayMs, this,
                           [this] { setP2PStatus(session_.lastP2pStatus); });
        WireGuardProxy::instance().startP2P();
    } else if (message.contains(QStringLiteral("cancel_download"))) {
        // downloadClient_ is a QPointer, so it is null when no download runs or its client is
        // already gone. The cancel is logged either way.
        if (downloadClient_)
            downloadClient_->close();
        printConsoleLine(QStringLiteral("已取消文件下载"));
    }
}

// --- downloads -----------------------------------------------------------------

QCoro::Task<> ConsolePageBridge::_downloadFile(QString message, QPointer<WebViewWindow> window) {
    // The callbacks can run after this bridge is destroyed, so they reach it only through this
    // guarded pointer.
    const QPointer<ConsolePageBridge> self(this);
    device_download::Context context;
    // The address is an empty string until a connection has succeeded.
    context.channelIp = channelIp_.value_or(QString());
    // This yields the session's console at the moment of the call, which may differ from the
    // window that asked for the download.
    context.console = [self]() -> QPointer<WebViewWindow> {
        return self ? self->session_.webview : nullptr;
    };
    // The chooser is captured by value and always gets the requesting window, so the save dialog
    // belongs to that window.
    context.chooseTarget = [chooser = options_.saveTargetChooser, window](QString suggested) {
        return chooser(window, std::move(suggested));
    };
    // The later download is the one "cancel_download" reaches.
    context.started = [self](DownloadClient* client) {
        if (self)
            self->downloadClient_ = client;
    };
    // Clears the pointer only if it still refers to this client, so the end of an older download
    // cannot drop a newer one.
    context.ended = [self](DownloadClient* client) {
        if (self && self->downloadClient_ == client)
            self->downloadClient_ = nullptr;
    };
    context.timings = options_.timings.download;
    context.owner = this;
    co_await device_download::run(std::move(message), std::move(context));
}

// --- terminal ------------------------------------------------------------------

void ConsolePageBridge::_openNewTerminalWebView() {
    // Messages from the terminal's pages come back into the same dispatcher together with the
    // terminal's window. A download started there therefore opens its save dialog for the terminal
    // window.
    console_terminal::open({channelIp_.value_or(QString()), options_.availabilityCheck,
                            [this](const QString& message, QPointer<WebViewWindow> window) {
                                handleJvascriptMessage(message, window);
                            },
                            this});
}
