#pragma once

#include "models/OrderedJson.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// One relay server node.  `latency` (ms) is set only by the latency
// measurement, never read from the cloud.
class ServerNodeM {
public:
    std::optional<QString> regionCode;
    std::optional<QString> ipv4;
    std::optional<double> latency;

    static std::optional<ServerNodeM> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const { return toOrderedJson().object(); }
    QByteArray toJsonText() const { return toOrderedJson().text(); }
    QString toString() const;

    bool operator==(const ServerNodeM&) const = default;
};

// The relay server nodes.  The member is spelled "serverNodelist".
class ServerNodeListM {
public:
    std::optional<QList<ServerNodeM>> serverNodelist;

    // An array gives the list; any other value leaves it absent.
    static std::optional<ServerNodeListM> fromJson(const QJsonValue& json,
                                                   QString* error = nullptr);
    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const { return toOrderedJson().object(); }
    QByteArray toJsonText() const { return toOrderedJson().text(); }

    bool operator==(const ServerNodeListM&) const = default;
};
