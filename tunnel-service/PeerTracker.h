#pragma once

#include "tunnel-service/WgConfig.h"
#include "tunnel/TunnelServiceProtocol.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What the service knows of each configured peer: its state as the program
// hears it in the "callback" messages, its endpoint and its last handshake.
class PeerTracker {
public:
    // Called whenever a peer's state (or try count) changes.
    using Changed = std::function<void(const QString& publicKey)>;

    explicit PeerTracker(Changed changed) : changed_(std::move(changed)) {}

    // New peers are "created" and then "starting"; a known peer takes a new
    // configured endpoint.
    void add(const WgConfig& config);
    // Peers no longer configured are "stopping" and forgotten.
    void dropNotIn(const WgConfig& config);
    void setState(const QString& publicKey, tunnelproto::PeerState state, int tryCount = 0);
    void clear() { peers_.clear(); }
    QStringList keys() const { return peers_.keys(); }
    bool hasState(const QString& publicKey) const;

    // `wg show NAME endpoints`: where WireGuard now sends to each peer.
    void readEndpoints(const QByteArray& output);
    // `wg show NAME latest-handshakes`: a newer one is "handshakeSuccess".
    void readHandshakes(const QByteArray& output);

    // The peer that wireguard-go's short name stands for, or empty.
    QString peerForEvent(const QString& head, const QString& tail) const;
    // The peer as ring-log lines name it: its short key and endpoint.
    QString label(const QString& publicKey) const;
    // The "callback" message's text for the peer.
    QString callbackText(const QString& publicKey) const;

private:
    struct Track {
        std::optional<tunnelproto::PeerState> state;
        int tryCount = 0;
        qint64 lastHandshake = 0;
        // As WireGuard reports it (resolved, roamed).
        QString endpoint;
        // As the configuration gives it: what ring-log lines name, since the
        // program knows its peers by that text.
        QString configuredEndpoint;
    };

    Changed changed_;
    QMap<QString, Track> peers_;
};
