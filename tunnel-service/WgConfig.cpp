/*
 * Parses a WireGuard-style configuration text into a WgConfig, taking only a fixed set of keys in
 * one [Interface] section and at most kMaxPeers [Peer] sections, and writes the parts wg reads
 * back out as text. The wgvalue helpers each check one value (a key, an address, a network, an
 * endpoint), and parse calls them on every value it meets. parse stops at the first fault and
 * returns an error built from the line number and, at most, a plain key name. Addresses and
 * networks are stored in QHostAddress's text form, so equal values are also equal strings.
 */
#include "tunnel-service/WgConfig.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>

namespace wgvalue {

// 32 bytes of Base64 come to exactly 44 characters with one '=' of padding; the decoding is
// strict, so any stray character fails it.
bool isKey(const QString& text) {
    if (text.size() != 44 || !text.endsWith(QLatin1Char('=')))
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok &&
           decoded.decoded.size() == 32;
}

std::optional<std::pair<QString, int>> parseAddress(const QString& text) {
    // Only hex digits, dots, colons and one optional "/n" get through, so scope ids such as
    // "%eth0", spaces and names are refused before QHostAddress sees the text.
    static const QRegularExpression allowed(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f.:]+(/[0-9]{1,3})?")));
    if (!allowed.match(text).hasMatch())
        return std::nullopt;
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const QString addressText = slash < 0 ? text : text.left(slash);
    QHostAddress address;
    if (!address.setAddress(addressText))
        return std::nullopt;
    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (!v4 && !v6)
        return std::nullopt;
    const int maxPrefix = v4 ? 32 : 128;
    int prefix = maxPrefix;
    if (slash >= 0) {
        bool ok = false;
        prefix = text.mid(slash + 1).toInt(&ok);
        if (!ok || prefix < 0 || prefix > maxPrefix)
            return std::nullopt;
    }
    // The address comes back in QHostAddress's own spelling, e.g. "FD00:0::1" becomes "fd00::1".
    return std::make_pair(address.toString(), prefix);
}

std::optional<QString> normaliseNetwork(const QString& text) {
    const auto parsed = parseAddress(text);
    if (!parsed)
        return std::nullopt;
    const auto subnet = QHostAddress::parseSubnet(parsed->first + QLatin1Char('/') +
                                                  QString::number(parsed->second));
    if (subnet.second < 0)
        return std::nullopt;
    return subnet.first.toString() + QLatin1Char('/') + QString::number(subnet.second);
}

namespace {
bool isPort(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    // toInt would also take "+443" or "000443"; the length limit and the '+' test refuse such
    // spellings.
    return ok && port >= 1 && port <= 65535 && text.size() <= 5 && !text.startsWith('+');
}

bool isDnsName(const QString& text) {
    // Labels are 1 to 63 letters, digits or inner hyphens, joined by dots, with an optional final
    // dot; the lookahead caps the whole text at 253 characters. "vpn.example.org." passes and
    // "-a.b" does not.
    static const QRegularExpression name(QRegularExpression::anchoredPattern(QStringLiteral(
        "(?=.{1,253}\\z)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]("
        "[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?")));
    return name.match(text).hasMatch();
}

std::optional<std::pair<QString, QString>> splitEndpoint(const QString& text) {
    // A bracketed host is split at the first "]:": "[fd00::1]:51820" gives ("fd00::1", "51820").
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QStringLiteral("]:"));
        if (close < 0)
            return std::nullopt;
        return std::make_pair(text.mid(1, close - 1), text.mid(close + 2));
    }
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // Without brackets exactly one colon is allowed and it cannot come first, so an unbracketed v6
    // address such as "fd00::1:51820" is refused.
    if (colon <= 0 || text.indexOf(QLatin1Char(':')) != colon)
        return std::nullopt;
    return std::make_pair(text.left(colon), text.mid(colon + 1));
}
} // namespace

bool isEndpoint(const QString& text) {
    const auto parts = splitEndpoint(text);
    if (!parts || !isPort(parts->second))
        return false;
    const QString& host = parts->first;
    if (text.startsWith(QLatin1Char('['))) {
        QHostAddress address;
        // Inside brackets only an IPv6 literal is allowed, and not one with a scope id.
        return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol &&
               !host.contains(QLatin1Char('%'));
    }
    static const QRegularExpression dottedQuad(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9.]+")));
    if (dottedQuad.match(host).hasMatch()) {
        QHostAddress address;
        return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol;
    }
    return isDnsName(host);
}

QString endpointHost(const QString& endpoint) {
    const auto parts = splitEndpoint(endpoint);
    // The host is not checked; "[fd00::1]:51820" gives "fd00::1".
    return parts ? parts->first : QString();
}

QString endpointAddress(const QString& endpoint) {
    const auto parts = splitEndpoint(endpoint);
    if (!parts)
        return {};
    QHostAddress address;
    // A DNS name fails setAddress and yields ""; a literal comes back in normalised form.
    return address.setAddress(parts->first) ? address.toString() : QString();
}

} // namespace wgvalue

