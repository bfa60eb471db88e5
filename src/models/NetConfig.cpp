/*
 * Reads the WireGuard interface, peer and configuration models from JSON, writes them back as
 * ordered JSON, decides whether a configuration may be used, and renders it as WireGuard
 * configuration text. Each fromJson chains jsonread helpers with ||, so the first one that reports
 * failure ends the read and leaves its reason in *error. A nested object's reason is prefixed with
 * its key. Members the JSON never carries (listen port, keepalive, isP2P) get fixed values on
 * every read. isAvailability gates getP2pPeer. wireGuardConfig renders whatever is present and
 * writes the literal text null for missing values.
 */
#include "models/NetConfig.h"

#include "models/JsonRead.h"

namespace {

// Absent and present-but-empty both count as no text.
bool hasText(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

// A value of the configuration text must stay on its own line.
bool isSingleLine(const QString& value) {
    for (const QChar c : value) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    return true;
}

// An absent value passes here; whether a value must be present is checked separately with hasText.
bool isSingleLine(const std::optional<QString>& value) {
    return !value || isSingleLine(*value);
}

// An absent value becomes the four letters null; a present empty string stays empty.
QString orNull(const std::optional<QString>& value) {
    return value.value_or(QStringLiteral("null"));
}

} // namespace

std::optional<UdpInterface> UdpInterface::fromJson(const QJsonObject& json, QString* error) {
    using namespace jsonread;
    UdpInterface u;
    // Each key is read in turn, and a wrong-typed member ends the read. The interface's dns is
    // kept for JSON only.
    if (!text(json, QStringLiteral("privateKey"), u.privateKey, error) ||
        !text(json, QStringLiteral("address"), u.address, error) ||
        !text(json, QStringLiteral("dns"), u.dns, error))
        return std::nullopt;
    // listenPort is never read from JSON, and toOrderedJson never writes it. Setting it here keeps
    // a JSON round trip equal under operator==.
    u.listenPort = kListenPort;
    return u;
}

OrderedJson UdpInterface::toOrderedJson() const {
    OrderedJson j;
    // Only the three JSON members are written; listenPort is left out and restored by fromJson.
    j.add(QStringLiteral("privateKey"), privateKey)
        .add(QStringLiteral("address"), address)
        .add(QStringLiteral("dns"), dns);
    return j;
}

std::optional<Peers> Peers::fromJson(const QJsonObject& json, QString* error) {
    using namespace jsonread;
    Peers p;
    if (!text(json, QStringLiteral("publicKey"), p.publicKey, error) ||
        !text(json, QStringLiteral("allowedIps"), p.allowedIps, error) ||
        !text(json, QStringLiteral("endPoint"), p.endPoint, error))
        return std::nullopt;
    // Every peer read from JSON is a relay peer. kDirectKeepalive and isP2P = true are never set
    // in this file.
    p.persistentKeepalive = kRelayKeepalive;
    p.isP2P = false;
    return p;
}

OrderedJson Peers::toOrderedJson() const {
    OrderedJson j;
    // keepalive and isP2P are not written, so re-reading this JSON always yields relay values,
    // even for a direct peer.
    j.add(QStringLiteral("publicKey"), publicKey)
        .add(QStringLiteral("allowedIps"), allowedIps)
        .add(QStringLiteral("endPoint"), endPoint);
    return j;
}

std::optional<NetConfig> NetConfig::fromJson(const QJsonObject& json, QString* error) {
    using namespace jsonread;
    NetConfig n;
    std::optional<QJsonObject> udp;
    // A missing "udpInterface" is not an error here: updInterface stays empty, and isAvailability
    // then rejects the configuration.
    if (!object(json, QStringLiteral("udpInterface"), udp, error))
        return std::nullopt;
    if (udp) {
        // The inner reason is collected apart so it can be prefixed, e.g. a bad address gives
        // "\"udpInterface\": " followed by the inner message.
        QString inner;
        n.updInterface = UdpInterface::fromJson(*udp, &inner);
        if (!n.updInterface) {
            setError(error, QStringLiteral("\"udpInterface\": ") + inner);
            return std::nullopt;
        }
    }
    // Each element of "peers" goes through Peers::fromJson; one bad element fails the whole
    // configuration.
    if (!objectList<Peers>(json, QStringLiteral("peers"), n.peers, &Peers::fromJson, error) ||
        !text(json, QStringLiteral("dns"), n.dns, error))
        return std::nullopt;
    return n;
}

OrderedJson NetConfig::toOrderedJson() const {
    OrderedJson j;
    // An absent interface or peer list is left out entirely, while an absent dns is written as
    // null.
    if (updInterface)
        j.add(QStringLiteral("updInterface"), updInterface->toOrderedJson());
    if (peers) {
        QList<OrderedJson> items;
        for (const auto& p : *peers)
            items.append(p.toOrderedJson());
        j.add(QStringLiteral("peers"), items);
    }
    j.add(QStringLiteral("dns"), dns);
    return j;
}

// Checks run in order: interface with key and address, then the single-line rule for every
// rendered value, then the peer list.
bool NetConfig::isAvailability() const {
    if (!updInterface || !hasText(updInterface->privateKey) || !hasText(updInterface->address))
        return false;
    if (!isSingleLine(updInterface->privateKey) || !isSingleLine(updInterface->address) ||
        !isSingleLine(updInterface->dns) || !isSingleLine(updInterface->listenPort) ||
        !isSingleLine(dns))
        return false;
    // An absent list fails; an empty list passes the loop below.
    if (!peers)
        return false;
    for (const auto& p : *peers) {
        // allowedIps may be absent; wireGuardConfig then omits the AllowedIPs line.
        if (!hasText(p.publicKey) || !hasText(p.endPoint))
            return false;
        if (!isSingleLine(p.publicKey) || !isSingleLine(p.endPoint) || !isSingleLine(p.allowedIps))
            return false;
    }
    return true;
}

// isAvailability guarantees peers is present, so the dereference below is valid. The returned
// pointer points into this object's list and holds only while that list is unchanged.
const Peers* NetConfig::getP2pPeer() const {
    if (!isAvailability())
        return nullptr;
    for (const auto& p : *peers) {
        if (p.isP2P)
            return &p;
    }
    return nullptr;
}

// Iterating a non-const QList detaches shared data first, so the pointer refers to this object's
// own element.
Peers* NetConfig::getP2pPeer() {
    if (!isAvailability())
        return nullptr;
    for (auto& p : *peers) {
        if (p.isP2P)
            return &p;
    }
    return nullptr;
}

// Builds one [Interface] section and then one [Peer] section per peer, each followed by a blank
// line. Missing required values print as null rather than being skipped.
QString NetConfig::wireGuardConfig() const {
    const QString null = QStringLiteral("null");
    QString out;
    out += QStringLiteral("[Interface]\n");
    out += QStringLiteral("PrivateKey = ") +
           (updInterface ? orNull(updInterface->privateKey) : null) + u'\n';
    out += QStringLiteral("Address = ") + (updInterface ? orNull(updInterface->address) : null) +
           u'\n';
    out +=
        QStringLiteral("ListenPort = ") + (updInterface ? updInterface->listenPort : null) + u'\n';
    // The DNS line comes from NetConfig.dns and is omitted when absent or empty.
    if (hasText(dns))
        out += QStringLiteral("DNS = ") + *dns + u'\n';
    out += u'\n';
    if (peers) {
        for (const auto& p : *peers) {
            out += QStringLiteral("[Peer]\n");
            out += QStringLiteral("PublicKey = ") + orNull(p.publicKey) + u'\n';
            out += QStringLiteral("Endpoint = ") + orNull(p.endPoint) + u'\n';
            if (hasText(p.allowedIps))
                out += QStringLiteral("AllowedIPs = ") + *p.allowedIps + u'\n';
            // For a peer read from JSON this prints "PersistentKeepalive = 25".
            out += QStringLiteral("PersistentKeepalive = ") +
                   QString::number(p.persistentKeepalive) + u'\n';
            out += u'\n';
        }
    }
    return out;
}
