/*
 * Converts the version file's JSON into AppVersionInfo and AppChannelM, and an AppVersionInfo back
 * into JSON. Each member is taken only when it has the expected JSON type; anything else leaves it
 * empty instead of failing, so a partly malformed entry still parses.
 */
#include "update/AppVersionInfo.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {
// Only a JSON string counts: "build": 5 or null reads as absent, not as text.
std::optional<QString> textMember(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    return std::nullopt;
}
} // namespace

AppVersionInfo AppVersionInfo::fromJson(const QJsonObject& json) {
    AppVersionInfo info;
    info.version = textMember(json, "version");
    info.build = textMember(json, "build");
    // Only a real JSON bool is taken; the string "true" leaves it empty.
    if (json.value(QLatin1String("force_update")).isBool())
        info.force_update = json.value(QLatin1String("force_update")).toBool();
    info.description = textMember(json, "description");
    info.url = textMember(json, "url");
    info.buildVal = textMember(json, "buildVal");
    info.description_cn = textMember(json, "description_cn");
    return info;
}

QJsonObject AppVersionInfo::toJson() const {
    QJsonObject o;
    const auto put = [&o](const char* key, const std::optional<QString>& v) {
        // Absent members are written as JSON null, so every key is present; fromJson reads null
        // back as absent.
        o.insert(QLatin1String(key), v ? QJsonValue(*v) : QJsonValue());
    };
    put("version", version);
    put("build", build);
    o.insert(QStringLiteral("force_update"),
             force_update ? QJsonValue(*force_update) : QJsonValue());
    put("description", description);
    put("url", url);
    put("buildVal", buildVal);
    put("description_cn", description_cn);
    return o;
}

AppChannelM AppChannelM::fromJson(const QJsonObject& json) {
    AppChannelM m;
    m.url = textMember(json, "url");
    const QJsonValue history = json.value(QLatin1String("historyVersion"));
    // No array leaves historyVersion empty; an empty array gives an empty list, which callers can
    // tell apart.
    if (history.isArray()) {
        QList<AppVersionInfo> list;
        for (const QJsonValue& v : history.toArray())
            list << AppVersionInfo::fromJson(v.toObject());
        m.historyVersion = list;
    }
    return m;
}
