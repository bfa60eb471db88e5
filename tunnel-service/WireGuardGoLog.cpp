/*
 * Turns wireguard-go's log lines about one peer into WireGuardGoEvent values, and matches an event
 * back to a full public key through the characters of the key that the log shows.
 */
#include "tunnel-service/WireGuardGoLog.h"

#include <QRegularExpression>

std::optional<WireGuardGoEvent> WireGuardGoEvent::parse(const QString& line) {
    static const QRegularExpression peerLine(
        QStringLiteral("peer\\(([A-Za-z0-9+/=]{4})\u2026([A-Za-z0-9+/=]{4})\\) - (.+)$"));
    const QRegularExpressionMatch match = peerLine.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    WireGuardGoEvent event{Kind::SendingInitiation, match.captured(1), match.captured(2)};
    const QString what = match.captured(3).trimmed();
    if (what == QLatin1String("Sending handshake initiation")) {
        event.kind = Kind::SendingInitiation;
    } else if (what == QLatin1String("Received handshake response")) {
        event.kind = Kind::ReceivedResponse;
    } else if (what == QLatin1String("Received handshake initiation")) {
        event.kind = Kind::ReceivedInitiation;
    } else if (what.startsWith(QLatin1String("Failed to send handshake initiation"))) {
        event.kind = Kind::SendFailed;
    } else {
        static const QRegularExpression retry(QStringLiteral(
            "^Handshake did not complete after (\\d+) seconds, retrying \\(try (\\d+)\\)$"));
        const QRegularExpressionMatch retryMatch = retry.match(what);
        if (!retryMatch.hasMatch())
            return std::nullopt;
        event.kind = Kind::Retrying;
        event.afterSeconds = retryMatch.captured(1).toInt();
        event.tryCount = retryMatch.captured(2).toInt();
    }
    return event;
}

bool WireGuardGoEvent::matches(const QString& publicKey) const {
    // mid(39, 4) is characters 40 to 43; the 44th is the padding '='.
    return publicKey.size() == 44 && publicKey.left(4) == keyHead &&
           publicKey.mid(39, 4) == keyTail;
}

QString shortPeerName(const QString& publicKey) {
    if (publicKey.size() != 44)
        return QStringLiteral("?");
    // Uses three ASCII dots, not the U+2026 of wireguard-go's log.
    return publicKey.left(4) + QStringLiteral("...") + publicKey.mid(39, 4);
}
