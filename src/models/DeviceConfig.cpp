/*
 * Reads and writes one device's MAC and tunnel address, and finds a device in a list by MAC.
 * findByMac normalises both sides with comparableMac before comparing.
 */
#include "models/DeviceConfig.h"

#include "models/JsonRead.h"

namespace {

// An absent MAC gives an empty string, which findByMac treats as no match.
QString comparableMac(const std::optional<QString>& mac) {
    if (!mac)
        return {};
    QString m = *mac;
    return m.remove(QLatin1Char(':')).toLower();
}

} // namespace

std::optional<DeviceConfig> DeviceConfig::fromJson(const QJsonObject& json, QString* error) {
    using namespace jsonread;
    DeviceConfig d;
    if (!text(json, QStringLiteral("mac"), d.mac, error) ||
        !text(json, QStringLiteral("channelIp"), d.channelIp, error))
        return std::nullopt;
    return d;
}

OrderedJson DeviceConfig::toOrderedJson() const {
    OrderedJson j;
    j.add(QStringLiteral("mac"), mac).add(QStringLiteral("channelIp"), channelIp);
    return j;
}

std::optional<DeviceConfig> DeviceConfig::findByMac(const QList<DeviceConfig>& kvmList,
                                                    const std::optional<QString>& mac) {
    // A MAC of only ":" counts as empty too, so it cannot match another one.
    const QString wanted = comparableMac(mac);
    if (wanted.isEmpty())
        return std::nullopt;
    // Walked from the end so that of several equal MACs the last wins: "aa:bb" at index 0 and
    // "AABB" at index 2 give the element at 2.
    for (auto it = kvmList.crbegin(); it != kvmList.crend(); ++it) {
        if (comparableMac(it->mac) == wanted)
            return *it;
    }
    return std::nullopt;
}
