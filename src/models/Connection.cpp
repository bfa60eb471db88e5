/*
 * Reads and writes tunnel connection records and the connectionInfo that carries a list of them,
 * using the jsonread readers and OrderedJson. Each fromJson fills a fresh object member by member;
 * absent or null members stay empty, and a member of the wrong type ends the read with none.
 * P2pConnectionInfo reads its list through Connection::fromJson and writes it back through
 * Connection::toOrderedJson.
 */
#include "models/Connection.h"

#include "models/JsonRead.h"

std::optional<Connection> Connection::fromJson(const QJsonObject& json, QString* error) {
    using namespace jsonread;
    Connection c;
    // The || chain stops at the first failing reader, so later members are not examined and *error
    // holds only that reader's reason.
    if (!text(json, QStringLiteral("id"), c.id, error) ||
        !text(json, QStringLiteral("target"), c.target, error) ||
        !integer(json, QStringLiteral("type"), c.type, error) ||
        !text(json, QStringLiteral("allowedIps"), c.allowedIps, error) ||
        !boolean(json, QStringLiteral("sourceToTarget"), c.sourceToTarget, error) ||
        !boolean(json, QStringLiteral("targetToSource"), c.targetToSource, error))
        return std::nullopt;
    return c;
}

OrderedJson Connection::toOrderedJson() const {
    OrderedJson j;
    // Members are added in the order they are read, and each optional goes to OrderedJson::add
    // whether present or not.
    j.add(QStringLiteral("id"), id)
        .add(QStringLiteral("target"), target)
        .add(QStringLiteral("type"), type)
        .add(QStringLiteral("allowedIps"), allowedIps)
        .add(QStringLiteral("sourceToTarget"), sourceToTarget)
        .add(QStringLiteral("targetToSource"), targetToSource);
    return j;
}

std::optional<P2pConnectionInfo> P2pConnectionInfo::fromJson(const QJsonObject& json,
                                                             QString* error) {
    using namespace jsonread;
    P2pConnectionInfo p;
    if (!integer(json, QStringLiteral("rate"), p.rate, error) ||
        !text(json, QStringLiteral("source"), p.source, error) ||
        !objectList<Connection>(json, QStringLiteral("connection"), p.connection,
                                &Connection::fromJson, error))
        return std::nullopt;
    return p;
}

OrderedJson P2pConnectionInfo::toOrderedJson() const {
    OrderedJson j;
    j.add(QStringLiteral("rate"), rate).add(QStringLiteral("source"), source);
    // An absent list leaves out the "connection" member, while an empty list is still added.
    if (connection) {
        QList<OrderedJson> items;
        for (const auto& c : *connection)
            items.append(c.toOrderedJson());
        j.add(QStringLiteral("connection"), items);
    }
    return j;
}
