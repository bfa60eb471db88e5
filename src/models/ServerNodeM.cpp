/*
 * Reads relay server nodes and their list from JSON, writes them back as ordered JSON, and formats
 * one node for display. A node's latency is never read from JSON but is written, and it is printed
 * with the shortest round-trip digits. The list's fromJson accepts any JSON value and treats a
 * non-array as an absent list, not as an error.
 */
#include "models/ServerNodeM.h"

#include "models/JsonRead.h"

#include <QLocale>

std::optional<ServerNodeM> ServerNodeM::fromJson(const QJsonObject& json, QString* error) {
    using namespace jsonread;
    ServerNodeM n;
    // latency is not read, so it stays absent after every fromJson.
    if (!text(json, QStringLiteral("regionCode"), n.regionCode, error) ||
        !text(json, QStringLiteral("ipv4"), n.ipv4, error))
        return std::nullopt;
    return n;
}

OrderedJson ServerNodeM::toOrderedJson() const {
    OrderedJson j;
    // An absent latency is written as null.
    j.add(QStringLiteral("regionCode"), regionCode)
        .add(QStringLiteral("ipv4"), ipv4)
        .add(QStringLiteral("latency"), latency);
    return j;
}

QString ServerNodeM::toString() const {
    const QString null = QStringLiteral("null");
    // Shortest round-trip digits: 12.5 prints as 12.5 and 40.0 as 40.
    const QString ms =
        latency ? QString::number(*latency, 'g', QLocale::FloatingPointShortest) : null;
    return QStringLiteral("ServerNode(regionCode: %1, latency: %2, ipv4: %3)")
        .arg(regionCode.value_or(null), ms, ipv4.value_or(null));
}

std::optional<ServerNodeListM> ServerNodeListM::fromJson(const QJsonValue& json, QString* error) {
    ServerNodeListM m;
    // A non-array, including null, is a success with serverNodelist left absent.
    if (!json.isArray())
        return m;
    QList<ServerNodeM> nodes;
    // Any element that fails ServerNodeM::fromJson fails the whole list.
    if (!jsonread::objectList<ServerNodeM>(json.toArray(), QStringLiteral("serverNodelist"), nodes,
                                           &ServerNodeM::fromJson, error))
        return std::nullopt;
    m.serverNodelist = std::move(nodes);
    return m;
}

OrderedJson ServerNodeListM::toOrderedJson() const {
    OrderedJson j;
    // An absent list becomes "serverNodelist":null; the returned reference is copied into the
    // result.
    if (!serverNodelist)
        return j.add(QStringLiteral("serverNodelist"), QJsonValue(QJsonValue::Null));
    QList<OrderedJson> items;
    for (const auto& n : *serverNodelist)
        items.append(n.toOrderedJson());
    return j.add(QStringLiteral("serverNodelist"), items);
}
