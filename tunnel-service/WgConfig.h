#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One peer of a WireGuard configuration, values checked and normalised.
struct WgPeer {
    QString publicKey;
    QStringList allowedIps; // network/prefix, host bits cleared
    QString endpoint;       // host:port or [v6]:port, may be empty
    std::optional<int> persistentKeepalive;

    bool operator==(const WgPeer&) const = default;
};

struct WgConfigParseResult;

// A WireGuard configuration text reduced to the keys the tunnel needs:
// [Interface] PrivateKey, ListenPort, Address, DNS and [Peer] PublicKey,
// AllowedIPs, Endpoint, PersistentKeepalive.  Any other key (PostUp, Table,
// SaveConfig, …) is refused, so a text can never make the service run a
// command or touch anything beyond its own interface.
class WgConfig {
public:
    static constexpr qsizetype kMaxTextSize = 64 * 1024;
    static constexpr int kMaxPeers = 64;
    // Each address is local to the whole computer while the tunnel runs:
    // one per family is what a console needs, a few more are room.
    static constexpr int kMaxAddresses = 4;

    QString privateKey;
    std::optional<int> listenPort;
    QStringList addresses; // address/prefix of the interface itself
    QStringList dns;
    QList<WgPeer> peers;

    static WgConfigParseResult parse(const QString& text);

    // The text for `wg setconf` / `wg syncconf`: only what wg itself reads.
    // It holds the private key: it goes to wg through a pipe, nowhere else.
    // A non-zero `fwmark` is kept: wg would set an absent one to none.
    QByteArray toSetconfText(quint32 fwmark = 0) const;

    const WgPeer* peer(const QString& publicKey) const;

    bool operator==(const WgConfig&) const = default;
};

// Errors name the line and the key, never a value.
struct WgConfigParseResult {
    std::optional<WgConfig> config;
    QString error;
};

// Shared by the parser and the route planner.
namespace wgvalue {
bool isKey(const QString& text);
// "a.b.c.d[/n]" or "v6[/n]"; the address as given and its prefix.
std::optional<std::pair<QString, int>> parseAddress(const QString& text);
// The same, with the host bits cleared: "10.1.2.0/24".
std::optional<QString> normaliseNetwork(const QString& text);
// host:port, [v6]:port; the host an IP literal or a DNS name.
bool isEndpoint(const QString& text);
// The IP literal of an endpoint, or "" for a DNS name.
QString endpointAddress(const QString& endpoint);
// The host of an endpoint (a name or an IP literal), "" when it is not one.
QString endpointHost(const QString& endpoint);
} // namespace wgvalue
