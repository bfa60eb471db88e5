/*
 * Serves the device routes: binding, unbinding, renaming and listing devices in the store, listing
 * relay nodes, and handing out networks. A device belongs to the account named in its ownerId, and
 * several handlers reach it through ownedDevice. Networks live only in networks_, never in
 * SimStore. makeNetwork keeps at most one per account and device, while disconnect and
 * unbindDevice remove them. Device changes call markDirty; the network-only handlers do not.
 */
#include "tools/cloud-sim/src/SimApi.h"
#include "tools/cloud-sim/src/SimApiShared.h"

#include <QJsonArray>
#include <algorithm>

namespace cloudsim {

// ---- DeviceService ----

SimReply SimApi::disconnect(Call& c) {
    // With a networkId, only that network of the caller is removed. Without one, the caller's
    // networks on deviceId are removed, and with neither, nothing is. The reply is true even when
    // nothing matched, and a removal by device logs an empty id.
    const QString deviceId = c.params.text("deviceId").value_or(QString());
    const QString networkId = c.params.text("networkId").value_or(QString());
    const auto removed = networks_.removeIf([&](const SimNetwork& n) {
        if (n.accountId != c.account->id)
            return false;
        return networkId.isEmpty() ? (!deviceId.isEmpty() && n.deviceId == deviceId)
                                   : n.networkId == networkId;
    });
    if (removed > 0)
        log(QStringLiteral("network %1 disconnected").arg(networkId));
    return SimReply::ok(true);
}

// Looks the device up by mac first, then by serial number. Refusals come in this order: a name
// that is empty or over 24 UTF-16 units, so 24 passes and 25 fails (10000006); no device
// (50003185); owned by another account (50003187); offline (50003199); neither the caller's
// already nor in bind mode (50003186). The owner binding again only renames the device.
SimReply SimApi::bindDevice(Call& c) {
    const QString mac = c.params.text("mac").value_or(QString());
    const QString sn = c.params.text("sn").value_or(QString()).trimmed();
    const auto name = c.params.text("deviceName");
    if (!name || name->isEmpty() || name->size() > 24)
        return SimReply::error(10000006);
    Device* d = mac.isEmpty() ? nullptr : store_->deviceByMac(mac);
    if (!d && !sn.isEmpty())
        d = store_->deviceBySn(sn);
    if (!d)
        return SimReply::error(50003185);
    if (!d->ownerId.isEmpty() && d->ownerId != c.account->id)
        return SimReply::error(50003187);
    if (!d->online)
        return SimReply::error(50003199);
    if (d->ownerId != c.account->id && !d->bindMode)
        return SimReply::error(50003186);
    d->ownerId = c.account->id;
    d->deviceName = *name;
    d->bindMode = false;
    markDirty();
    log(QStringLiteral("device %1 bound to %2").arg(d->id, c.account->username));
    return SimReply::ok(deviceJson(*d));
}

// A device the caller doesn't own looks the same as a missing one: both give -1007.
SimReply SimApi::getDeviceDetail(Call& c) {
    const QString id = c.req.query(QStringLiteral("id")).value_or(QString());
    if (id.isEmpty())
        return missing();
    const Device* d = ownedDevice(c, id);
    if (!d)
        return SimReply::error(-1007);
    return SimReply::ok(deviceJson(*d));
}

SimReply SimApi::modifyDevice(Call& c) {
    const auto id = c.params.text("id");
    const auto name = c.params.text("deviceName");
    if (!id || id->isEmpty())
        return missing();
    if (!name || name->isEmpty() || name->size() > 24)
        return SimReply::error(10000006);
    Device* d = ownedDevice(c, *id);
    if (!d)
        return SimReply::error(-1007);
    d->deviceName = *name;
    markDirty();
    return SimReply::ok(true);
}

// An account with no devices gets an empty array.
SimReply SimApi::getBindList(Call& c) {
    QJsonArray list;
    for (const auto& d : store_->devices)
        if (d.ownerId == c.account->id)
            list.append(deviceJson(d));
    return SimReply::ok(list);
}

// Any caller gets every node, each with region code and IPv4 only; the port is not sent.
SimReply SimApi::getServerNode(Call&) {
    QJsonArray list;
    for (const auto& n : store_->serverNodes)
        list.append(QJsonObject{{"regionCode", n.regionCode}, {"ipv4", n.ipv4}});
    return SimReply::ok(list);
}

// An optional mac must match the device when given. Every network on the device is dropped,
// whatever its account, because the filter compares only the device id.
SimReply SimApi::unbindDevice(Call& c) {
    const QString id = c.req.query(QStringLiteral("id")).value_or(QString());
    const QString mac = c.req.query(QStringLiteral("mac")).value_or(QString());
    if (id.isEmpty())
        return missing();
    Device* d = ownedDevice(c, id);
    if (!d || (!mac.isEmpty() && mac != d->mac))
        return SimReply::error(-1007);
    d->ownerId.clear();
    d->deviceName.clear();
    // A device that was just released waits to be bound again.
    d->bindMode = true;
    networks_.removeIf([&](const SimNetwork& n) { return n.deviceId == id; });
    markDirty();
    log(QStringLiteral("device %1 unbound by %2").arg(id, c.account->username));
    return SimReply::ok(true);
}

// Shared by connect and reconnect, which differ only in the word they log. The device must be the
// caller's and online (10000005), and at least one relay node must exist (50003188).
SimReply SimApi::makeNetwork(Call& c, bool reconnect) {
    const QString deviceId = c.params.text("accessDeviceId").value_or(QString());
    if (deviceId.isEmpty())
        return missing();
    const Device* d = ownedDevice(c, deviceId);
    if (!d)
        return SimReply::error(-1007);
    if (!d->online)
        return SimReply::error(10000005);
    if (store_->serverNodes.isEmpty())
        return SimReply::error(50003188);

    // Latencies arrive as strings per IPv4 address. Entries that don't parse as integers are
    // ignored, and an unmeasured node counts as 10000 ms.
    QHash<QString, int> latency;
    for (const auto& v : c.params.value("latencyInfo").toArray()) {
        const QJsonObject o = v.toObject();
        bool ok = false;
        const int ms = o.value("latencyTime").toString().toInt(&ok);
        if (ok)
            latency.insert(o.value("ipv4").toString(), ms);
    }
    QStringList skip;
    for (const auto& v : c.params.value("skipServerNode").toArray())
        if (v.isString())
            skip.append(v.toString());

    // The node with the lowest measured latency that is not to be skipped;
    // when every node is to be skipped, the best one all the same.
    QList<ServerNode> ranked = store_->serverNodes;
    // A stable sort keeps store order among equal latencies. For example, A unmeasured, B 40 and C
    // 40 rank B, C, A, and a skip list naming B's region picks C.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const ServerNode& a, const ServerNode& b) {
        return latency.value(a.ipv4, 10000) < latency.value(b.ipv4, 10000);
    });
    auto chosen = std::find_if(ranked.cbegin(), ranked.cend(), [&](const ServerNode& n) {
        return !skip.contains(n.ipv4) && !skip.contains(n.regionCode);
    });
    const ServerNode relay = chosen != ranked.cend() ? *chosen : ranked.first();

    // A key failure gives 50003189 before the counter moves, so client addresses stay consecutive.
    const auto keys = generateX25519KeyPair();
    if (!keys)
        return SimReply::error(50003189);
    const int n = networkCounter_++;
    SimNetwork net;
    net.networkId = QStringLiteral("net-") + randomHex(8);
    net.networkName = QStringLiteral("kvm-") + d->id;
    net.accountId = c.account->id;
    net.deviceId = d->id;
    net.mac = d->mac;
    net.channelIp = d->channelIp;
    net.clientAddress =
        QStringLiteral("10.88.%1.%2/16").arg(128 + (n / 250) % 100).arg(n % 250 + 2);
    net.clientPrivateKey = keys->privateKey;
    net.clientPublicKey = keys->publicKey;
    net.relay = relay;
    net.createdMs = now();
    // An earlier network of the same account and device is dropped first, so reconnect replaces it
    // instead of adding a second one.
    networks_.removeIf([&](const SimNetwork& o) {
        return o.accountId == net.accountId && o.deviceId == net.deviceId;
    });
    networks_.append(net);
    log(QStringLiteral("network %1 %2 for device %3 through relay %4 %5:%6")
            .arg(net.networkId,
                 reconnect ? QStringLiteral("reconnected") : QStringLiteral("connected"), d->id,
                 relay.regionCode, relay.ipv4)
            .arg(relay.port));
    return SimReply::ok(networkJson(net));
}

SimReply SimApi::connect(Call& c) {
    return makeNetwork(c, false);
}

SimReply SimApi::reconnect(Call& c) {
    return makeNetwork(c, true);
}

// Finds the device by mac, not by id; a missing device and another owner's device both give -1007.
// The handler only checks and logs.
SimReply SimApi::restartDevice(Call& c) {
    const QString mac = c.req.query(QStringLiteral("mac")).value_or(QString());
    if (mac.isEmpty())
        return missing();
    const Device* d = store_->deviceByMac(mac);
    if (!d || d->ownerId != c.account->id)
        return SimReply::error(-1007);
    if (!d->online)
        return SimReply::error(10000005);
    log(QStringLiteral("device %1 asked to restart").arg(d->id));
    return SimReply::ok(true);
}

} // namespace cloudsim
