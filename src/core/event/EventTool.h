#pragma once

#include "core/event/KvmEvent.h"

#include <QString>
#include <functional>

// The program's events.  No other code spells an event name; the names (spelling included)
// are shared with the observers of the console connection.
class EventTool {
public:
    static inline const QString kNetworkConfigChange = QStringLiteral("getNetworkConfigChange");
    static inline const QString kVpnConnectivityStatusChange =
        QStringLiteral("vpnConnectivityStatusChange");
    static inline const QString kP2pStatusChanged = QStringLiteral("p2pStatusChanggeEvent");
    static inline const QString kVpnStatusChanged = QStringLiteral("vpnStatusChanggeEvent");

    using Callback = std::function<void(const Event&)>;

    // Each post returns false when the bus refused it (a post from inside a callback).
    // A network configuration for the console connection arrived (data: true).
    static bool postNetworkConfigChange();
    // The first handshake over the tunnel was seen.
    static bool postVpnConnectivityStatusChange(bool connected);
    // The direct peer-to-peer path came up (true) or went down (false).
    static bool postP2pStatusChanged(bool up);
    // The tunnel stage became connected (no data).
    static bool postVpnStatusChanged();

    static EventSubscription addObserveNetworkConfigChange(Callback callback);
    static EventSubscription addObserveVpnConnectivityStatusChange(Callback callback);
    static EventSubscription addObserveP2pStatusChanged(Callback callback);
};