namespace {
// None holds until the first section header, and any key seen then is refused.
enum class Section { None, Interface, Peer };

// A key name fit to appear in an error; anything else is just "a key".
QString shownKey(const QString& key) {
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z]{1,32}")));
    // Only 1 to 32 ASCII letters are shown as typed, so text that is not a plain name, which may
    // be part of a value, never reaches an error message.
    return plain.match(key).hasMatch() ? key : QStringLiteral("(unreadable key)");
}

QString lineError(int line, const QString& what) {
    return QStringLiteral("line %1: %2").arg(line).arg(what);
}

QStringList splitList(const QString& value) {
    QStringList items;
    // Empty items are dropped: "a, ,b," gives ["a", "b"].
    for (const QString& part : value.split(QLatin1Char(','))) {
        const QString item = part.trimmed();
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

std::optional<int> parseInt(const QString& value, int min, int max) {
    bool ok = false;
    const int number = value.toInt(&ok);
    // Bounds are inclusive; a leading '+' is refused, as in isPort.
    if (!ok || number < min || number > max || value.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return number;
}
} // namespace

WgConfigParseResult WgConfig::parse(const QString& text) {
    WgConfigParseResult result;
    // Every failure goes through here, so a returned error never comes with a partly filled
    // config.
    auto fail = [&result](const QString& error) {
        result.config.reset();
        result.error = error;
        return result;
    };
    // The size is counted in UTF-16 units and checked first, which bounds the work of the scan
    // below.
    if (text.size() > kMaxTextSize)
        return fail(QStringLiteral("configuration text too long"));
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Carriage returns are let through because lines are split on '\n' and trimmed, which
        // removes a trailing '\r' from Windows line ends.
        if ((u < 0x20 && u != '\n' && u != '\r' && u != '\t') || u == 0x7f)
            return fail(QStringLiteral("configuration text holds a control character"));
    }

    WgConfig config;
    Section section = Section::None;
    bool sawInterface = false;
    QSet<QString> seenInterfaceKeys;
    QSet<QString> seenPeerKeys;
    QSet<QString> peerKeys;

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int index = 0; index < lines.size(); ++index) {
        const int lineNo = index + 1;
        QString line = lines.at(index);
        // A '#' anywhere starts a comment, so no value can hold one.
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;

        if (line.startsWith(QLatin1Char('['))) {
            // Headers are matched case-insensitively after trimming: "[interface]" is taken,
            // "[Peer] x" is refused.
            if (line.compare(QLatin1String("[Interface]"), Qt::CaseInsensitive) == 0) {
                if (sawInterface)
                    return fail(lineError(lineNo, QStringLiteral("second [Interface] section")));
                sawInterface = true;
                section = Section::Interface;
            } else if (line.compare(QLatin1String("[Peer]"), Qt::CaseInsensitive) == 0) {
                // The count is checked before the new peer is appended, so at most kMaxPeers peers
                // exist.
                if (config.peers.size() >= kMaxPeers)
                    return fail(lineError(lineNo, QStringLiteral("too many peers")));
                config.peers.append(WgPeer{});
                // Repeated-key tracking starts over for each peer, so two peers may each have an
                // Endpoint.
                seenPeerKeys.clear();
                section = Section::Peer;
            } else {
                return fail(lineError(lineNo, QStringLiteral("section not allowed")));
            }
            continue;
        }

        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line with no '=' or an empty key is refused; splitting at the first '=' keeps the
        // padding '=' of a Base64 key in the value.
        if (equals <= 0)
            return fail(lineError(lineNo, QStringLiteral("not a key = value line")));
        // Keys are lowercased, so "PrivateKey" and "privatekey" are the same key, while keyName
        // keeps the case as typed for the message.
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        const QString keyName = shownKey(line.left(equals).trimmed());

        if (section == Section::None)
            return fail(lineError(lineNo, QStringLiteral("key outside a section: ") + keyName));

        if (section == Section::Interface) {
            // Address and DNS may appear on several lines and add up; any other key is taken once.
            const bool repeatable = key == QLatin1String("address") || key == QLatin1String("dns");
            if (!repeatable && seenInterfaceKeys.contains(key))
                return fail(lineError(lineNo, QStringLiteral("repeated key: ") + keyName));
            seenInterfaceKeys.insert(key);
            if (key == QLatin1String("privatekey")) {
                if (!wgvalue::isKey(value))
                    return fail(lineError(lineNo, QStringLiteral("PrivateKey is not a key")));
                config.privateKey = value;
            } else if (key == QLatin1String("listenport")) {
                // Unlike an endpoint port, ListenPort may be 0.
                const auto port = parseInt(value, 0, 65535);
                if (!port)
                    return fail(lineError(lineNo, QStringLiteral("ListenPort is not a port")));
                config.listenPort = *port;
            } else if (key == QLatin1String("address")) {
                for (const QString& item : splitList(value)) {
                    const auto address = wgvalue::parseAddress(item);
                    if (!address)
                        return fail(lineError(lineNo, QStringLiteral("Address is not an address")));
                    // The limit counts addresses across all Address lines, so a fifth one fails
                    // even when it sits on its own line.
                    if (config.addresses.size() >= kMaxAddresses)
                        return fail(lineError(lineNo, QStringLiteral("too many addresses (at "
                                                                     "most %1)")
                                                          .arg(kMaxAddresses)));
                    config.addresses.append(address->first + QLatin1Char('/') +
                                            QString::number(address->second));
                }
            } else if (key == QLatin1String("dns")) {
                for (const QString& item : splitList(value)) {
                    QHostAddress address;
                    // QHostAddress accepts scope ids such as "fe80::1%eth0", so they are refused
                    // explicitly.
                    if (!address.setAddress(item) || item.contains(QLatin1Char('%')))
                        return fail(lineError(lineNo, QStringLiteral("DNS is not an address")));
                    config.dns.append(address.toString());
                }
            } else {
                return fail(lineError(lineNo, QStringLiteral("key not allowed in [Interface]: ") +
                                                  keyName));
            }
            continue;
        }

        // In the Peer section a peer was appended at its header, so last() always exists.
        WgPeer& peer = config.peers.last();
        const bool repeatable = key == QLatin1String("allowedips");
        if (!repeatable && seenPeerKeys.contains(key))
            return fail(lineError(lineNo, QStringLiteral("repeated key: ") + keyName));
        seenPeerKeys.insert(key);
        if (key == QLatin1String("publickey")) {
            if (!wgvalue::isKey(value))
                return fail(lineError(lineNo, QStringLiteral("PublicKey is not a key")));
            // Public keys are compared as text across all peers, so the same peer cannot be listed
            // twice.
            if (peerKeys.contains(value))
                return fail(lineError(lineNo, QStringLiteral("peer listed twice")));
            peerKeys.insert(value);
            peer.publicKey = value;
        } else if (key == QLatin1String("allowedips")) {
            for (const QString& item : splitList(value)) {
                const auto network = wgvalue::normaliseNetwork(item);
                if (!network)
                    return fail(lineError(lineNo, QStringLiteral("AllowedIPs is not a network")));
                if (!peer.allowedIps.contains(*network))
                    peer.allowedIps.append(*network);
            }
        } else if (key == QLatin1String("endpoint")) {
            if (!wgvalue::isEndpoint(value))
                return fail(lineError(lineNo, QStringLiteral("Endpoint is not host:port")));
            peer.endpoint = value;
        } else if (key == QLatin1String("persistentkeepalive")) {
            // "off" in any case means the same as "0".
            if (value.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
                peer.persistentKeepalive = 0;
            } else {
                const auto seconds = parseInt(value, 0, 65535);
                if (!seconds)
                    return fail(lineError(
                        lineNo, QStringLiteral("PersistentKeepalive is not a number of seconds")));
                peer.persistentKeepalive = *seconds;
            }
        } else {
            return fail(lineError(lineNo, QStringLiteral("key not allowed in [Peer]: ") + keyName));
        }
    }

    // These checks can only run once every line has been read, since PrivateKey and PublicKey may
    // come anywhere in their section.
    if (!sawInterface)
        return fail(QStringLiteral("no [Interface] section"));
    if (config.privateKey.isEmpty())
        return fail(QStringLiteral("no PrivateKey"));
    for (const WgPeer& peer : config.peers) {
        if (peer.publicKey.isEmpty())
            return fail(QStringLiteral("a peer without PublicKey"));
    }
    result.config = std::move(config);
    return result;
}

