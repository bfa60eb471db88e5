#pragma once

#include "models/OrderedJson.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// A body or query map that keeps its members in the order they were added,
// so JSON and form bodies go out exactly as the operation writes them.
class ParamMap {
public:
    struct Entry {
        QString key;
        QJsonValue value; // for form, query and the log
        QByteArray json;  // the value as ordered JSON text
    };

    ParamMap& add(const QString& key, const QString& value);
    ParamMap& add(const QString& key, const char* value) {
        return add(key, QString::fromUtf8(value));
    }
    ParamMap& add(const QString& key, const std::optional<QString>& value); // absent: null
    ParamMap& add(const QString& key, bool value);
    ParamMap& add(const QString& key, const QJsonValue& value);
    ParamMap& add(const QString& key, const OrderedJson& value);
    ParamMap& add(const QString& key, const QList<OrderedJson>& values);
    ParamMap& add(const QString& key,
                  const std::optional<QList<OrderedJson>>& values); // absent: null

    // Drops every member whose value is null or absent ("no nulls").
    ParamMap& removeNulls();

    bool isEmpty() const { return entries_.isEmpty(); }
    qsizetype size() const { return entries_.size(); }
    const QList<Entry>& entries() const { return entries_; }
    std::optional<QJsonValue> value(const QString& key) const;

    // {"a":1,"b":"x"} in insertion order.
    QByteArray toJson() const;
    // a=1&b=x, names and values percent-encoded.
    QByteArray toForm() const;
    // The same encoding, for a URL query.
    QString toQuery() const;
    // {a: 1, b: x}, with the values of secret members masked (SecretMask).
    QString toLogText() const;

    // A member's value as a form or query field: texts as they are, numbers
    // and booleans in JSON notation, null as the empty text.
    static QString fieldText(const QJsonValue& value);

private:
    QList<Entry> entries_;
};
