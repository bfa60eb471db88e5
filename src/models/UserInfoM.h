#pragma once

#include "models/OrderedJson.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// The signed-in user, as GET "/cloud-basic/cloud/v2/user" gives it.
class UserInfoM {
public:
    std::optional<QString> id;
    std::optional<QString> username;
    std::optional<QString> nickname;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> company;
    std::optional<QString> region;
    std::optional<QString> firstname;
    std::optional<QString> lastname;
    std::optional<qint64> security;

    // None when a member has the wrong type (reason in *error).  An empty
    // "phone" or "email" reads as absent.
    static std::optional<UserInfoM> fromJson(const QJsonObject& json, QString* error = nullptr);
    OrderedJson toOrderedJson() const;
    QJsonObject toJson() const { return toOrderedJson().object(); }
    QByteArray toJsonText() const { return toOrderedJson().text(); }

    bool operator==(const UserInfoM&) const = default;
};
