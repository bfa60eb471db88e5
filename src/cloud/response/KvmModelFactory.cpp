/*
 * Shape checks for generateOBJ. Each one writes a reason only when an error pointer is given.
 * needArray returns no value because the list models read the original value themselves.
 */
#include "cloud/response/KvmModelFactory.h"

std::optional<QJsonObject> KvmModelFactory::needObject(const QJsonValue& info, QString* error) {
    if (!info.isObject()) {
        if (error)
            *error = QStringLiteral("info is not an object");
        return std::nullopt;
    }
    return info.toObject();
}

bool KvmModelFactory::needArray(const QJsonValue& info, QString* error) {
    if (!info.isArray()) {
        if (error)
            *error = QStringLiteral("info is not an array");
        return false;
    }
    return true;
}
