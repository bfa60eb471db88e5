#pragma once

#include <QString>
#include <optional>

// A peer event read from wireguard-go's verbose log, e.g.
// "DEBUG: (wg0) 2024/01/02 03:04:05 peer(AbCd…WxYz) - Sending handshake initiation".
// wireguard-go names a peer by the first four and the 40th to 43rd character
// of its Base64 public key.
struct WireGuardGoEvent {
    enum class Kind {
        SendingInitiation,
        ReceivedResponse,
        ReceivedInitiation,
        Retrying,
        SendFailed,
    };
    Kind kind;
    QString keyHead;
    QString keyTail;
    int tryCount = 0;
    int afterSeconds = 0;

    static std::optional<WireGuardGoEvent> parse(const QString& line);
    bool matches(const QString& publicKey) const;
};

// "AbCd...WxYz": the short name the ring log uses for a peer.
QString shortPeerName(const QString& publicKey);
