/*
 * Runs one console connection: it waits out a previous teardown, opens the webview window,
 * animates loading progress, asks the cloud for a network, brings the WireGuard tunnel up, and
 * finally loads the console page. Each run claims a new value of session_.sequence, and every
 * await is followed by a check against it. Anything that changes that value makes older coroutines
 * return quietly. Work tickets from session_.work keep the manager's shutdown waiting on these
 * coroutines and cut their pauses short. tryConnect reports each attempt through a shared one-shot
 * AttemptResult, completed by the connectivity event, a timeout or an error.
 */
#include "remote/ConnectSequence.h"

#include "core/Paths.h"
#include "core/event/EventTool.h"
#include "core/log/LogData.h"
#include "core/process/Console.h"
#include "core/storage/StorageTool.h"
#include "core/util/SignalWait.h"
#include "l10n/S.h"
#include "remote/ConsolePageBridge.h"
#include "remote/ConsolePageScripts.h"
#include "remote/ConsoleTeardown.h"
#include "remote/ConsoleUrls.h"
#include "state/NetworkProvider.h"
#include "tunnel/WireGuardProxy.h"
#include "tunnel/WireGuardUtil.h"
#include "uikit/overlay/UIToast.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <chrono>
#include <memory>

namespace cs = console_scripts;

namespace {

// Cut short when the manager's work is ended; the callers then find their
// sequence over.
QCoro::Task<> pause(WorkTicket ticket, int ms) {
    // A negative delay is clamped to zero.
    co_await ticket.sleep(std::chrono::milliseconds(std::max(0, ms)));
}

} // namespace

// Only references are kept; the session, teardown, bridge and options must outlive this object.
ConnectSequence::ConnectSequence(ConsoleSession& session, ConsoleTeardown& teardown,
                                 ConsolePageBridge& bridge, const WebViewManagerOptions& options)
    : session_(session), teardown_(teardown), bridge_(bridge), options_(options) {}

// Replacing each subscription with an empty one releases the three observers this class installs.
void ConnectSequence::dropSubscriptions() {
    vpnConnectivitySubscription_ = EventSubscription();
    p2pStatusSubscription_ = EventSubscription();
    networkConfigSubscription_ = EventSubscription();
}

QCoro::Task<> ConnectSequence::connectWireGuardAndRemoteControl(DeviceInfoM device) {
    // Counted as running until its frame ends: the end of the manager's work
    // then waits for it, not only for the pause it may be in.  A wait it has
    // been woken from resumes in a later turn of the loop, which must still
    // find the manager.
    const WorkTicket running = session_.work.ticket();
    NetworkProvider& net = NetworkProvider::provider();
    // A teardown still running belongs to the old connection: its tunnel stop
    // and its network release come before anything of this one.
    const quint64 accountEnds = teardown_.accountEnds();
    // This is a loop because another cleanup may be running when cleanupFinished arrives.
    while (teardown_.isCleaningUp())
        co_await signal_wait::next(&teardown_, &ConsoleTeardown::cleanupFinished);
    if (session_.webview)
        co_await teardown_.cleanup(true);
    // Signed out or quitting meanwhile: no console opens behind it.
    if (teardown_.accountEnds() != accountEnds)
        co_return;
    teardown_.forgetNetworkOfNoConsole();
    // Incrementing claims this run; `current` turns false as soon as anything changes the number
    // again.
    const quint64 sequence = ++session_.sequence;
    auto current = [this, sequence] { return session_.sequence == sequence; };

    // Cleared so that a stop from an earlier run does not suppress this run's retries.
    session_.stopReconnect = false;
    net.setHaveChangeNetworkPost(false);
    // A tunnel still up from before is stopped before any new network is requested.
    if (net.stage() == NetworkProvider::kConnectedStage)
        co_await WireGuardUtil::instance().disconnect(false);
    if (!current())
        co_return;

    // Not awaited: the coroutine starts at once and opens the window while the progress steps
    // below run.
    gotoDesktopWebView();

    // Progress shows 0 after progressFirstMs, 3 after progressSecondMs, then 9 and 15 after each
    // progressStepMs, with one further step pause before the request.
    const int steps[] = {options_.timings.progressFirstMs, options_.timings.progressSecondMs,
                         options_.timings.progressStepMs, options_.timings.progressStepMs};
    const int values[] = {0, 3, 9, 15};
    for (int i = 0; i < 4; ++i) {
        co_await pause(session_.work.ticket(), steps[i]);
        if (!current())
            co_return;
        bridge_.updateLoadingStatus(kLoadingStatus, values[i]);
    }
    co_await pause(session_.work.ticket(), options_.timings.progressStepMs);
    if (!current())
        co_return;

    // Only a true event with a non-empty configuration text counts; bounded(31) yields 0 to 30, so
    // progress jumps to a value between 50 and 80.
    networkConfigSubscription_ = EventTool::addObserveNetworkConfigChange([this](const Event& e) {
        NetworkProvider& holder = NetworkProvider::provider();
        if (e.value<bool>() != true || !holder.netConfigM() || !holder.netConfigM()->netConfig ||
            holder.netConfigM()->netConfig->wireGuardConfig().isEmpty())
            return;
        holder.setHaveChangeNetworkPost(true);
        bridge_.updateLoadingStatus(kLoadingStatus,
                                    50 + int(QRandomGenerator::global()->bounded(31)));
    });

    // The retry window is measured from the first attempt, so that attempt's duration counts
    // against it.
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
    // Retries use the reconnect path until stopReconnect is set or retryWindowMs has passed since
    // the first attempt.
    while (!session_.stopReconnect &&
           sinceFirstAttempt.elapsed() < options_.timings.retryWindowMs) {
        ok = co_await tryConnect(device, true);
        if (!current())
            co_return;
        if (ok && net.netConfigM()) {
            co_await _setupSuccessfulConnection(device, *net.netConfigM());
            succeeded = true;
            break;
        }
        co_await pause(session_.work.ticket(), options_.timings.retryPauseMs);
        if (!current())
            co_return;
    }
    // This is also reached when stopReconnect was already set and no retry ran.
    if (!succeeded)
        bridge_._loadErrorHtml();
}

