#include "core/event/EventTool.h"

bool EventTool::postNetworkConfigChange() {
    return KvmEvent::instance().postEvent(kNetworkConfigChange, QVariant(true));
}

bool EventTool::postVpnConnectivityStatusChange(bool connected) {
    return KvmEvent::instance().postEvent(kVpnConnectivityStatusChange, QVariant(connected));
}

bool EventTool::postP2pStatusChanged(bool up) {
    return KvmEvent::instance().postEvent(kP2pStatusChanged, QVariant(up));
}

bool EventTool::postVpnStatusChanged() {
    return KvmEvent::instance().postEvent(kVpnStatusChanged);
}

EventSubscription EventTool::addObserveNetworkConfigChange(Callback callback) {
    return KvmEvent::instance().addObserveEvent(kNetworkConfigChange, std::move(callback));
}

EventSubscription EventTool::addObserveVpnConnectivityStatusChange(Callback callback) {
    return KvmEvent::instance().addObserveEvent(kVpnConnectivityStatusChange, std::move(callback));
}

EventSubscription EventTool::addObserveP2pStatusChanged(Callback callback) {
    return KvmEvent::instance().addObserveEvent(kP2pStatusChanged, std::move(callback));
}
