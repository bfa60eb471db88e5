/*
 * Keeps two views of one JSON object in step: a QJsonObject for lookups, and a byte string of its
 * members in the order they were added. Every add ends in addMember, which appends "key":text to
 * members_ and inserts the value into object_. Nested objects and arrays contribute their own
 * ordered text, so the order holds at every depth. Adding a key twice leaves the last value in
 * object_ but both entries in members_.
 */
#include "models/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>

// For example, the value 25 gives [25], and stripping the first and last byte leaves 25. A string
// is escaped by Qt in the same way.
QByteArray OrderedJson::valueText(const QJsonValue& value) {
    // QJsonDocument writes only arrays and objects: wrap and unwrap.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Two objects give [{"a":1},{"b":2}]; an empty list gives [].
QByteArray OrderedJson::arrayText(const QList<OrderedJson>& values) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        out += values.at(i).text();
    }
    out += ']';
    return out;
}

void OrderedJson::addMember(const QString& key, const QJsonValue& value, const QByteArray& text) {
    // A comma goes only between members, never before the first.
    if (!members_.isEmpty())
        members_ += ',';
    // The key goes through valueText so that quotes and control characters in it are JSON-escaped.
    members_ += valueText(QJsonValue(key));
    members_ += ':';
    members_ += text;
    object_.insert(key, value);
}

OrderedJson& OrderedJson::add(const QString& key, const QJsonValue& value) {
    addMember(key, value, valueText(value));
    return *this;
}

OrderedJson& OrderedJson::add(const QString& key, const OrderedJson& value) {
    // The nested object supplies its QJsonObject for object_ and its ordered text for members_.
    addMember(key, value.object(), value.text());
    return *this;
}

// The array is built twice, as QJsonArray from each element's object and as text from each
// element's ordered text.
OrderedJson& OrderedJson::add(const QString& key, const QList<OrderedJson>& values) {
    QJsonArray array;
    for (const auto& v : values)
        array.append(v.object());
    addMember(key, array, arrayText(values));
    return *this;
}

OrderedJson& OrderedJson::add(const QString& key, const std::optional<QString>& value) {
    return add(key, value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null));
}

OrderedJson& OrderedJson::add(const QString& key, const std::optional<qint64>& value) {
    return add(key, value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null));
}

OrderedJson& OrderedJson::add(const QString& key, const std::optional<double>& value) {
    return add(key, value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null));
}

OrderedJson& OrderedJson::add(const QString& key, const std::optional<bool>& value) {
    return add(key, value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null));
}

// With no members this gives {}.
QByteArray OrderedJson::text() const {
    return '{' + members_ + '}';
}
