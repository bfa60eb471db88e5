// The parts of StorageTool that store cloud models: the user record and the
// device-list cache.
#include "core/log/LogData.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "models/DeviceInfoM.h"
#include "models/UserInfoM.h"

#include <QJsonDocument>
#include <QJsonParseError>

// A null user removes the key; otherwise the model's JSON text is stored as a string.
bool StorageTool::saveUserInfo(const UserInfoM* user) {
    if (!user)
        return SpUtil::getInstance().remove(kUserInfo);
    return SpUtil::getInstance().putString(kUserInfo, QString::fromUtf8(user->toJsonText()));
}

// Gives none when the key is absent. A parse failure or a fromJson failure is logged locally and
// also gives none.
std::optional<UserInfoM> StorageTool::getUserInfo() {
    const auto stored = SpUtil::getInstance().getString(kUserInfo);
    if (!stored)
        return std::nullopt;
    // The record holds personal data: a failure names the reason only.
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        LogData::addLog(QStringLiteral("Stored user record is not a JSON object; ignored"),
                        LogType::local);
        return std::nullopt;
    }
    QString reason;
    // On failure, fromJson fills reason, and only that reason goes into the log.
    auto user = UserInfoM::fromJson(doc.object(), &reason);
    if (!user)
        LogData::addLog(QStringLiteral("Stored user record unreadable (%1); ignored").arg(reason),
                        LogType::local);
    return user;
}

// The key depends on the current channel, and an empty list removes the key.
bool StorageTool::saveDeviceList(const QList<DeviceInfoM>& list) {
    QList<QJsonObject> objects;
    objects.reserve(list.size());
    for (const auto& device : list)
        objects.append(device.toJson());
    return SpUtil::getInstance().putObjectList(deviceListKey(), objects);
}

std::optional<QList<DeviceInfoM>> StorageTool::localDeviceList() {
    // The lambda is given the explicit std::function type because getObjList takes std::function
    // and cannot deduce T from a lambda; here T is std::optional<DeviceInfoM>.
    const std::function<std::optional<DeviceInfoM>(const QJsonObject&)> read =
        [](const QJsonObject& map) { return DeviceInfoM::fromJson(map); };
    const auto stored = SpUtil::getInstance().getObjList(deviceListKey(), read);
    if (!stored)
        return std::nullopt;
    // A damaged entry drops only itself; the next device-list request rewrites the cache.
    QList<DeviceInfoM> devices;
    devices.reserve(stored->size());
    for (const auto& device : *stored) {
        if (device)
            devices.append(*device);
    }
    // Example: with 5 stored entries of which 2 are unreadable, this logs "2 unreadable entries
    // skipped" and returns 3 devices.
    if (devices.size() != stored->size())
        LogData::addLog(QStringLiteral("Cached device list: %1 unreadable entries skipped")
                            .arg(stored->size() - devices.size()),
                        LogType::local);
    return devices;
}
