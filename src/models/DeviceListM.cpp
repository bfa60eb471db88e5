/*
 * Reads the bound-device list from a JSON array, reading each element with DeviceInfoM::fromJson,
 * and sorts it by displayStatusOrder. It writes the list back as an object with a single "list"
 * member.
 */
#include "models/DeviceListM.h"

#include "models/JsonRead.h"

#include <algorithm>

std::optional<DeviceListM> DeviceListM::fromJson(const QJsonValue& json, QString* error) {
    DeviceListM m;
    // A value that is not an array, null included, is not an error: it yields a model whose list
    // is absent.
    if (!json.isArray())
        return m;
    QList<DeviceInfoM> devices;
    if (!jsonread::objectList<DeviceInfoM>(json.toArray(), QStringLiteral("list"), devices,
                                           &DeviceInfoM::fromJson, error))
        return std::nullopt;
    sortDevices(devices);
    m.list = std::move(devices);
    return m;
}

OrderedJson DeviceListM::toOrderedJson() const {
    OrderedJson j;
    if (!list)
        return j.add(QStringLiteral("list"), QJsonValue(QJsonValue::Null));
    QList<OrderedJson> items;
    for (const auto& d : *list)
        items.append(d.toOrderedJson());
    return j.add(QStringLiteral("list"), items);
}

void DeviceListM::sortDevices(QList<DeviceInfoM>& devices) {
    // stable_sort keeps the incoming order among devices with equal keys, such as every device
    // whose key falls back to 0.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const DeviceInfoM& a, const DeviceInfoM& b) {
                         return a.displayStatusOrder() < b.displayStatusOrder();
                     });
}
