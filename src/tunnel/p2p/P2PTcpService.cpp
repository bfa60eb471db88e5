/*
 * Builds the peer-to-peer control channel for a connection record and can start its negotiation at
 * once.
 */
#include "tunnel/p2p/P2PTcpService.h"

namespace p2p_tcp_service {

std::unique_ptr<P2PTcpChannel> initP2PChannel(const NetConfig& config, const Connection& connection,
                                              P2PTcpChannel::UiSendPort uiSendPort,
                                              bool autoConnect, P2PChannelOptions options,
                                              QString* error) {
    // A record without a target is refused before any channel or ring-log lookup is attempted.
    if (!connection.target || connection.target->isEmpty()) {
        if (error)
            *error = QStringLiteral("the connection record has no target");
        return nullptr;
    }
    // A copy of the send port is kept because the original is moved into create(), yet printAction
    // still needs one afterwards.
    const P2PTcpChannel::UiSendPort port = uiSendPort;
    std::unique_ptr<P2PTcpChannel> channel =
        P2PTcpChannel::create(config, connection, std::move(uiSendPort), std::move(options), error);
    if (!channel)
        return nullptr;
    if (autoConnect) {
        P2PTcpChannel::printAction(port, QStringLiteral("--------initP2PChannel()---------"));
        channel->connect();
    }
    return channel;
}

} // namespace p2p_tcp_service
