#include "remote/ConsoleTeardown.h"

#include "core/log/LogData.h"
#include "core/util/SignalWait.h"
#include "state/NetworkProvider.h"
#include "tunnel/WireGuardProxy.h"

#include <malloc.h>
#include <utility>

ConsoleTeardown::ConsoleTeardown(ConsoleSession& session) : session_(session) {}

void ConsoleTeardown::networkRequestEnded() {
    --networkRequests_;
    emit networkRequestSettled();
}

void ConsoleTeardown::holdNetwork(const DeviceInfoM& device,
                                  const std::optional<QString>& networkId) {
    heldNetwork_ = HeldNetwork{device, networkId};
}

void ConsoleTeardown::forgetNetworkOfNoConsole() {
    if (!cleaningUp_ && !session_.webview && networkRequests_ == 0)
        heldNetwork_.reset();
}

QCoro::Task<> ConsoleTeardown::cleanup(bool withBye) {
    if (!withBye)
        ++accountEnds_;
    if (cleaningUp_) {
        // One teardown at a time; a second caller completes with the first.
        co_await signal_wait::next(this, &ConsoleTeardown::cleanupFinished);
        co_return;
    }
    if (!session_.webview)
        co_return;
    cleaningUp_ = true;
    ++session_.sequence;
    // An attempt waiting for its handshake ends now, not after its time.
    session_.endAttempt();
    try {
        session_.webview->closeQuietly();
        session_.stopReconnect = true;
        WebViewWindow::closeAll();
        session_.webview = nullptr;
        if (withBye)
            co_await WireGuardProxy::instance().disconnect2();
        else
            co_await WireGuardProxy::instance().disconnect();
        session_.lastP2pStatus = false;
        // An attempt still waiting for the cloud may yet be handed a network.
        while (networkRequests_ > 0)
            co_await signal_wait::next(this, &ConsoleTeardown::networkRequestSettled);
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

QCoro::Task<> ConsoleTeardown::releaseNetwork() {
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
