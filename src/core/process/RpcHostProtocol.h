#pragma once

#include <QtGlobal>

// The line protocol between the program and its gRPC host process
// ("tessaro-rpc-host"), which serves the local "Chat" service the tunnel
// service connects to: one JSON object per line on the child's stdin and
// stdout.  The program's memory then holds no gRPC code while no tunnel runs.
namespace rpchostproto {

// Program -> host.
inline constexpr char kCmdStart[] = "start"; // port, secret (hex)
inline constexpr char kCmdSend[] = "send";   // json, type: put on every client's stream
inline constexpr char kCmdStop[] = "stop";   // graceMs: calls get that long to end

// Host -> program.
inline constexpr char kEventStarted[] = "started"; // port (the one bound)
inline constexpr char kEventFailed[] = "failed";   // reason (for the log)
inline constexpr char kEventMessage[] = "message"; // json, type: what a client sent
inline constexpr char kEventClients[] = "clients"; // count
inline constexpr char kEventStopped[] = "stopped"; // the port is free again

// A configuration push carries a tunnel configuration: lines stay short.
constexpr qsizetype kMaxLineBytes = 1024 * 1024;

} // namespace rpchostproto