QCoro::Task<bool> ConnectSequence::tryConnect(DeviceInfoM device, bool isReconnect) {
    NetworkProvider& net = NetworkProvider::provider();
    const quint64 sequence = session_.sequence;
    auto result = std::make_shared<AttemptResult>();
    // The session keeps the current attempt; later completions of an already completed result are
    // ignored.
    session_.attempt = result;
    result->timer.setSingleShot(true);
    // The result object is the connection's context, so the timeout handler goes away with it.
    QObject::connect(&result->timer, &QTimer::timeout, result.get(),
                     [r = result.get()] { r->complete(false); });

    try {
        const QString deviceId = device.id.value_or(QString());
        {
            // A teardown waits for this request, so the network it hands out
            // is released too.
            teardown_.networkRequestStarted();
            // The guard reports the end of the request even when connectNetwork or
            // reconnectNetwork throws.
            const auto settled = qScopeGuard([this] { teardown_.networkRequestEnded(); });
            if (!isReconnect) {
                co_await net.connectNetwork(deviceId);
            } else {
                if (net.stage() == NetworkProvider::kConnectedStage)
                    co_await WireGuardUtil::instance().disconnect(false);
                co_await net.reconnectNetwork(deviceId);
            }
            // Whatever the cloud handed out is released by the teardown.
            if (net.netConfigM())
                teardown_.holdNetwork(device, net.netConfigM()->networkId);
        }
        // A teardown or a new Remote Control while the cloud answered: this
        // attempt must not bring a tunnel up behind it.
        if (session_.sequence != sequence) {
            result->complete(false);
        } else if (net.netConfigM() && net.netConfigM()->netConfig &&
                   !net.netConfigM()->netConfig->wireGuardConfig().isEmpty()) {
            // A copy, because the provider's reply may change while startVpn is awaited.
            const NetConfigM config = *net.netConfigM();
            net.setCurrentDeviceInfo(device);
            net.setNetworkId(config.networkId);
            // A weak pointer, so the subscription does not keep an abandoned attempt alive; events
            // after it is gone do nothing.
            std::weak_ptr<AttemptResult> weak = result;
            vpnConnectivitySubscription_ =
                EventTool::addObserveVpnConnectivityStatusChange([weak](const Event& e) {
                    const std::optional<bool> data = e.value<bool>();
                    LogData::addLog(QStringLiteral("Communication successful-------") +
                                        (data ? cs::boolean(*data) : QStringLiteral("null")) +
                                        QStringLiteral("-"),
                                    LogType::other);
                    // A false or missing status does not fail the attempt; only the timeout does.
                    if (data == true)
                        if (const auto r = weak.lock())
                            r->complete(true);
                });
            co_await WireGuardProxy::instance().startVpn(
                config.netConfig, WireGuardUtil::getConnectionByMac(device.mac, config.kvmList));
            // The timer starts only after startVpn returns, so attemptTimeoutMs counts from tunnel
            // start. If the connectivity event already arrived, done is set and no timer runs.
            if (session_.sequence != sequence)
                result->complete(false); // torn down while the tunnel started
            else if (!result->done)
                result->timer.start(options_.timings.attemptTimeoutMs);
        } else {
            result->complete(false);
        }
    } catch (const std::exception& e) {
        // Both handlers complete the result, so the wait below never hangs after a throw.
        LogData::addLog(QStringLiteral("[WebViewManager]---> attempt failed: ") +
                            QString::fromLocal8Bit(e.what()),
                        LogType::other);
        result->complete(false);
    } catch (...) {
        LogData::addLog(QStringLiteral("[WebViewManager]---> attempt failed"), LogType::other);
        result->complete(false);
    }

    // Exactly one of event, timeout or error decides the result, because complete ignores every
    // later call.
    if (!result->done)
        co_await qCoro(result.get(), &AttemptResult::completed);
    co_return result->result;
}

