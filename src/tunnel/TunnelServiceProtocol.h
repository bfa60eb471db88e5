#pragma once

#include <QString>
#include <QStringList>

// The line protocol between the program's plugin layer and its tunnel-service
// child: one compact JSON object per line on the child's stdin and stdout.
// The configuration text and the gRPC secret travel only here.
namespace tunnelproto {

// Program -> service: {"cmd":"start", name, serverAddress, config, providerId,
// grpcPort, grpcSecret, ringLog} and {"cmd":"stop"}.
inline constexpr char kCmdStart[] = "start";
inline constexpr char kCmdStop[] = "stop";

// Service -> program: {"event":"stage","stage":…} and
// {"event":"result","op":"start"|"stop","ok":bool,"error":…}.
inline constexpr char kEventStage[] = "stage";
inline constexpr char kEventResult[] = "result";

// gRPC call metadata that carries the per-start secret.
inline constexpr char kSecretMetadataKey[] = "x-tessaro-secret";
// Initial metadata of an accepted call.
inline constexpr char kReadyMetadataKey[] = "x-tessaro-ready";

// Longest line either side accepts.
constexpr qsizetype kMaxLineBytes = 256 * 1024;

// The tunnel stage names.
const QStringList& stageNames();
bool isStageName(const QString& name);

// A Linux interface name that is safe to hand to wireguard-go, wg and ip.
bool isValidInterfaceName(const QString& name);

} // namespace tunnelproto
