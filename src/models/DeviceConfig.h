#pragma once

#include "models/OrderedJson.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One device of a network handed out by the cloud: its MAC and its address
// inside the tunnel.
class DeviceConfig {
public:
    std::optional<QString> mac;
    std::optional<QString> channelIp;

    static std::optional<DeviceConfig> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const { return toOrderedJson().object(); }
    QByteArray toJsonText() const { return toOrderedJson().text(); }

    // The one lookup of a device in a kvmList; every caller goes through it so
    // the console address and the tunnel's connection record always name the
    // same device.  MACs are compared with every ":" removed and in lower
    // case; an absent or empty MAC on either side never matches; of several
    // matches the last one wins.
    static std::optional<DeviceConfig> findByMac(const QList<DeviceConfig>& kvmList,
                                                 const std::optional<QString>& mac);

    bool operator==(const DeviceConfig&) const = default;
};
