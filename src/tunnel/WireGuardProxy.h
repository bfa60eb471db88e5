#pragma once

#include "base/ServiceHost.h"
#include "models/Connection.h"
#include "models/NetConfig.h"

#include <QCoro/QCoroTask>
#include <optional>

class WireGuardUtil;

// The facade through which the program reaches the tunnel control (a service of the
// host, made after the tunnel control it holds).
class WireGuardProxy {
public:
    static WireGuardProxy& instance() { return ServiceHost::get<WireGuardProxy>(); }

    WireGuardProxy();

    // Starts the initialisation without waiting for it (once, at start-up).
    void wireguardInitialize();
    QCoro::Task<> startVpn(std::optional<NetConfig> netConfig,
                           std::optional<Connection> connection);
    // A new worker with the control channel; returns before it runs.
    void startP2P();
    // Teardown without the bye notice.
    QCoro::Task<> disconnect();
    // Teardown with the bye notice.
    QCoro::Task<> disconnect2();

private:
    WireGuardUtil& _wireGuardUtil;
};
