#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// Readers for the members of cloud JSON.  An absent member or a null reads as
// absent; a member of another type is a failure, reported as false with a
// short reason in *error (when given).  Readers never look at the values
// beyond their type, so a reason never carries a member's content.
namespace jsonread {

void setError(QString* error, const QString& reason);

bool text(const QJsonObject& object, const QString& key, std::optional<QString>& out,
          QString* error);
// Whole numbers only (Qt's parser keeps 2.0 and 1e3 as whole numbers too).
bool integer(const QJsonObject& object, const QString& key, std::optional<qint64>& out,
             QString* error);
// Any number, whole or real.
bool number(const QJsonObject& object, const QString& key, std::optional<double>& out,
            QString* error);
bool boolean(const QJsonObject& object, const QString& key, std::optional<bool>& out,
             QString* error);
// A nested object; absent or null gives absent.
bool object(const QJsonObject& object, const QString& key, std::optional<QJsonObject>& out,
            QString* error);

// An array whose elements must all be objects, each read by `read`
// (std::optional<T>(const QJsonObject&, QString*)).  Absent or null gives absent.
template <typename T, typename Read>
bool objectList(const QJsonArray& array, const QString& what, QList<T>& out, Read read,
                QString* error) {
    out.clear();
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject()) {
            setError(error, QStringLiteral("%1[%2] is not an object").arg(what).arg(i));
            return false;
        }
        QString inner;
        std::optional<T> item = read(element.toObject(), &inner);
        if (!item) {
            setError(error, QStringLiteral("%1[%2]: %3").arg(what).arg(i).arg(inner));
            return false;
        }
        out.append(std::move(*item));
    }
    return true;
}

template <typename T, typename Read>
bool objectList(const QJsonObject& object, const QString& key, std::optional<QList<T>>& out,
                Read read, QString* error) {
    out.reset();
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray()) {
        setError(error, QStringLiteral("\"%1\" is not an array").arg(key));
        return false;
    }
    QList<T> list;
    if (!objectList<T>(value.toArray(), QStringLiteral("\"%1\"").arg(key), list, read, error))
        return false;
    out = std::move(list);
    return true;
}

} // namespace jsonread
