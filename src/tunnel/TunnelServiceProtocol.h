#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The line protocol between the program's plugin layer and the tunnel
// service: one compact JSON object per line over one connection to the
// service's socket, which is the service's stdin and stdout (one service per
// connection).  The configuration text and the gRPC secret travel only here.
namespace tunnelproto {

// Program -> service: {"cmd":"start", name, serverAddress, config, providerId,
// grpcPort, grpcSecret} and {"cmd":"stop"}.
inline constexpr char kCmdStart[] = "start";
inline constexpr char kCmdStop[] = "stop";

// Service -> program: {"event":"stage","stage":…} and
// {"event":"result","op":"start"|"stop","ok":bool,"error":…}.  A line the
// service cannot read (longer than kMaxLineBytes, not a JSON object in
// UTF-8) is answered "ok":false for the command it stood for (the start
// while none came, else the stop), and the connection ends.
inline constexpr char kEventStage[] = "stage";
inline constexpr char kEventResult[] = "result";
// The ring log's lines, which the program writes into its own file:
// {"event":"ringReset"} starts an empty ring, {"event":"ringLine","time":
// nanoseconds since the epoch,"text":…} adds a line.
inline constexpr char kEventRingReset[] = "ringReset";
inline constexpr char kEventRingLine[] = "ringLine";

// Longest line either side accepts.
constexpr qsizetype kMaxLineBytes = 256 * 1024;

// The tunnel's stages, as {"event":"stage"} names them (the texts are the
// enumerators' names).
enum class Stage {
    connected,
    connecting,
    disconnecting,
    disconnected,
    waitingConnection,
    authenticating,
    reconnect,
    noConnection,
    preparing,
    denied,
    exiting,
};
QString stageText(Stage stage);
std::optional<Stage> stageFromText(const QString& text);

// The tunnel stage names.
const QStringList& stageNames();
bool isStageName(const QString& name);
// The stage the program goes by for a reported name: "denied" counts as
// "disconnected", and a name outside the list as "noConnection".
QString programStage(const QString& reported);

// A peer's state in the service's "callback" messages over gRPC ("peerState";
// the texts are the enumerators' names).
enum class PeerState {
    created,
    starting,
    sendingHandshake,
    handshakeSuccess,
    handshakeFailedForRetrying,
    handshakeFailedForNetwork,
    stopping,
};
QString peerStateText(PeerState state);
std::optional<PeerState> peerStateFromText(const QString& text);

// A Linux interface name that is safe to hand to wireguard-go, wg and ip.
bool isValidInterfaceName(const QString& name);

} // namespace tunnelproto
