/*
 * Implements the typed member readers declared in JsonRead.h. Each reader first clears its output,
 * so an absent or failed read never leaves an earlier value behind. It then treats undefined and
 * null alike as absent and returns true, and otherwise checks the JSON type before copying the
 * value. A type mismatch goes through wrongType, which sets a reason naming only the key and the
 * expected kind.
 */
#include "models/JsonRead.h"

#include <QVariant>

namespace jsonread {

namespace {

bool absent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// Returns false so that a reader can return its result directly; key "rate" gives the reason
// "\"rate\" is not an integer".
bool wrongType(QString* error, const QString& key, const char* expected) {
    setError(error, QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(expected)));
    return false;
}

} // namespace

// A null error pointer lets a caller skip the reason.
void setError(QString* error, const QString& reason) {
    if (error)
        *error = reason;
}

bool text(const QJsonObject& object, const QString& key, std::optional<QString>& out,
          QString* error) {
    out.reset();
    const QJsonValue value = object.value(key);
    if (absent(value))
        return true;
    if (!value.isString())
        return wrongType(error, key, "a text");
    out = value.toString();
    return true;
}

bool integer(const QJsonObject& object, const QString& key, std::optional<qint64>& out,
             QString* error) {
    out.reset();
    const QJsonValue value = object.value(key);
    if (absent(value))
        return true;
    // Whole numbers that fit 64 bits are kept as integers; anything else
    // (1.5, 1e30) arrives as a double.
    if (!value.isDouble() || value.toVariant().typeId() != QMetaType::LongLong)
        return wrongType(error, key, "an integer");
    // Reached only when the variant check found a whole number that fits qint64, so the conversion
    // is exact: 42 passes, while 1.5 fails above.
    out = value.toInteger();
    return true;
}

bool number(const QJsonObject& object, const QString& key, std::optional<double>& out,
            QString* error) {
    out.reset();
    const QJsonValue value = object.value(key);
    if (absent(value))
        return true;
    // Whole and real numbers both pass, so 1 and 0.5 are both accepted.
    if (!value.isDouble())
        return wrongType(error, key, "a number");
    out = value.toDouble();
    return true;
}

bool boolean(const QJsonObject& object, const QString& key, std::optional<bool>& out,
             QString* error) {
    out.reset();
    const QJsonValue value = object.value(key);
    if (absent(value))
        return true;
    if (!value.isBool())
        return wrongType(error, key, "a boolean");
    out = value.toBool();
    return true;
}

bool object(const QJsonObject& object, const QString& key, std::optional<QJsonObject>& out,
            QString* error) {
    out.reset();
    const QJsonValue value = object.value(key);
    if (absent(value))
        return true;
    if (!value.isObject())
        return wrongType(error, key, "an object");
    out = value.toObject();
    return true;
}

} // namespace jsonread
