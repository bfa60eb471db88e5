#pragma once

#include "core/config/ChannelType.h"

#include <QString>
#include <optional>

// The application's own version as the platform reports it.
struct PackageInfo {
    QString version;
    QString buildNumber;
};

// Environment facts: interface language and the application's version.
class AppEnvConfig {
public:
    // "zh" when the locale name's part before the first "_" is "zh", else
    // "en".  Without a name, the system locale's, read on every call.
    static QString language();
    static QString language(const QString& localeName);
    // The stored language setting; "auto" gives language() of the locale.
    static QString currentLanguage();
    static QString currentLanguage(const QString& localeName);
    static QString systemLocaleName();

    // Loaded on the first call, then kept.
    static const PackageInfo& getPackageInfo();
    static QString version() { return getPackageInfo().version; }
    static QString buildNumber() { return getPackageInfo().buildNumber; }

    // Shown after the version: one text for the China channels, another for the rest.
    static QString buildSuffix(ChannelType channel);
    static QString buildSuffix() { return buildSuffix(currentChannelType()); }
};