QByteArray WgConfig::toSetconfText(quint32 fwmark) const {
    QByteArray out = "[Interface]\nPrivateKey = " + privateKey.toLatin1() + '\n';
    // An optional that is set is written even when it holds 0, so "ListenPort = 0" and
    // "PersistentKeepalive = 0" reach wg as given.
    if (listenPort)
        out += "ListenPort = " + QByteArray::number(*listenPort) + '\n';
    if (fwmark != 0)
        out += "FwMark = " + QByteArray::number(fwmark) + '\n';
    for (const WgPeer& peer : peers) {
        out += "\n[Peer]\nPublicKey = " + peer.publicKey.toLatin1() + '\n';
        if (!peer.allowedIps.isEmpty())
            out += "AllowedIPs = " + peer.allowedIps.join(QStringLiteral(", ")).toLatin1() + '\n';
        if (!peer.endpoint.isEmpty())
            out += "Endpoint = " + peer.endpoint.toLatin1() + '\n';
        if (peer.persistentKeepalive)
            out += "PersistentKeepalive = " + QByteArray::number(*peer.persistentKeepalive) + '\n';
    }
    return out;
}

// The pointer points into peers and is invalid once peers changes or the config is destroyed.
const WgPeer* WgConfig::peer(const QString& publicKey) const {
    for (const WgPeer& p : peers) {
        if (p.publicKey == publicKey)
            return &p;
    }
    return nullptr;
}
