#pragma once

#include "models/DeviceInfoM.h"

#include <QJsonValue>
#include <QList>
#include <optional>

// The bound-device list, ordered by DeviceInfoM::displayStatusOrder.
class DeviceListM {
public:
    std::optional<QList<DeviceInfoM>> list;

    // An array gives the sorted list; any other value leaves `list` absent.
    // None when an element is not an object or not a readable device.
    static std::optional<DeviceListM> fromJson(const QJsonValue& json, QString* error = nullptr);
    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const { return toOrderedJson().object(); }
    QByteArray toJsonText() const { return toOrderedJson().text(); }

    // Ascending by displayStatusOrder; equal keys keep their order.
    static void sortDevices(QList<DeviceInfoM>& devices);

    bool operator==(const DeviceListM&) const = default;
};
