#pragma once

#include "tunnel/p2p/P2PTcpChannel.h"

#include <QString>
#include <memory>

namespace p2p_tcp_service {

// The control channel for the record's target; with autoConnect it starts
// negotiating at once.  Nothing (and *error set) when it cannot be made.
std::unique_ptr<P2PTcpChannel> initP2PChannel(const NetConfig& config, const Connection& connection,
                                              P2PTcpChannel::UiSendPort uiSendPort,
                                              bool autoConnect, P2PChannelOptions options,
                                              QString* error);

} // namespace p2p_tcp_service
