/*
 * Reads the cloud's network reply into NetConfigM, writes it back as ordered JSON, and finds a
 * device's kvmList entry by MAC. fromJson reads the scalar members and kvmList first, then the
 * nested "netConfig" and "connectionInfo" objects. A nested failure's reason is prefixed with that
 * member's key. getDeviceChannelIp builds on findDeviceConfig, which returns nothing when the list
 * is absent.
 */
#include "models/NetConfigM.h"

#include "models/Connection.h"
#include "models/JsonRead.h"

std::optional<NetConfigM> NetConfigM::fromJson(const QJsonObject& json, QString* error) {
    using namespace jsonread;
    NetConfigM m;
    // Each kvmList element goes through DeviceConfig::fromJson; one bad element fails the whole
    // reply.
    if (!text(json, QStringLiteral("networkId"), m.networkId, error) ||
        !text(json, QStringLiteral("networkName"), m.networkName, error) ||
        !objectList<DeviceConfig>(json, QStringLiteral("kvmList"), m.kvmList,
                                  &DeviceConfig::fromJson, error))
        return std::nullopt;

    std::optional<QJsonObject> config;
    if (!object(json, QStringLiteral("netConfig"), config, error))
        return std::nullopt;
    // An absent "netConfig" is accepted and leaves netConfig empty; only a present but invalid one
    // is an error.
    if (config) {
        QString inner;
        m.netConfig = NetConfig::fromJson(*config, &inner);
        if (!m.netConfig) {
            setError(error, QStringLiteral("\"netConfig\": ") + inner);
            return std::nullopt;
        }
    }

    std::optional<QJsonObject> info;
    if (!object(json, QStringLiteral("connectionInfo"), info, error))
        return std::nullopt;
    if (info) {
        QString inner;
        // Only the success of the parse matters; its result is discarded, so toOrderedJson has
        // nothing to write for it.
        if (!P2pConnectionInfo::fromJson(*info, &inner)) {
            setError(error, QStringLiteral("\"connectionInfo\": ") + inner);
            return std::nullopt;
        }
    }
    return m;
}

OrderedJson NetConfigM::toOrderedJson() const {
    OrderedJson j;
    // An absent kvmList is written as an explicit null, whereas an absent netConfig is omitted
    // entirely.
    j.add(QStringLiteral("networkId"), networkId).add(QStringLiteral("networkName"), networkName);
    if (kvmList) {
        QList<OrderedJson> items;
        for (const auto& d : *kvmList)
            items.append(d.toOrderedJson());
        j.add(QStringLiteral("kvmList"), items);
    } else {
        j.add(QStringLiteral("kvmList"), QJsonValue(QJsonValue::Null));
    }
    if (netConfig)
        j.add(QStringLiteral("netConfig"), netConfig->toOrderedJson());
    return j;
}

// With no list there is nothing to search, so findByMac is not called.
std::optional<DeviceConfig> NetConfigM::findDeviceConfig(const std::optional<QString>& mac) const {
    if (!kvmList)
        return std::nullopt;
    return DeviceConfig::findByMac(*kvmList, mac);
}

QString NetConfigM::getDeviceChannelIp(const std::optional<QString>& mac) const {
    const auto device = findDeviceConfig(mac);
    // A missing device and a device without channelIp both yield an empty QString, so callers
    // cannot tell the two apart.
    return device ? device->channelIp.value_or(QString()) : QString();
}
