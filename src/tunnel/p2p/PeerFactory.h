#pragma once

#include "models/NetConfig.h"

#include <QString>
#include <optional>

namespace peer_factory {

// The direct peer to the device: short keepalive, marked direct, and no
// AllowedIPs until the path has been confirmed.
Peers createPeer(const std::optional<QString>& publicKey, const QString& endpoint);

} // namespace peer_factory
