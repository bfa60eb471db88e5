/*
 * Each call is passed straight to the WireGuardUtil fetched once at construction, so the proxy
 * keeps no state; disconnect and disconnect2 differ only in asking the teardown without or with
 * the bye notice.
 */
#include "tunnel/WireGuardProxy.h"

#include "tunnel/WireGuardUtil.h"

WireGuardProxy::WireGuardProxy() : _wireGuardUtil(WireGuardUtil::instance()) {}

void WireGuardProxy::wireguardInitialize() {
    _wireGuardUtil.wireguardInitialize();
}

QCoro::Task<> WireGuardProxy::startVpn(std::optional<NetConfig> netConfig,
                                       std::optional<Connection> connection) {
    co_await _wireGuardUtil.startVpn(std::move(netConfig), std::move(connection));
}

void WireGuardProxy::startP2P() {
    _wireGuardUtil.startP2P();
}

QCoro::Task<> WireGuardProxy::disconnect() {
    co_await _wireGuardUtil.disconnect(false);
}

QCoro::Task<> WireGuardProxy::disconnect2() {
    co_await _wireGuardUtil.disconnect(true);
}
