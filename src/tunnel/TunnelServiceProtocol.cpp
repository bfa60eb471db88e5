/*
 * Converts the protocol's stage and peer-state enumerators to and from their wire texts by a
 * linear search of two constant tables, and checks interface names. A text missing from a table
 * yields nullopt, and an enumerator missing from it yields an empty string. programStage() folds
 * the service's stage names onto the ones the program uses.
 */
#include "tunnel/TunnelServiceProtocol.h"

#include <QRegularExpression>

namespace tunnelproto {

namespace {
struct StageText {
    Stage stage;
    const char* text;
};
// Table order sets the order of stageNames(); every lookup compares the exact, case-sensitive
// text.
constexpr StageText kStages[] = {
    {Stage::connected, "connected"},
    {Stage::connecting, "connecting"},
    {Stage::disconnecting, "disconnecting"},
    {Stage::disconnected, "disconnected"},
    {Stage::waitingConnection, "waitingConnection"},
    {Stage::authenticating, "authenticating"},
    {Stage::reconnect, "reconnect"},
    {Stage::noConnection, "noConnection"},
    {Stage::preparing, "preparing"},
    {Stage::denied, "denied"},
    {Stage::exiting, "exiting"},
};

struct PeerStateText {
    PeerState state;
    const char* text;
};
constexpr PeerStateText kPeerStates[] = {
    {PeerState::created, "created"},
    {PeerState::starting, "starting"},
    {PeerState::sendingHandshake, "sendingHandshake"},
    {PeerState::handshakeSuccess, "handshakeSuccess"},
    {PeerState::handshakeFailedForRetrying, "handshakeFailedForRetrying"},
    {PeerState::handshakeFailedForNetwork, "handshakeFailedForNetwork"},
    {PeerState::stopping, "stopping"},
};
} // namespace

QString stageText(Stage stage) {
    for (const StageText& entry : kStages) {
        if (entry.stage == stage)
            return QString::fromLatin1(entry.text);
    }
    return {};
}

std::optional<Stage> stageFromText(const QString& text) {
    for (const StageText& entry : kStages) {
        if (text == QLatin1String(entry.text))
            return entry.stage;
    }
    return std::nullopt;
}

const QStringList& stageNames() {
    // Built on the first call and then shared; initialization of a function-local static is
    // thread-safe by the language.
    static const QStringList names = [] {
        QStringList out;
        for (const StageText& entry : kStages)
            out.append(QString::fromLatin1(entry.text));
        return out;
    }();
    return names;
}

bool isStageName(const QString& name) {
    return stageFromText(name).has_value();
}

QString programStage(const QString& reported) {
    const std::optional<Stage> stage = stageFromText(reported);
    // For example "Connected" (wrong case) or an empty text is not a stage name, so it comes back
    // as "noConnection".
    if (!stage)
        return stageText(Stage::noConnection);
    if (*stage == Stage::denied)
        return stageText(Stage::disconnected);
    return reported;
}

QString peerStateText(PeerState state) {
    for (const PeerStateText& entry : kPeerStates) {
        if (entry.state == state)
            return QString::fromLatin1(entry.text);
    }
    return {};
}

std::optional<PeerState> peerStateFromText(const QString& text) {
    for (const PeerStateText& entry : kPeerStates) {
        if (text == QLatin1String(entry.text))
            return entry.state;
    }
    return std::nullopt;
}

bool isValidInterfaceName(const QString& name) {
    // Anchored whole: "$" alone also matches before a final newline.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_][A-Za-z0-9_.=+-]{0,14}")));
    // The first character may not be '.', '=', '+' or '-', and the whole name is 1 to 16
    // characters: "tun0" passes, while "-x", "tun 0" and any 17-character name fail.
    return pattern.match(name).hasMatch();
}

} // namespace tunnelproto
