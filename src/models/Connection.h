#pragma once

#include "models/OrderedJson.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// A tunnel connection record: for the console connection, target is the
// device's channel IP and allowedIps that address + "/32".
class Connection {
public:
    std::optional<QString> id;
    std::optional<QString> target;
    std::optional<qint64> type;
    std::optional<QString> allowedIps;
    std::optional<bool> sourceToTarget;
    std::optional<bool> targetToSource;

    static std::optional<Connection> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const { return toOrderedJson().object(); }
    QByteArray toJsonText() const { return toOrderedJson().text(); }

    bool operator==(const Connection&) const = default;
};

// The "connectionInfo" of a network reply.  It is checked when read and then
// not kept.
class P2pConnectionInfo {
public:
    std::optional<qint64> rate;
    std::optional<QString> source;
    std::optional<QList<Connection>> connection;

    static std::optional<P2pConnectionInfo> fromJson(const QJsonObject& json,
                                                     QString* error = nullptr);
    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const { return toOrderedJson().object(); }
    QByteArray toJsonText() const { return toOrderedJson().text(); }

    bool operator==(const P2pConnectionInfo&) const = default;
};
