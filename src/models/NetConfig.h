#pragma once

#include "models/OrderedJson.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The client's WireGuard interface.  privateKey is a secret: never log or
// show it, nor any JSON or configuration text that holds it.
class UdpInterface {
public:
    static inline const QString kListenPort = QStringLiteral("51852");

    std::optional<QString> privateKey;
    std::optional<QString> address;
    std::optional<QString> dns; // kept in JSON only; the text's DNS line comes from NetConfig
    QString listenPort = kListenPort;

    static std::optional<UdpInterface> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const { return toOrderedJson().object(); }
    QByteArray toJsonText() const { return toOrderedJson().text(); }

    bool operator==(const UdpInterface&) const = default;
};

// One WireGuard peer.  Peers from the cloud keep alive every 25 s; a direct
// peer added later has 3 s and isP2P set.
class Peers {
public:
    static constexpr int kRelayKeepalive = 25;
    static constexpr int kDirectKeepalive = 3;

    std::optional<QString> publicKey;
    std::optional<QString> allowedIps;
    std::optional<QString> endPoint;
    int persistentKeepalive = kRelayKeepalive;
    bool isP2P = false;

    static std::optional<Peers> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const { return toOrderedJson().object(); }
    QByteArray toJsonText() const { return toOrderedJson().text(); }

    bool operator==(const Peers&) const = default;
};

// One WireGuard configuration: the interface and the peers, the relay node
// first.  Read from the key "udpInterface", written under "updInterface".
class NetConfig {
public:
    std::optional<UdpInterface> updInterface;
    std::optional<QList<Peers>> peers;
    std::optional<QString> dns;

    static std::optional<NetConfig> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const { return toOrderedJson().object(); }
    QByteArray toJsonText() const { return toOrderedJson().text(); }

    // Usable: an interface with key and address, a peer list (empty passes)
    // whose peers all have a public key and an endpoint, and no line break or
    // other control character in any of its values, so text from the cloud or
    // a device can never add lines or keys to the configuration text.
    bool isAvailability() const;
    // The first direct peer of a usable configuration, else null.
    const Peers* getP2pPeer() const;
    Peers* getP2pPeer();
    // The WireGuard configuration text.  Render only usable configurations;
    // it holds the private key.
    QString wireGuardConfig() const;

    bool operator==(const NetConfig&) const = default;
};
