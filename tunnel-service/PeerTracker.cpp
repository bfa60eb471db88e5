/*
 * Keeps one record per configured peer, keyed by public key, and tells its owner through a
 * callback whenever a peer's state or try count changes. Configuration updates add and drop peers,
 * parsed `wg show` output refreshes endpoints and handshakes, and the remaining methods turn a
 * record into text: a short label for log lines or the callback message. State changes and wg
 * output for keys not in the map are ignored.
 */
#include "tunnel-service/PeerTracker.h"

#include "models/OrderedJson.h"
#include "tunnel-service/WireGuardGoLog.h"

#include <QJsonValue>
#include <QList>

using tunnelproto::PeerState;

void PeerTracker::add(const WgConfig& config) {
    for (const WgPeer& peer : config.peers) {
        // A known peer keeps its state; only a changed configured endpoint also resets the
        // reported one, so an endpoint learned from wg survives otherwise.
        if (auto it = peers_.find(peer.publicKey); it != peers_.end()) {
            if (it->configuredEndpoint != peer.endpoint) {
                it->configuredEndpoint = peer.endpoint;
                it->endpoint = peer.endpoint;
            }
            continue;
        }
        Track track;
        track.endpoint = peer.endpoint;
        track.configuredEndpoint = peer.endpoint;
        peers_.insert(peer.publicKey, track);
        // Two calls, so the owner hears both transitions in turn.
        setState(peer.publicKey, PeerState::created);
        setState(peer.publicKey, PeerState::starting);
    }
}

void PeerTracker::dropNotIn(const WgConfig& config) {
    // keys() returns a list, so removing from the map does not disturb the loop.
    for (const QString& key : peers_.keys()) {
        if (config.peer(key))
            continue;
        // stopping is announced while the peer is still in the map, since setState ignores unknown
        // keys.
        setState(key, PeerState::stopping);
        peers_.remove(key);
    }
}

void PeerTracker::setState(const QString& publicKey, PeerState state, int tryCount) {
    auto it = peers_.find(publicKey);
    if (it == peers_.end())
        return;
    // The same state and try count again causes no callback.
    if (it->state == state && it->tryCount == tryCount)
        return;
    it->state = state;
    it->tryCount = tryCount;
    changed_(publicKey);
}

bool PeerTracker::hasState(const QString& publicKey) const {
    return peers_.value(publicKey).state.has_value();
}

void PeerTracker::readEndpoints(const QByteArray& output) {
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 2 || !peers_.contains(QString::fromLatin1(fields[0])))
            continue;
        const QString endpoint = QString::fromLatin1(fields[1]).trimmed();
        // (none) means no endpoint is known yet; the previous one is kept.
        if (endpoint != QLatin1String("(none)") && wgvalue::isEndpoint(endpoint))
            peers_[QString::fromLatin1(fields[0])].endpoint = endpoint;
    }
}

void PeerTracker::readHandshakes(const QByteArray& output) {
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 2)
            continue;
        const QString key = QString::fromLatin1(fields[0]);
        bool ok = false;
        const qint64 when = fields[1].trimmed().toLongLong(&ok);
        if (!ok || when <= 0 || !peers_.contains(key))
            continue;
        // Only a newer handshake time counts, so reading the same output twice reports success
        // once.
        if (when > peers_[key].lastHandshake) {
            peers_[key].lastHandshake = when;
            setState(key, PeerState::handshakeSuccess);
        }
    }
}

QString PeerTracker::peerForEvent(const QString& head, const QString& tail) const {
    for (auto it = peers_.cbegin(); it != peers_.cend(); ++it) {
        const QString& key = it.key();
        // The short name is the key's first four characters and the four at index 39 to 42, just
        // before the last character of a 44-character key; the first match in key order wins.
        if (key.size() == 44 && key.left(4) == head && key.mid(39, 4) == tail)
            return key;
    }
    return {};
}

QString PeerTracker::label(const QString& publicKey) const {
    const Track track = peers_.value(publicKey);
    const QString endpoint =
        track.configuredEndpoint.isEmpty() ? track.endpoint : track.configuredEndpoint;
    // The endpoint is the first text in parentheses: the watcher reads it there.
    return endpoint.isEmpty()
               ? shortPeerName(publicKey)
               : shortPeerName(publicKey) + QString::fromLatin1(" (") + endpoint + QLatin1Char(')');
}

QString PeerTracker::callbackText(const QString& publicKey) const {
    const Track track = peers_.value(publicKey);
    OrderedJson peerState;
    // A peer with no state yet reports an empty peerState.
    peerState.add(QString::fromLatin1("peerState"),
                  QJsonValue(track.state ? tunnelproto::peerStateText(*track.state) : QString()));
    peerState.add(QString::fromLatin1("publicKey"), QJsonValue(publicKey));
    // endPoint is left out until an endpoint is known; try is always present.
    if (!track.endpoint.isEmpty())
        peerState.add(QString::fromLatin1("endPoint"), QJsonValue(track.endpoint));
    peerState.add(QString::fromLatin1("try"), QJsonValue(track.tryCount));
    return QString::fromUtf8(peerState.text());
}
