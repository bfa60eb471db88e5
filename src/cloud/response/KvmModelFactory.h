/*
 * Converts an envelope's info into the payload type, with the reader chosen at compile time. Text
 * and booleans are taken directly. Object models pass needObject and then T::fromJson with the
 * object, and list models pass needArray and then T::fromJson with the value. QJsonValue passes
 * through unchanged, and any other type fails to compile. typeName gives the display name of each
 * handled type, and "dynamic" for any other.
 */
#pragma once

#include "models/DeviceInfoM.h"
#include "models/DeviceListM.h"
#include "models/NetConfigM.h"
#include "models/ServerNodeM.h"
#include "models/UserInfoM.h"

#include <QJsonValue>
#include <QString>
#include <optional>
#include <type_traits>

// Turns an envelope's "info" into the payload type an operation asks for.
// An untyped operation (QJsonValue) gets the info as decoded.
class KvmModelFactory {
public:
    // None, with the reason in *error, when the info has the wrong shape.
    template <typename T>
    static std::optional<T> generateOBJ(const QJsonValue& info, QString* error = nullptr);

    // For example, typeName<DeviceListM>() gives "DeviceListM", while typeName<QJsonValue>() gives
    // "dynamic".
    template <typename T> static QString typeName();

private:
    static std::optional<QJsonObject> needObject(const QJsonValue& info, QString* error);
    static bool needArray(const QJsonValue& info, QString* error);
};

template <typename T>
std::optional<T> KvmModelFactory::generateOBJ(const QJsonValue& info, QString* error) {
    // No conversion is attempted: a numeric info fails for QString, and the text "true" fails for
    // bool.
    if constexpr (std::is_same_v<T, QString>) {
        if (!info.isString()) {
            if (error)
                *error = QStringLiteral("info is not a text");
            return std::nullopt;
        }
        return info.toString();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!info.isBool()) {
            if (error)
                *error = QStringLiteral("info is not a boolean");
            return std::nullopt;
        }
        return info.toBool();
    } else if constexpr (std::is_same_v<T, DeviceInfoM> || std::is_same_v<T, UserInfoM> ||
                         std::is_same_v<T, NetConfigM>) {
        const std::optional<QJsonObject> object = needObject(info, error);
        if (!object)
            return std::nullopt;
        // The shape check passed, but T::fromJson can still fail and write its own reason to
        // error.
        return T::fromJson(*object, error);
    } else if constexpr (std::is_same_v<T, DeviceListM> || std::is_same_v<T, ServerNodeListM>) {
        if (!needArray(info, error))
            return std::nullopt;
        return T::fromJson(info, error);
    } else {
        // The static_assert turns a payload type with no reader into a build error rather than a
        // runtime failure.
        static_assert(std::is_same_v<T, QJsonValue>, "no reader for this payload type");
        return info;
    }
}

template <typename T> QString KvmModelFactory::typeName() {
    if constexpr (std::is_same_v<T, QString>)
        return QStringLiteral("String");
    else if constexpr (std::is_same_v<T, bool>)
        return QStringLiteral("bool");
    else if constexpr (std::is_same_v<T, DeviceInfoM>)
        return QStringLiteral("DeviceInfoM");
    else if constexpr (std::is_same_v<T, DeviceListM>)
        return QStringLiteral("DeviceListM");
    else if constexpr (std::is_same_v<T, UserInfoM>)
        return QStringLiteral("UserInfoM");
    else if constexpr (std::is_same_v<T, NetConfigM>)
        return QStringLiteral("NetConfigM");
    else if constexpr (std::is_same_v<T, ServerNodeListM>)
        return QStringLiteral("ServerNodeListM");
    else
        return QStringLiteral("dynamic");
}
