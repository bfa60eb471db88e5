/*
 * Runs the channel on the worker. run() builds it from the worker's arguments and onPortMessage
 * hands each message to it. Messages that arrive before a channel exists, or after init failed,
 * are ignored. Exceptions from either become sendError calls.
 */
#include "tunnel/p2p/P2PChannelWorker.h"

#include "tunnel/WireGuardUtil.h"
#include "tunnel/p2p/P2PTcpService.h"

#include <exception>

P2PChannelWorker::~P2PChannelWorker() = default;

P2PTcpChannel::UiSendPort P2PChannelWorker::uiSendPort() {
    // The port captures this, so it emits through this worker's message signal.
    return [this](const QVariant& m) { emit message(m); };
}

void P2PChannelWorker::run() {
    // Nothing may escape the worker: what does goes to the main side.
    try {
        QString error;
        // A missing configuration is logged like an init failure.
        if (!args().netConfig) {
            error = QStringLiteral("no configuration");
        } else {
            channel_ =
                p2p_tcp_service::initP2PChannel(*args().netConfig, args().connection, uiSendPort(),
                                                args().autoConnect, args().channel, &error);
        }
        if (!channel_)
            P2PTcpChannel::printAction(uiSendPort(),
                                       QStringLiteral("initP2PChannel Error: ") + error);
    } catch (const std::exception& e) {
        sendError(QString::fromUtf8(e.what()), QStringLiteral("P2PChannelWorker::run"));
    }
}

void P2PChannelWorker::onPortMessage(const QVariantMap& message) {
    if (!channel_)
        return;
    try {
        channel_->onMessageReceived(message);
    } catch (const std::exception& e) {
        sendError(QString::fromUtf8(e.what()), QStringLiteral("P2PChannelWorker::onPortMessage"));
    }
}

// Only builds the worker; it runs when its owner starts it.
std::unique_ptr<P2PWorker>
WireGuardUtil::startTcpChannelConnectionInIsolate(const P2PWorkerArgs& args) {
    return std::make_unique<P2PChannelWorker>(args);
}
