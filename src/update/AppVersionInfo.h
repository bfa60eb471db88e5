#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One release entry of the version file; every field may be absent.
struct AppVersionInfo {
    std::optional<QString> version;
    std::optional<QString> build;
    std::optional<bool> force_update;
    std::optional<QString> description;
    std::optional<QString> url;
    std::optional<QString> buildVal;
    std::optional<QString> description_cn;

    static AppVersionInfo fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The program's section ("windows") of the version file.
struct AppChannelM {
    std::optional<QString> url;
    std::optional<QList<AppVersionInfo>> historyVersion;

    static AppChannelM fromJson(const QJsonObject& json);
};
