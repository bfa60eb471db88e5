#pragma once

// A stand-in for the tunnel service as a shell script body: it takes the
// start command, reports "connecting" and "connected" and a good result, and
// answers every stop with "disconnected" and a good result.
inline constexpr char kFakeTunnelServiceConversation[] =
    "read line\n"
    "echo '{\"event\":\"stage\",\"stage\":\"connecting\"}'\n"
    "echo '{\"event\":\"stage\",\"stage\":\"connected\"}'\n"
    "echo '{\"event\":\"result\",\"op\":\"start\",\"ok\":true}'\n"
    "while read line; do\n"
    "  case \"$line\" in *'\"stop\"'*)\n"
    "    echo '{\"event\":\"stage\",\"stage\":\"disconnected\"}'\n"
    "    echo '{\"event\":\"result\",\"op\":\"stop\",\"ok\":true}';;\n"
    "  esac\n"
    "done\n";
