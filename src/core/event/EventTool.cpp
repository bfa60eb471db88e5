/*
 * Wraps each program event in a typed post or observe call on the run's event bus, which is looked
 * up from the service host on every call.
 */
#include "core/event/EventTool.h"

#include "base/ServiceHost.h"

bool EventTool::postNetworkConfigChange() {
    // The payload is a bool, so observers reading value<bool>() get true; value<QString>() would
    // give none.
    return ServiceHost::get<KvmEvent>().postEvent(kNetworkConfigChange, QVariant(true));
}

bool EventTool::postVpnConnectivityStatusChange(bool connected) {
    return ServiceHost::get<KvmEvent>().postEvent(kVpnConnectivityStatusChange,
                                                  QVariant(connected));
}

bool EventTool::postP2pStatusChanged(bool up) {
    return ServiceHost::get<KvmEvent>().postEvent(kP2pStatusChanged, QVariant(up));
}

bool EventTool::postVpnStatusChanged() {
    // This post has no payload: observers see hasData() false, and value<T>() gives none for every
    // T.
    return ServiceHost::get<KvmEvent>().postEvent(kVpnStatusChanged);
}

EventSubscription EventTool::addObserveNetworkConfigChange(Callback callback) {
    // The returned handle must be kept, because destroying it cancels the observation before the
    // next delivery.
    return ServiceHost::get<KvmEvent>().addObserveEvent(kNetworkConfigChange, std::move(callback));
}

EventSubscription EventTool::addObserveVpnConnectivityStatusChange(Callback callback) {
    return ServiceHost::get<KvmEvent>().addObserveEvent(kVpnConnectivityStatusChange,
                                                        std::move(callback));
}

EventSubscription EventTool::addObserveP2pStatusChanged(Callback callback) {
    return ServiceHost::get<KvmEvent>().addObserveEvent(kP2pStatusChanged, std::move(callback));
}
