#pragma once

#include <QString>
#include <QVariant>
#include <functional>

// The peer-to-peer worker's way to the main side, and the log lines of its
// control channel and handshake watch.
namespace p2p_action_log {

using UiSendPort = std::function<void(const QVariant& message)>;

inline const QString kPrefix = QStringLiteral("[P2P Channel Action]--->");

// "printLogToLocation" with "[date]-" + kPrefix + text; nothing without a port.
void print(const UiSendPort& uiSendPort, const QString& text);

} // namespace p2p_action_log
