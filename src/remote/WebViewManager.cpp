#include "WebViewManager.h"

#include "AttemptResult.h"
#include "ConsolePageScripts.h"
#include "NetworkProvider.h"
#include "Paths.h"
#include "S.h"
#include "WireGuardProxy.h"
#include "WireGuardUtil.h"
#include "app/UrlLaunchUtil.h"
#include "config/AppEnvConfig.h"
#include "event/EventTool.h"
#include "log/LogData.h"
#include "overlay/UIToast.h"
#include "process/Console.h"
#include "storage/StorageTool.h"
#include "util/SignalWait.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <cmath>
#include <malloc.h>
#include <memory>

namespace cs = console_scripts;

namespace {

// Cut short when the manager's work is ended; the callers then find their
// sequence over.
QCoro::Task<> pause(WorkTicket ticket, int ms) {
    co_await ticket.sleep(std::chrono::milliseconds(std::max(0, ms)));
}

bool chinese() {
    return AppEnvConfig::currentLanguage() == QStringLiteral("zh");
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

// A page message as a JSON object, or why it is not one.
std::optional<QJsonObject> decodeObject(const QString& message, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

QCoro::Task<std::optional<QString>> chooseWithDialog(QString suggestedName) {
    auto* dialog = new QFileDialog(nullptr, QString(), suggestedName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(suggestedName);
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    if (result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().first();
}

} // namespace

DownloadClient::DownloadClient(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

void DownloadClient::setReply(QNetworkReply* reply) {
    reply_ = reply;
}

void DownloadClient::close() {
    if (reply_ && reply_->isRunning())
        reply_->abort();
}

WebViewManager::WebViewManager() = default;

WebViewManager& WebViewManager::instance() {
    static WebViewManager* _singleton = new WebViewManager();
    return *_singleton;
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
    if (webview)
        co_await cleanup(true);
    // Signed out or quitting meanwhile: no console opens behind it.
    if (accountEnds_ != accountEnds)
        co_return;
    // What a connection without a window was handed is not this console's.
    if (!cleaningUp_ && !webview && networkRequests_ == 0)
        heldNetwork_.reset();
    const quint64 sequence = ++sequence_;
    auto current = [this, sequence] { return sequence_ == sequence; };

    stopReconnect = false;
    net.setHaveChangeNetworkPost(false);
    if (net.stage() == NetworkProvider::kConnectedStage)
        co_await WireGuardUtil::instance().disconnect(false);
    if (!current())
        co_return;

    gotoDesktopWebView();

    const int steps[] = {timings.progressFirstMs, timings.progressSecondMs, timings.progressStepMs,
                         timings.progressStepMs};
    const int values[] = {0, 3, 9, 15};
    for (int i = 0; i < 4; ++i) {
        co_await pause(work_.ticket(), steps[i]);
        if (!current())
            co_return;
        updateLoadingStatus(kLoadingStatus, values[i]);
    }
    co_await pause(work_.ticket(), timings.progressStepMs);
    if (!current())
        co_return;

    networkConfigSubscription = EventTool::addObserveNetworkConfigChange([this](const Event& e) {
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
    while (!stopReconnect && sinceFirstAttempt.elapsed() < timings.retryWindowMs) {
        ok = co_await tryConnect(device, true);
        if (!current())
            co_return;
        if (ok && net.netConfigM()) {
            co_await _setupSuccessfulConnection(device, *net.netConfigM());
            succeeded = true;
            break;
        }
        co_await pause(work_.ticket(), timings.retryPauseMs);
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
            vpnConnectivitySubscription =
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
                result->timer.start(timings.attemptTimeoutMs);
        } else {
            result->complete(false);
        }
    } catch (...) {
        result->complete(false);
    }

    if (!result->done)
        co_await qCoro(result.get(), &AttemptResult::completed);
    co_return result->result;
}

QCoro::Task<> WebViewManager::_setupSuccessfulConnection(DeviceInfoM device, NetConfigM config) {
    const QString ip = config.getDeviceChannelIp(device.mac);
    channelIp = ip;
    const QString url = consoleUrl(ip, StorageTool::deviceToken());

    p2pStatusSubscription = EventTool::addObserveP2pStatusChanged([this](const Event& e) {
        const bool status = e.value<bool>().value_or(false);
        LogData::addLog(QStringLiteral("-------- receiveP2PStatusChangedNoti -------") +
                            boolText(status) + QStringLiteral("--"),
                        LogType::other);
        lastP2pStatus = status;
        setP2PStatus(status);
    });

    _reloadWebview(url);
    co_return;
}

QCoro::Task<> WebViewManager::_reloadWebview(QString url) {
    const quint64 sequence = sequence_;
    co_await pause(work_.ticket(), timings.reloadFirstMs);
    if (sequence_ != sequence)
        co_return;
    updateLoadingStatus(kLoadingStatus, 99);
    co_await pause(work_.ticket(), timings.reloadSecondMs);
    if (sequence_ != sequence)
        co_return;
    updateLoadingStatus(kLoadingStatus, 100);
    co_await pause(work_.ticket(), timings.reloadThirdMs);
    if (sequence_ != sequence)
        co_return;
    navigateToFinalUrl(url);
}

void WebViewManager::navigateToFinalUrl(const QString& url) {
    if (!webview)
        return;
    QPointer<WebViewWindow> window = webview;
    window->evaluateJavaScript(cs::blankPage(), [](const std::optional<QString>& error) {
        if (error)
            printConsoleLine(QStringLiteral("Navigation exception: ") + *error);
    });
    QTimer::singleShot(timings.navigateDelayMs, this, [this, window, url] {
        // Only into the window it was meant for, and only while it is the console.
        if (window && webview == window)
            window->launch(url);
    });
}

void WebViewManager::updateLoadingStatus(const QString& status, int value) {
    Q_UNUSED(status);
    if (!webview || value >= 100)
        return;
    webview->evaluateJavaScript(cs::setProgress(value));
}

void WebViewManager::setP2PStatus(bool status) {
    LogData::addLog(QStringLiteral("-------- setP2PStatusToJavaScript -------") + boolText(status) +
                        QStringLiteral("--"),
                    LogType::other);
    if (!webview)
        return;
    webview->evaluateJavaScript(cs::setP2pStatus(status), [](const std::optional<QString>& error) {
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
    if (!webview)
        co_return;
    cleaningUp_ = true;
    ++sequence_;
    // An attempt waiting for its handshake ends now, not after its time.
    if (const auto running = attempt_.lock())
        running->complete(false);
    try {
        webview->closeQuietly();
        stopReconnecting();
        WebViewWindow::closeAll();
        webview = nullptr;
        if (withBye)
            co_await WireGuardProxy::instance().disconnect2();
        else
            co_await WireGuardProxy::instance().disconnect();
        lastP2pStatus = false;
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
    stopReconnect = true;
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
    co_await pause(work_.ticket(), timings.windowOpenDelayMs);
    if (sequence_ != sequence)
        co_return;

    const QString folder = Paths::consoleWebViewDataDir();
    bool available = true;
    if (availabilityCheck)
        available = co_await availabilityCheck();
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
        webview = window;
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
    if (!webview)
        return;
    QPointer<WebViewWindow> window = webview;
    window->setApplicationNameForUserAgent(kConsoleUserAgentName);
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
    QTimer::singleShot(timings.pageWriteDelayMs, this, [this] {
        if (webview)
            webview->showLocalPage(QStringLiteral("waiting"),
                                   cs::wireButtonAfter(timings.pageButtonDelayMs));
    });
}

void WebViewManager::_loadErrorHtml() {
    QTimer::singleShot(timings.pageWriteDelayMs, this, [this] {
        if (webview)
            webview->showLocalPage(QStringLiteral("error"),
                                   cs::wireButtonAfter(timings.pageButtonDelayMs));
    });
}

void WebViewManager::handleJvascriptMessage(const QString& message,
                                            QPointer<WebViewWindow> window) {
    // Chain one.
    if (message.contains(QStringLiteral("fullscreen"))) {
        QString error;
        const std::optional<QJsonObject> json = decodeObject(message, &error);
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
        _downloadFile(message);
    }

    // Chain two.
    if (message.contains(QStringLiteral("open_window_url"))) {
        QString error;
        const std::optional<QJsonObject> json = decodeObject(message, &error);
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
                            boolText(lastP2pStatus) + QStringLiteral("-"),
                        LogType::remote);
        QTimer::singleShot(timings.p2pStatusDelayMs, this, [this] { setP2PStatus(lastP2pStatus); });
        WireGuardProxy::instance().startP2P();
    } else if (message.contains(QStringLiteral("cancel_download"))) {
        if (downloadClient)
            downloadClient->close();
        printConsoleLine(QStringLiteral("已取消文件下载"));
    }
}

// --- downloads -----------------------------------------------------------------

QCoro::Task<> WebViewManager::_downloadFile(QString message) {
    QString parseError;
    const std::optional<QJsonObject> json = decodeObject(message, &parseError);
    if (!json) {
        printConsoleLine(QStringLiteral("解析下载消息错误: ") + parseError);
        co_return;
    }
    QString url;
    std::optional<QString> fileName;
    const QJsonValue payload = json->value(QStringLiteral("payload"));
    if (payload.isObject()) {
        const QJsonObject p = payload.toObject();
        const QString path = p.value(QStringLiteral("url")).toString();
        fileName = p.contains(QStringLiteral("fileName"))
                       ? p.value(QStringLiteral("fileName")).toString()
                       : kDefaultDownloadName;
        if (!path.isEmpty())
            url = QStringLiteral("https://") + channelIp.value_or(QString()) + path;
    }
    const bool zh = chinese();
    if (!fileName) {
        const QString image = QUrlQuery(QUrl(url).query()).queryItemValue(QStringLiteral("image"));
        if (!image.isEmpty())
            fileName = image;
    }

    QString target;
    if (saveTargetChooser) {
        const std::optional<QString> chosen =
            co_await saveTargetChooser(fileName.value_or(QString()));
        if (!chosen)
            co_return;
        target = *chosen;
    } else {
        const std::optional<QString> chosen =
            co_await chooseWithDialog(fileName.value_or(QString()));
        if (!chosen)
            co_return;
        target = *chosen;
    }
    if (webview)
        webview->evaluateJavaScript(cs::downloadOverlay(zh));

    // Written beside the target and put in its place only once complete: a
    // failed download leaves the file that was there as it was.
    QSaveFile file(target);
    QString failure;
    QPointer<DownloadClient> client;
    QPointer<QNetworkReply> reply;
    QTimer tick;

    // The device's cookie goes only to the device: the path must stay on its
    // address, and no redirect may take it elsewhere.
    const QUrl requestUrl(url);
    const QUrl deviceBase(QStringLiteral("https://") + channelIp.value_or(QString()) +
                          QStringLiteral("/"));
    if (url.isEmpty() || !requestUrl.isValid() || requestUrl.scheme() != QStringLiteral("https") ||
        requestUrl.host().isEmpty() || requestUrl.host() != deviceBase.host() ||
        requestUrl.port() != deviceBase.port() || !requestUrl.userInfo().isEmpty()) {
        failure = QStringLiteral("not a download address of the device");
    }
    if (failure.isEmpty() && !file.open(QIODevice::WriteOnly))
        failure = file.errorString();

    if (failure.isEmpty()) {
        client = new DownloadClient(this);
        downloadClient = client;
        QNetworkRequest request(requestUrl);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
        QString token = StorageTool::deviceToken().value_or(QStringLiteral("null"));
        token.remove(QChar(0));
        request.setRawHeader("Cookie", "auth_token=" + token.toUtf8());
        request.setRawHeader("User-Agent", kConsoleUserAgentName.toUtf8());
        request.setRawHeader("Accept", "*/*");
        request.setRawHeader("Connection", "keep-alive");
        reply = client->manager()->get(request);
        client->setReply(reply);

        qint64 total = -1;
        qint64 received = 0;
        qint64 lastReceived = 0;
        QElapsedTimer lastTime;
        lastTime.start();
        bool headersSeen = false;

        auto onHeaders = [&, this] {
            if (headersSeen || !reply)
                return;
            headersSeen = true;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200) {
                failure = QStringLiteral("HTTP ") + QString::number(status);
                reply->abort();
                return;
            }
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            total = length.isValid() ? length.toLongLong() : -1;
            received = 0;
            lastReceived = 0;
            lastTime.restart();
            if (total < kLargeDownloadBytes && webview)
                webview->evaluateJavaScript(
                    QStringLiteral("window.updateDownloadProgress(100, \"0.00\")"));
        };
        auto onData = [&] {
            if (!reply)
                return;
            if (!headersSeen)
                onHeaders();
            if (!failure.isEmpty())
                return;
            const QByteArray chunk = reply->readAll();
            if (file.write(chunk) != chunk.size()) {
                failure = file.errorString();
                reply->abort();
                return;
            }
            received += chunk.size();
        };
        auto onTick = [&, this] {
            const qint64 elapsed = lastTime.elapsed() / std::max(1, timings.downloadTickMs);
            if (elapsed <= 0)
                return;
            if (total >= kLargeDownloadBytes) {
                const int percent = int(std::floor(double(received) / double(total) * 100.0));
                const double seconds = double(elapsed) * timings.downloadTickMs / 1000.0;
                const QString speed =
                    QString::number(double(received - lastReceived) / seconds / 1048576.0, 'f', 2);
                printConsoleLine(QStringLiteral("下载进度: ") + QString::number(percent) +
                                 QStringLiteral("%, 速度: ") + speed + QStringLiteral("MB/s"));
                if (webview)
                    webview->evaluateJavaScript(cs::updateDownloadProgress(percent, speed));
            }
            lastReceived = received;
            lastTime.restart();
        };
        // The lambdas hold references into this frame; they are cut before it ends.
        const QMetaObject::Connection c1 =
            connect(reply, &QNetworkReply::metaDataChanged, this, onHeaders);
        const QMetaObject::Connection c2 = connect(reply, &QNetworkReply::readyRead, this, onData);
        const QMetaObject::Connection c3 = connect(&tick, &QTimer::timeout, this, onTick);
        tick.start(std::max(1, timings.downloadTickMs));

        if (!reply->isFinished())
            co_await qCoro(reply.data(), &QNetworkReply::finished);
        if (reply) {
            onData();
            if (failure.isEmpty() && reply->error() != QNetworkReply::NoError)
                failure = reply->errorString();
            if (failure.isEmpty() && !headersSeen)
                failure = QStringLiteral("no reply");
        } else if (failure.isEmpty()) {
            failure = QStringLiteral("the download was dropped");
        }
        disconnect(c1);
        disconnect(c2);
        disconnect(c3);
        if (failure.isEmpty() && !file.commit())
            failure = file.errorString();
    }

    if (failure.isEmpty()) {
        if (webview)
            webview->evaluateJavaScript(cs::downloadCompleted(zh, timings.overlayDoneMs));
    } else {
        printConsoleLine(QStringLiteral("Download Error: ") + failure);
        if (webview)
            webview->evaluateJavaScript(cs::downloadFailed(failure, timings.overlayErrorMs));
    }

    tick.stop();
    if (reply) {
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    if (file.isOpen())
        file.cancelWriting(); // the partial copy goes
    if (client) {
        if (downloadClient == client)
            downloadClient = nullptr;
        client->deleteLater();
    }
}

// --- terminal ------------------------------------------------------------------

void WebViewManager::_openNewTerminalWebView() {
    const QString folder = Paths::terminalWebViewDataDir();
    if (availabilityCheck) {
        [](AvailabilityCheck check) -> QCoro::Task<> {
            if (!co_await check())
                UIToast::showWarningMsg(S::current().error_crateWebview());
        }(availabilityCheck);
    }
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
        terminal->launch(terminalUrl(channelIp.value_or(QString()), StorageTool::deviceToken()));
    } catch (const std::exception& e) {
        printConsoleLine(QStringLiteral("WebView 创建失败: ") + QString::fromLocal8Bit(e.what()));
    }
}
