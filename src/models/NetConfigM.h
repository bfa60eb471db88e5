#pragma once

#include "models/DeviceConfig.h"
#include "models/NetConfig.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// A network handed out by the cloud for a console connection (the reply of
// network connect and reconnect).
class NetConfigM {
public:
    std::optional<QString> networkId;
    std::optional<QString> networkName;
    std::optional<NetConfig> netConfig;
    std::optional<QList<DeviceConfig>> kvmList;

    // A "connectionInfo" member is checked and then dropped.
    static std::optional<NetConfigM> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const { return toOrderedJson().object(); }
    QByteArray toJsonText() const { return toOrderedJson().text(); }

    // The kvmList entry of the device with this MAC (DeviceConfig::findByMac).
    std::optional<DeviceConfig> findDeviceConfig(const std::optional<QString>& mac) const;
    // That entry's channelIp; the empty text when there is none.
    QString getDeviceChannelIp(const std::optional<QString>& mac) const;

    bool operator==(const NetConfigM&) const = default;
};
