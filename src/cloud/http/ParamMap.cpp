/*
 * Holds request parameters as an ordered list of entries, each with its key, its value and a JSON
 * text fixed when added, and renders them as a JSON body, a form or query string, or a masked log
 * line. Duplicate keys are all kept and sent; value gives the first.
 */
#include "cloud/http/ParamMap.h"

#include "core/log/SecretMask.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {

// Log form of one value: strings and numbers unquoted, nulls as null, containers recursively.
QString logValue(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
    case QJsonValue::String:
        return ParamMap::fieldText(value);
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue& v : value.toArray())
            parts << logValue(v);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QJsonValue::Object: {
        QStringList parts;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            parts << it.key() + QStringLiteral(": ") + logValue(it.value());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    }
    return QString();
}

QByteArray encodeField(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

} // namespace

ParamMap& ParamMap::add(const QString& key, const QString& value) {
    return add(key, QJsonValue(value));
}

ParamMap& ParamMap::add(const QString& key, const std::optional<QString>& value) {
    // An absent optional still adds the key with a null value; only removeNulls drops it.
    return add(key, value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null));
}

ParamMap& ParamMap::add(const QString& key, bool value) {
    return add(key, QJsonValue(value));
}

ParamMap& ParamMap::add(const QString& key, const QJsonValue& value) {
    // The text stored here is what toJson writes, so the value is never serialised again.
    entries_.append({key, value, OrderedJson::valueText(value)});
    return *this;
}

ParamMap& ParamMap::add(const QString& key, const OrderedJson& value) {
    entries_.append({key, value.object(), value.text()});
    return *this;
}

ParamMap& ParamMap::add(const QString& key, const QList<OrderedJson>& values) {
    QJsonArray array;
    for (const OrderedJson& v : values)
        array.append(v.object());
    entries_.append({key, array, OrderedJson::arrayText(values)});
    return *this;
}

ParamMap& ParamMap::add(const QString& key, const std::optional<QList<OrderedJson>>& values) {
    if (!values)
        return add(key, QJsonValue(QJsonValue::Null));
    return add(key, *values);
}

ParamMap& ParamMap::removeNulls() {
    // Drops every entry whose value is null or undefined, each duplicate checked on its own.
    entries_.removeIf([](const Entry& e) { return e.value.isNull() || e.value.isUndefined(); });
    return *this;
}

std::optional<QJsonValue> ParamMap::value(const QString& key) const {
    for (const Entry& e : entries_)
        if (e.key == key)
            return e.value;
    return std::nullopt;
}

QByteArray ParamMap::toJson() const {
    // Keys are escaped as JSON strings and joined with the stored texts in insertion order:
    // add("a", "x").add("b", true) gives {"a":"x","b":true}, an empty map {}.
    QByteArray out = "{";
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (i > 0)
            out += ',';
        out += OrderedJson::valueText(QJsonValue(entries_.at(i).key));
        out += ':';
        out += entries_.at(i).json;
    }
    out += '}';
    return out;
}

// Null and undefined give empty text, so a null entry goes into a form as key= with nothing after
// it.
QString ParamMap::fieldText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QString();
    default:
        return QString::fromUtf8(OrderedJson::valueText(value));
    }
}

QByteArray ParamMap::toForm() const {
    // Keys and values are percent-encoded from UTF-8, so add("q", "a b&c") gives q=a%20b%26c; an
    // empty map gives empty text.
    QByteArray out;
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (i > 0)
            out += '&';
        const Entry& e = entries_.at(i);
        out += encodeField(e.key);
        out += '=';
        // A nested value (no operation sends one in a form) goes as its JSON text.
        out += encodeField(e.value.isObject() || e.value.isArray() ? QString::fromUtf8(e.json)
                                                                   : fieldText(e.value));
    }
    return out;
}

QString ParamMap::toQuery() const {
    // Percent-encoded output is plain ASCII, so reading it as Latin-1 keeps every byte.
    return QString::fromLatin1(toForm());
}

QString ParamMap::toLogText() const {
    QStringList parts;
    for (const Entry& e : entries_) {
        // When SecretMask marks the entry secret and its value is not null, the mask stands for
        // the whole value; otherwise maskJson runs over the value before it is formatted.
        const QString shown = SecretMask::isSecretMember(e.key, e.value) && !e.value.isNull()
                                  ? SecretMask::kMask
                                  : logValue(SecretMask::maskJson(e.value));
        parts << e.key + QStringLiteral(": ") + shown;
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}
