#pragma once

#include "tools/device-sim/src/DeviceConfig.h"

#include <QProcess>
#include <QString>
#include <optional>

namespace devicesim {

// The device's own WireGuard interface (wireguard-go): its relay session
// and, while one is negotiated, a direct peer for the computer.
class WgInterface {
public:
    explicit WgInterface(const DeviceConfig& config) : config_(config) {}
    ~WgInterface();

    bool start(QString* error);
    void stop();

    // The computer as a direct peer: handshakes only, no traffic routed yet.
    bool addDirectPeer(const QString& publicKey, const QString& endpoint);
    // Traffic for the computer's tunnel address goes straight to it.
    bool routeDirect(const QString& publicKey, const QString& clientAddress);
    bool removeDirectPeer(const QString& publicKey);
    // Seconds since the epoch of the last handshake with the peer (0: none).
    qint64 latestHandshake(const QString& publicKey) const;
    // Bytes received from the peer.
    std::optional<qint64> receivedBytes(const QString& publicKey) const;

private:
    bool wg(const QStringList& args, QString* error = nullptr, const QByteArray& input = {}) const;
    std::optional<QString> showValue(const char* what, const QString& publicKey) const;

    DeviceConfig config_;
    QProcess daemon_;
};

} // namespace devicesim
