#include "remote/WebViewManager.h"

#include "core/Paths.h"
#include "core/event/EventTool.h"
#include "core/latency/OneShotLatch.h"
#include "core/log/LogData.h"
#include "core/process/Console.h"
#include "core/storage/StorageTool.h"
#include "core/util/SignalWait.h"
#include "desktop/UrlLaunchUtil.h"
#include "l10n/S.h"
#include "remote/AttemptResult.h"
#include "remote/ConsolePageScripts.h"
#include "remote/PageMessage.h"
#include "state/NetworkProvider.h"
#include "tunnel/WireGuardProxy.h"
#include "tunnel/WireGuardUtil.h"
#include "uikit/overlay/UIToast.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <vector>

namespace cs = console_scripts;

namespace {

// Cut short when the manager's work is ended; the callers then find their
// sequence over.
QCoro::Task<> pause(WorkTicket ticket, int ms) {
    co_await ticket.sleep(std::chrono::milliseconds(std::max(0, ms)));
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The device token as it goes into a URL: ordinary tokens stay as they are,
// reserved characters are percent-encoded; an absent one is the text null.
QString tokenForUrl(const std::optional<QString>& token) {
    if (!token)
        return QStringLiteral("null");
    return QString::fromLatin1(QUrl::toPercentEncoding(*token));
}

} // namespace

namespace webview_defaults {

QCoro::Task<bool> runtimeAvailable() {
    co_return true;
}

QCoro::Task<std::optional<QString>> askTheWindow(QPointer<WebViewWindow> window,
                                                 QString suggestedName) {
    if (!window)
        co_return std::nullopt;
    // Answered once, also when the window or its process goes first.
    auto answered = std::make_shared<OneShotLatch>();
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

WebViewManager::WebViewManager(Options options) : options_(std::move(options)) {}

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
    ++sequence_;
    stopReconnect_ = true;
    work_.cancelAll();
    vpnConnectivitySubscription_ = EventSubscription();
    p2pStatusSubscription_ = EventSubscription();
    networkConfigSubscription_ = EventSubscription();
}

QString WebViewManager::consoleUrl(const QString& channelIp, const std::optional<QString>& token) {
    if (channelIp.isEmpty())
        return QString();
    return QStringLiteral("https://") + channelIp + QStringLiteral("/#/?id=") + tokenForUrl(token) +
           QStringLiteral("&viewType=0");
}

QString WebViewManager::terminalUrl(const QString& channelIp, const std::optional<QString>& token) {
    return QStringLiteral("https://") + channelIp + QStringLiteral("/webterm/?authToken=") +
           tokenForUrl(token);
}

// --- connect sequence ------------------------------------------------------

QCoro::Task<> WebViewManager::connectWireGuardAndRemoteControl(DeviceInfoM device) {
    NetworkProvider& net = NetworkProvider::provider();
    // A teardown still running belongs to the old connection: its tunnel stop
    // and its network release come before anything of this one.
    const quint64 accountEnds = accountEnds_;
    while (cleaningUp_)
        co_await signal_wait::next(this, &WebViewManager::cleanupFinished);
    if (webview_)
        co_await cleanup(true);
    // Signed out or quitting meanwhile: no console opens behind it.
    if (accountEnds_ != accountEnds)
        co_return;
    // What a connection without a window was handed is not this console's.
    if (!cleaningUp_ && !webview_ && networkRequests_ == 0)
        heldNetwork_.reset();
    const quint64 sequence = ++sequence_;
    auto current = [this, sequence] { return sequence_ == sequence; };

    stopReconnect_ = false;
    net.setHaveChangeNetworkPost(false);
    if (net.stage() == NetworkProvider::kConnectedStage)
        co_await WireGuardUtil::instance().disconnect(false);
    if (!current())
        co_return;

    gotoDesktopWebView();

    const int steps[] = {options_.timings.progressFirstMs, options_.timings.progressSecondMs,
                         options_.timings.progressStepMs, options_.timings.progressStepMs};
    const int values[] = {0, 3, 9, 15};
    for (int i = 0; i < 4; ++i) {
        co_await pause(work_.ticket(), steps[i]);
        if (!current())
            co_return;
        updateLoadingStatus(kLoadingStatus, values[i]);
    }
    co_await pause(work_.ticket(), options_.timings.progressStepMs);
    if (!current())
        co_return;

    networkConfigSubscription_ = EventTool::addObserveNetworkConfigChange([this](const Event& e) {
        NetworkProvider& holder = NetworkProvider::provider();
        if (e.value<bool>() != true || !holder.netConfigM() || !holder.netConfigM()->netConfig ||
            holder.netConfigM()->netConfig->wireGuardConfig().isEmpty())
            return;
        holder.setHaveChangeNetworkPost(true);
        updateLoadingStatus(kLoadingStatus, 50 + int(QRandomGenerator::global()->bounded(31)));
    });

    QElapsedTimer sinceFirstAttempt;
    sinceFirstAttempt.start();
    bool ok = co_await tryConnect(device);
    if (!current())
        co_return;
    if (ok && net.netConfigM()) {
        co_await _setupSuccessfulConnection(device, *net.netConfigM());
        co_return;
    }
    bool succeeded = false;
    while (!stopReconnect_ && sinceFirstAttempt.elapsed() < options_.timings.retryWindowMs) {
        ok = co_await tryConnect(device, true);
        if (!current())
            co_return;
        if (ok && net.netConfigM()) {
            co_await _setupSuccessfulConnection(device, *net.netConfigM());
            succeeded = true;
            break;
        }
        co_await pause(work_.ticket(), options_.timings.retryPauseMs);
        if (!current())
            co_return;
    }
    if (!succeeded)
        _loadErrorHtml();
}

QCoro::Task<bool> WebViewManager::tryConnect(DeviceInfoM device, bool isReconnect) {
    NetworkProvider& net = NetworkProvider::provider();
    const quint64 sequence = sequence_;
    auto result = std::make_shared<AttemptResult>();
    attempt_ = result;
    result->timer.setSingleShot(true);
    QObject::connect(&result->timer, &QTimer::timeout, result.get(),
                     [r = result.get()] { r->complete(false); });

    try {
        const QString deviceId = device.id.value_or(QString());
        {
            // A teardown waits for this request, so the network it hands out
            // is released too.
            ++networkRequests_;
            const auto settled = qScopeGuard([this] {
                --networkRequests_;
                emit networkRequestSettled();
            });
            if (!isReconnect) {
                co_await net.connectNetwork(deviceId);
            } else {
                if (net.stage() == NetworkProvider::kConnectedStage)
                    co_await WireGuardUtil::instance().disconnect(false);
                co_await net.reconnectNetwork(deviceId);
            }
            // Whatever the cloud handed out is released by the teardown.
            if (net.netConfigM())
                heldNetwork_ = HeldNetwork{device, net.netConfigM()->networkId};
        }
        // A teardown or a new Remote Control while the cloud answered: this
        // attempt must not bring a tunnel up behind it.
        if (sequence_ != sequence) {
            result->complete(false);
        } else if (net.netConfigM() && net.netConfigM()->netConfig &&
                   !net.netConfigM()->netConfig->wireGuardConfig().isEmpty()) {
            const NetConfigM config = *net.netConfigM();
            net.setCurrentDeviceInfo(device);
            net.setNetworkId(config.networkId);
            std::weak_ptr<AttemptResult> weak = result;
            vpnConnectivitySubscription_ =
                EventTool::addObserveVpnConnectivityStatusChange([weak](const Event& e) {
                    const std::optional<bool> data = e.value<bool>();
                    LogData::addLog(QStringLiteral("Communication successful-------") +
                                        (data ? boolText(*data) : QStringLiteral("null")) +
                                        QStringLiteral("-"),
                                    LogType::other);
                    if (data == true)
                        if (const auto r = weak.lock())
                            r->complete(true);
                });
            co_await WireGuardProxy::instance().startVpn(
                config.netConfig, WireGuardUtil::getConnectionByMac(device.mac, config.kvmList));
            if (sequence_ != sequence)
                result->complete(false); // torn down while the tunnel started
            else if (!result->done)
                result->timer.start(options_.timings.attemptTimeoutMs);
        } else {
            result->complete(false);
        }
    } catch (const std::exception& e) {
        LogData::addLog(QStringLiteral("[WebViewManager]---> attempt failed: ") +
                            QString::fromLocal8Bit(e.what()),
                        LogType::other);
        result->complete(false);
    } catch (...) {
        LogData::addLog(QStringLiteral("[WebViewManager]---> attempt failed"), LogType::other);
        result->complete(false);
    }

    if (!result->done)
        co_await qCoro(result.get(), &AttemptResult::completed);
    co_return result->result;
}

QCoro::Task<> WebViewManager::_setupSuccessfulConnection(DeviceInfoM device, NetConfigM config) {
    const QString ip = config.getDeviceChannelIp(device.mac);
    channelIp_ = ip;
    const QString url = consoleUrl(ip, StorageTool::deviceToken());

    p2pStatusSubscription_ = EventTool::addObserveP2pStatusChanged([this](const Event& e) {
        const bool status = e.value<bool>().value_or(false);
        LogData::addLog(QStringLiteral("-------- receiveP2PStatusChangedNoti -------") +
                            boolText(status) + QStringLiteral("--"),
                        LogType::other);
        lastP2pStatus_ = status;
        setP2PStatus(status);
    });

    _reloadWebview(url);
    co_return;
}

QCoro::Task<> WebViewManager::_reloadWebview(QString url) {
    const quint64 sequence = sequence_;
    co_await pause(work_.ticket(), options_.timings.reloadFirstMs);
    if (sequence_ != sequence)
        co_return;
    updateLoadingStatus(kLoadingStatus, 99);
    co_await pause(work_.ticket(), options_.timings.reloadSecondMs);
    if (sequence_ != sequence)
        co_return;
    updateLoadingStatus(kLoadingStatus, 100);
    co_await pause(work_.ticket(), options_.timings.reloadThirdMs);
    if (sequence_ != sequence)
        co_return;
    navigateToFinalUrl(url);
}

void WebViewManager::navigateToFinalUrl(const QString& url) {
    if (!webview_)
        return;
    QPointer<WebViewWindow> window = webview_;
    window->evaluateJavaScript(cs::blankPage(), [](const std::optional<QString>& error) {
        if (error)
            printConsoleLine(QStringLiteral("Navigation exception: ") + *error);
    });
    QTimer::singleShot(options_.timings.navigateDelayMs, this, [this, window, url] {
        // Only into the window it was meant for, and only while it is the console.
        if (window && webview_ == window)
            window->launch(url);
    });
}

void WebViewManager::updateLoadingStatus(const QString& status, int value) {
    Q_UNUSED(status);
    if (!webview_ || value >= 100)
        return;
    webview_->evaluateJavaScript(cs::setProgress(value));
}

void WebViewManager::setP2PStatus(bool status) {
    LogData::addLog(QStringLiteral("-------- setP2PStatusToJavaScript -------") + boolText(status) +
                        QStringLiteral("--"),
                    LogType::other);
    if (!webview_)
        return;
    webview_->evaluateJavaScript(cs::setP2pStatus(status), [](const std::optional<QString>& error) {
        if (error)
            printConsoleLine(QStringLiteral("setP2pStatus error: ") + *error);
    });
}

QCoro::Task<> WebViewManager::cleanup(bool withBye) {
    if (!withBye)
        ++accountEnds_;
    if (cleaningUp_) {
        // One teardown at a time; a second caller completes with the first.
        co_await signal_wait::next(this, &WebViewManager::cleanupFinished);
        co_return;
    }
    if (!webview_)
        co_return;
    cleaningUp_ = true;
    ++sequence_;
    // An attempt waiting for its handshake ends now, not after its time.
    if (const auto running = attempt_.lock())
        running->complete(false);
    try {
        webview_->closeQuietly();
        stopReconnecting();
        WebViewWindow::closeAll();
        webview_ = nullptr;
        if (withBye)
            co_await WireGuardProxy::instance().disconnect2();
        else
            co_await WireGuardProxy::instance().disconnect();
        lastP2pStatus_ = false;
        // An attempt still waiting for the cloud may yet be handed a network.
        while (networkRequests_ > 0)
            co_await signal_wait::next(this, &WebViewManager::networkRequestSettled);
        co_await releaseNetwork();
    } catch (const std::exception& e) {
        LogData::addLog(QStringLiteral("[WebViewManager]---> teardown failed: ") +
                            QString::fromLocal8Bit(e.what()),
                        LogType::other);
    } catch (...) {
        LogData::addLog(QStringLiteral("[WebViewManager]---> teardown failed"), LogType::other);
    }
    cleaningUp_ = false;
    // What the console's traffic took from the allocator goes back to the
    // system, not only to the allocator's free lists.
    ::malloc_trim(0);
    emit cleanupFinished();
}

QCoro::Task<bool> WebViewManager::endPendingWork(int limitMs) {
    // Every sequence stops at its next step, a waiting attempt ends now and
    // the pauses are cut short.
    ++sequence_;
    stopReconnect_ = true;
    if (const auto running = attempt_.lock())
        running->complete(false);
    work_.cancelAll();
    co_return co_await work_.drained(limitMs);
}

QCoro::Task<> WebViewManager::releaseNetwork() {
    const std::optional<HeldNetwork> held = std::exchange(heldNetwork_, std::nullopt);
    NetworkProvider& net = NetworkProvider::provider();
    if (held) {
        net.setCurrentDeviceInfo(held->device);
        net.setNetworkId(held->networkId);
    } else {
        // Never a network already given back.
        net.setNetworkId(std::nullopt);
    }
    co_await net.disconnectNetwork();
    net.setNetworkId(std::nullopt);
}

QCoro::Task<> WebViewManager::gotoDesktopWebView() {
    const quint64 sequence = sequence_;
    UIToast::close();
    WebViewWindow::closeAll();
    co_await pause(work_.ticket(), options_.timings.windowOpenDelayMs);
    if (sequence_ != sequence)
        co_return;

    const QString folder = Paths::consoleWebViewDataDir();
    const bool available = co_await options_.availabilityCheck();
    if (sequence_ != sequence)
        co_return;
    if (!available) {
        UIToast::showWarningMsg(S::current().error_crateWebview());
        co_return;
    }

    bool failed = false;
    try {
        auto* window = new WebViewWindow({QStringLiteral("Tessaro"), QSize(1280, 720), folder},
                                         this); // deletes itself on close
        webview_ = window;
        window->show();
        _setupMessageHandlers();
    } catch (const std::exception& e) {
        printConsoleLine(QStringLiteral("WebView 创建失败: ") + QString::fromLocal8Bit(e.what()));
        failed = true;
    }
    if (failed)
        co_await cleanup(true);
}

// --- page bridge -------------------------------------------------------------

void WebViewManager::_setupMessageHandlers() {
    if (!webview_)
        return;
    QPointer<WebViewWindow> window = webview_;
    window->setApplicationNameForUserAgent(device_download::kUserAgent);
    connect(window, &WebViewWindow::webMessageReceived, this,
            [this, window](const QString& message) { handleJvascriptMessage(message, window); });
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
    connect(window, &WebViewWindow::closed, this, [this] { cleanup(true); });
}

void WebViewManager::_loadWatingHtml() {
    QTimer::singleShot(options_.timings.pageWriteDelayMs, this, [this] {
        if (webview_)
            webview_->showLocalPage(QStringLiteral("waiting"),
                                    cs::wireButtonAfter(options_.timings.pageButtonDelayMs));
    });
}

void WebViewManager::_loadErrorHtml() {
    QTimer::singleShot(options_.timings.pageWriteDelayMs, this, [this] {
        if (webview_)
            webview_->showLocalPage(QStringLiteral("error"),
                                    cs::wireButtonAfter(options_.timings.pageButtonDelayMs));
    });
}

void WebViewManager::handleJvascriptMessage(const QString& message,
                                            QPointer<WebViewWindow> window) {
    // Chain one.
    if (message.contains(QStringLiteral("fullscreen"))) {
        QString error;
        const std::optional<QJsonObject> json = page_message::decode(message, &error);
        if (!json)
            printConsoleLine(QStringLiteral("解析全屏消息错误: ") + error);
        else if (window)
            window->bringToForeground(json->value(QStringLiteral("payload")).toBool(false));
    } else if (message.contains(QStringLiteral("login_success"))) {
        if (window) {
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
        _openNewTerminalWebView();
    } else if (message.contains(QStringLiteral("upload_file"))) {
        // Uploads are the device page's own business.
    } else if (message.contains(QStringLiteral("download_file"))) {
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
        cleanup(true);
    } else if (message.contains(QStringLiteral("load_waiting_page"))) {
        _loadWatingHtml();
    } else if (message.contains(QStringLiteral("page_load_finish"))) {
        LogData::addLog(QStringLiteral("-------- page_load_finish---P2P---") +
                            boolText(lastP2pStatus_) + QStringLiteral("-"),
                        LogType::remote);
        QTimer::singleShot(options_.timings.p2pStatusDelayMs, this,
                           [this] { setP2PStatus(lastP2pStatus_); });
        WireGuardProxy::instance().startP2P();
    } else if (message.contains(QStringLiteral("cancel_download"))) {
        if (downloadClient_)
            downloadClient_->close();
        printConsoleLine(QStringLiteral("已取消文件下载"));
    }
}

// --- downloads -----------------------------------------------------------------

QCoro::Task<> WebViewManager::_downloadFile(QString message, QPointer<WebViewWindow> window) {
    const QPointer<WebViewManager> self(this);
    device_download::Context context;
    context.channelIp = channelIp_.value_or(QString());
    context.console = [self]() -> QPointer<WebViewWindow> {
        return self ? self->webview_ : nullptr;
    };
    context.chooseTarget = [chooser = options_.saveTargetChooser, window](QString suggested) {
        return chooser(window, std::move(suggested));
    };
    // The later download is the one "cancel_download" reaches.
    context.started = [self](DownloadClient* client) {
        if (self)
            self->downloadClient_ = client;
    };
    context.ended = [self](DownloadClient* client) {
        if (self && self->downloadClient_ == client)
            self->downloadClient_ = nullptr;
    };
    context.timings = options_.timings.download;
    context.owner = this;
    co_await device_download::run(std::move(message), std::move(context));
}

// --- terminal ------------------------------------------------------------------

void WebViewManager::_openNewTerminalWebView() {
    const QString folder = Paths::terminalWebViewDataDir();
    [](Options::AvailabilityCheck check) -> QCoro::Task<> {
        if (!co_await check())
            UIToast::showWarningMsg(S::current().error_crateWebview());
    }(options_.availabilityCheck);
    try {
        auto* terminal =
            new WebViewWindow({S::current().device_kvmTernminal(), QSize(800, 600), folder},
                              this); // deletes itself on close
        terminal->setApplicationNameForUserAgent(kTerminalUserAgentName);
        QPointer<WebViewWindow> guard(terminal);
        connect(terminal, &WebViewWindow::webMessageReceived, this,
                [this, guard](const QString& message) { handleJvascriptMessage(message, guard); });
        connect(terminal, &WebViewWindow::failed, this, [](const QString& reason) {
            printConsoleLine(QStringLiteral("WebView 创建失败: ") + reason);
            UIToast::showWarningMsg(S::current().error_crateWebview());
        });
        terminal->show();
        terminal->launch(terminalUrl(channelIp_.value_or(QString()), StorageTool::deviceToken()));
    } catch (const std::exception& e) {
        printConsoleLine(QStringLiteral("WebView 创建失败: ") + QString::fromLocal8Bit(e.what()));
    }
}