QCoro::Task<> ConnectSequence::_setupSuccessfulConnection(DeviceInfoM device, NetConfigM config) {
    // Empty when the kvmList has no entry or no channelIp for this MAC; the console URL is built
    // from it as is.
    const QString ip = config.getDeviceChannelIp(device.mac);
    bridge_.setChannelIp(ip);
    const QString url = console_urls::console(ip, StorageTool::deviceToken());

    // Each P2P status change is remembered in the session and passed on to the page.
    p2pStatusSubscription_ = EventTool::addObserveP2pStatusChanged([this](const Event& e) {
        const bool status = e.value<bool>().value_or(false);
        LogData::addLog(QStringLiteral("-------- receiveP2PStatusChangedNoti -------") +
                            cs::boolean(status) + QStringLiteral("--"),
                        LogType::other);
        session_.lastP2pStatus = status;
        bridge_.setP2PStatus(status);
    });

    // Not awaited: the reload holds its own work ticket and sequence check.
    _reloadWebview(url);
    co_return;
}

// Progress shows 99, then 100, then the final URL loads, with a configured pause before each step;
// a sequence change in any pause stops it.
QCoro::Task<> ConnectSequence::_reloadWebview(QString url) {
    const WorkTicket running = session_.work.ticket();
    const quint64 sequence = session_.sequence;
    co_await pause(session_.work.ticket(), options_.timings.reloadFirstMs);
    if (session_.sequence != sequence)
        co_return;
    bridge_.updateLoadingStatus(kLoadingStatus, 99);
    co_await pause(session_.work.ticket(), options_.timings.reloadSecondMs);
    if (session_.sequence != sequence)
        co_return;
    bridge_.updateLoadingStatus(kLoadingStatus, 100);
    co_await pause(session_.work.ticket(), options_.timings.reloadThirdMs);
    if (session_.sequence != sequence)
        co_return;
    bridge_.navigateToFinalUrl(url);
}

QCoro::Task<> ConnectSequence::gotoDesktopWebView() {
    const WorkTicket running = session_.work.ticket();
    const quint64 sequence = session_.sequence;
    // Open toasts and windows are closed before the new window opens.
    UIToast::close();
    WebViewWindow::closeAll();
    co_await pause(session_.work.ticket(), options_.timings.windowOpenDelayMs);
    if (session_.sequence != sequence)
        co_return;

    const QString folder = Paths::consoleWebViewDataDir();
    // The check comes after the pause; a sequence change during either await abandons the window.
    const bool available = co_await options_.availabilityCheck();
    if (session_.sequence != sequence)
        co_return;
    if (!available) {
        UIToast::showWarningMsg(S::current().error_crateWebview());
        co_return;
    }

    bool failed = false;
    try {
        // The window is parented to this object.
        auto* window = new WebViewWindow({QStringLiteral("Tessaro"), QSize(1280, 720), folder},
                                         this); // deletes itself on close
        session_.webview = window;
        window->show();
        bridge_._setupMessageHandlers();
    } catch (const std::exception& e) {
        printConsoleLine(QStringLiteral("WebView 创建失败: ") + QString::fromLocal8Bit(e.what()));
        failed = true;
    }
    // co_await is not allowed inside a catch handler, so the failure is carried out in a flag and
    // the cleanup runs here.
    if (failed)
        co_await teardown_.cleanup(true);
}
