/*
 * Builds the direct WireGuard peer to the device from a key and endpoint, with kDirectKeepalive,
 * isP2P set and no AllowedIPs.
 */
#include "tunnel/p2p/PeerFactory.h"

namespace peer_factory {

Peers createPeer(const std::optional<QString>& publicKey, const QString& endpoint) {
    Peers peer;
    peer.publicKey = publicKey;
    peer.endPoint = endpoint;
    peer.allowedIps = std::nullopt;
    peer.persistentKeepalive = Peers::kDirectKeepalive;
    peer.isP2P = true;
    return peer;
}

} // namespace peer_factory
