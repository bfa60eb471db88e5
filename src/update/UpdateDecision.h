#pragma once

#include "core/config/ChannelType.h"
#include "update/AppVersionInfo.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// What one version file says about the running program.
struct UpdateDecision {
    bool newRelease = false;
    // The running and the latest version as versionToInt gives them (logged,
    // and the latest is stored); the decision compares the versions themselves.
    int current = 0;
    int latest = 0;
    int latestBuild = 0;
    // The entries to describe, newest first (only with a new release).
    QList<AppVersionInfo> entries;
    QString url;

    // None when the file says nothing usable (no section, no entries, a last
    // "version" that is not dotted numbers or a last "build" that is not a
    // number): the check then ends without effect.
    static std::optional<UpdateDecision> evaluate(const QJsonValue& file,
                                                  const QString& runningVersion, int runningBuild);
    // 5 on the China channels, 11 on the others.
    static int runningBuildNumber(ChannelType channel);
};
