#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// A JSON object that remembers the order its members were added in.
// QJsonObject sorts its keys, so the text is built alongside it.
class OrderedJson {
public:
    OrderedJson& add(const QString& key, const QJsonValue& value);
    OrderedJson& add(const QString& key, const OrderedJson& value);
    OrderedJson& add(const QString& key, const QList<OrderedJson>& values);
    // Absent values are written as null.
    OrderedJson& add(const QString& key, const std::optional<QString>& value);
    OrderedJson& add(const QString& key, const std::optional<qint64>& value);
    OrderedJson& add(const QString& key, const std::optional<double>& value);
    OrderedJson& add(const QString& key, const std::optional<bool>& value);

    const QJsonObject& object() const { return object_; }
    // Compact JSON text with the members in insertion order.
    QByteArray text() const;

    // Compact JSON text of one value of any type.
    static QByteArray valueText(const QJsonValue& value);
    static QByteArray arrayText(const QList<OrderedJson>& values);

private:
    void addMember(const QString& key, const QJsonValue& value, const QByteArray& text);

    QJsonObject object_;
    QByteArray members_;
};
