/*
 * Decides from one version file whether a release newer than the running one exists, and which
 * history entries to describe. evaluate reads the "windows" section and takes its last history
 * entry as the latest. It compares the dotted versions, and on equal versions the build numbers.
 * On a new release it collects the entries above the running version, newest first.
 */
#include "update/UpdateDecision.h"

#include "update/VersionNumber.h"

#include <QJsonObject>
#include <algorithm>

namespace {
// " 12 " gives 12; "12a", empty or absent text gives none.
std::optional<int> decimal(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}
} // namespace

std::optional<UpdateDecision>
UpdateDecision::evaluate(const QJsonValue& file, const QString& runningVersion, int runningBuild) {
    const QJsonValue section = file.toObject().value(QLatin1String("windows"));
    if (!section.isObject())
        return std::nullopt;
    const AppChannelM channel = AppChannelM::fromJson(section.toObject());
    if (!channel.historyVersion || channel.historyVersion->isEmpty())
        return std::nullopt;
    const QList<AppVersionInfo>& history = *channel.historyVersion;
    // The last entry in file order is the latest, not the highest version.
    const AppVersionInfo& last = history.last();
    const std::optional<VersionNumber> current = VersionNumber::parse(runningVersion);
    const std::optional<VersionNumber> latest =
        VersionNumber::parse(last.version.value_or(QString()));
    const std::optional<int> latestBuild = decimal(last.build);
    if (!current || !latest || !latestBuild)
        return std::nullopt;
    UpdateDecision d;
    // For logging and storage only; the decision below uses VersionNumber.
    d.current = VersionNumber::versionToInt(runningVersion);
    d.latest = VersionNumber::versionToInt(last.version.value_or(QString()));
    d.latestBuild = *latestBuild;
    // Example: running 2.1.0 build 5 against a last entry 2.1 build 7: the versions are equal (a
    // missing part is 0) and 5 < 7.
    const bool sameVersionNewerBuild = *current == *latest && runningBuild < d.latestBuild;
    d.newRelease = *current < *latest || sameVersionNewerBuild;
    d.url = channel.url.value_or(QString());
    if (!d.newRelease)
        return d;
    for (const AppVersionInfo& entry : history) {
        // An entry without a usable version is never newer.
        const std::optional<VersionNumber> v =
            VersionNumber::parse(entry.version.value_or(QString()));
        // With only a newer build, every entry is kept. Example: running 2.0 with entries 1.9,
        // 2.1, 2.2 keeps 2.1 and 2.2.
        if (sameVersionNewerBuild || (v && *v > *current))
            d.entries << entry;
    }
    // Kept in file order, so reversing puts the file's last entry first: 2.2, then 2.1.
    std::reverse(d.entries.begin(), d.entries.end());
    return d;
}

int UpdateDecision::runningBuildNumber(ChannelType channel) {
    return isChinaChannel(channel) ? 5 : 11;
}
