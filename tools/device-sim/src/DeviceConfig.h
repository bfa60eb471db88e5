#pragma once

#include <QString>
#include <optional>

namespace devicesim {

// How the control channel's answers go on the wire.
enum class Framing {
    whole, // one answer per write
    mixed, // some answers split over two segments, some sent together with a PONG
};

// What the lab (or a person) hands the device: its identity, the relay the
// cloud gave it, and where it sits on the local network.
struct DeviceConfig {
    QString interfaceName;  // its WireGuard interface
    QString privateKeyFile; // its WireGuard private key (Base64, one line)
    QString publicKey;      // derived from it at start
    QString channelIp;      // its address inside the tunnel
    int prefixLength = 16;  // of the tunnel network
    int listenPort = 51853; // its WireGuard port
    QString relayPublicKey;
    QString relayEndpoint;   // address:port
    QString relayAllowedIps; // the tunnel network, reached through the relay
    QString lanAddress;      // its address on the local network ("serverWanIP")
    QString publicAddress;   // its address as the Internet sees it ("serverPublicIP")
    int publicPort = 0;      // its WireGuard port as the Internet sees it; 0: listenPort
    // Or both learned from the relay's address probe at this address, as
    // its relay session shows them there.
    QString addressProbe;
    QString certFile, keyFile; // the console's TLS certificate and key (PEM)
    QString deviceToken;       // the console's sign-in cookie value
    QString name;              // shown on the console and announced by mDNS
    QString mac;               // aa:bb:cc:dd:ee:ff
    QString deviceId;          // mDNS "devid"
    QString model = QStringLiteral("TQ4");
    QString version = QStringLiteral("1.0.0");
    Framing framing = Framing::mixed;
    int directIdleMs = 10000;  // no traffic from the direct peer this long: it is dropped
    int pingAnswerDelayMs = 0; // a slow device: the ping is answered this much later

    static std::optional<DeviceConfig> load(const QString& path, QString* error);
};

} // namespace devicesim
