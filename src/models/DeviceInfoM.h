#pragma once

#include "models/OrderedJson.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// One bound device (GET "/sdwan/m-kvm/getById" and the device list).
class DeviceInfoM {
public:
    std::optional<QString> id;
    std::optional<QString> mac;
    std::optional<QString> deviceName;
    std::optional<QString> model;
    std::optional<QString> version;
    std::optional<double> onlineStatus;
    std::optional<QString> sn;
    std::optional<QString> ddns;
    std::optional<QString> deviceType;
    std::optional<QString> deviceIp;
    std::optional<QString> displayStatus;

    static std::optional<DeviceInfoM> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const { return toOrderedJson().object(); }
    QByteArray toJsonText() const { return toOrderedJson().text(); }

    // Online exactly when displayStatus is "001"; onlineStatus is not consulted.
    bool isOnline() const;
    // Upper case, ":" after every two characters, at most 17 characters.
    QString macUpperCase() const;
    // The list order key: the last "."-separated part of displayStatus as a
    // decimal integer, 0 when it is not one.
    qint64 displayStatusOrder() const;

    bool operator==(const DeviceInfoM&) const = default;
};
