/*
 * Reads, writes and presents one bound device. fromJson reads eleven members, ten as texts and
 * onlineStatus as any number, and stops at the first one of the wrong type. The remaining methods
 * derive display values: an online flag from displayStatus, a colon-grouped MAC, and the sort key
 * DeviceListM uses.
 */
#include "models/DeviceInfoM.h"

#include "models/JsonRead.h"

std::optional<DeviceInfoM> DeviceInfoM::fromJson(const QJsonObject& json, QString* error) {
    using namespace jsonread;
    DeviceInfoM d;
    if (!text(json, QStringLiteral("id"), d.id, error) ||
        !text(json, QStringLiteral("mac"), d.mac, error) ||
        !text(json, QStringLiteral("deviceName"), d.deviceName, error) ||
        !text(json, QStringLiteral("model"), d.model, error) ||
        !text(json, QStringLiteral("version"), d.version, error) ||
        !number(json, QStringLiteral("onlineStatus"), d.onlineStatus, error) ||
        !text(json, QStringLiteral("sn"), d.sn, error) ||
        !text(json, QStringLiteral("ddns"), d.ddns, error) ||
        !text(json, QStringLiteral("deviceType"), d.deviceType, error) ||
        !text(json, QStringLiteral("deviceIp"), d.deviceIp, error) ||
        !text(json, QStringLiteral("displayStatus"), d.displayStatus, error))
        return std::nullopt;
    return d;
}

OrderedJson DeviceInfoM::toOrderedJson() const {
    OrderedJson j;
    j.add(QStringLiteral("id"), id)
        .add(QStringLiteral("mac"), mac)
        .add(QStringLiteral("deviceName"), deviceName)
        .add(QStringLiteral("model"), model)
        .add(QStringLiteral("version"), version)
        .add(QStringLiteral("onlineStatus"), onlineStatus)
        .add(QStringLiteral("sn"), sn)
        .add(QStringLiteral("ddns"), ddns)
        .add(QStringLiteral("deviceType"), deviceType)
        .add(QStringLiteral("deviceIp"), deviceIp)
        .add(QStringLiteral("displayStatus"), displayStatus);
    return j;
}

bool DeviceInfoM::isOnline() const {
    // An absent displayStatus compares unequal to "001", so it counts as offline.
    return displayStatus == QStringLiteral("001");
}

QString DeviceInfoM::macUpperCase() const {
    if (!mac || mac->isEmpty())
        return {};
    const QString upper = mac->toUpper();
    QString grouped;
    grouped.reserve(upper.size() + upper.size() / 2);
    // Each full pair of characters gets a ":" after it, and an odd last character is copied alone:
    // "aabbc" gives "AA:BB:C".
    for (qsizetype i = 0; i < upper.size(); i += 2) {
        if (i + 1 < upper.size()) {
            grouped += upper.mid(i, 2);
            grouped += QLatin1Char(':');
        } else {
            grouped += upper.at(i);
        }
    }
    // A twelve-digit MAC groups to 18 characters ending in ":", which left(17) drops:
    // "aabbccddeeff" gives "AA:BB:CC:DD:EE:FF".
    return grouped.left(17);
}

qint64 DeviceInfoM::displayStatusOrder() const {
    const QString status = displayStatus.value_or(QString());
    // lastIndexOf gives -1 when there is no ".", so mid(0) takes the whole text: "3" gives 3,
    // "a.12" gives 12, "a.b" and an absent status give 0.
    const QString last = status.mid(status.lastIndexOf(QLatin1Char('.')) + 1);
    bool ok = false;
    const qint64 key = last.toLongLong(&ok, 10);
    return ok ? key : 0;
}
