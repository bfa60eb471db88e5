#pragma once

#include <QString>

// The tags of the maps the peer-to-peer worker sends to the main side.
namespace p2p_tags {
inline const QString kConnectivity = QStringLiteral("postVpnConnectivityStatusChange");
inline const QString kP2pStatus = QStringLiteral("postP2pStatusChanged");
inline const QString kSetConfig = QStringLiteral("setWireGuardConfig");
inline const QString kRpcException = QStringLiteral("onRPCException");
inline const QString kPrintLog = QStringLiteral("printLogToLocation");
} // namespace p2p_tags
