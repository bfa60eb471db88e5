/*
 * Answers environment questions from the system locale, the stored language preference and the
 * build settings. The locale, the stored language and the channel are read again on every call.
 * The version pair is built once and then kept for the run.
 */
#include "core/config/AppEnvConfig.h"

#include "core/config/BuildConfig.h"
#include "core/config/ConfigText.h"
#include "core/storage/StorageTool.h"

#include <QLocale>

QString AppEnvConfig::systemLocaleName() {
    return QLocale::system().name();
}

QString AppEnvConfig::language() {
    return language(systemLocaleName());
}

QString AppEnvConfig::language(const QString& localeName) {
    // The language code is the part before the first underscore: "zh_CN" and "zh_TW" give "zh",
    // while "en_US" or "de_DE" give "en".
    const QString code = localeName.section(QLatin1Char('_'), 0, 0);
    return code == QLatin1String("zh") ? QStringLiteral("zh") : QStringLiteral("en");
}

QString AppEnvConfig::currentLanguage() {
    return currentLanguage(systemLocaleName());
}

QString AppEnvConfig::currentLanguage(const QString& localeName) {
    const QString stored = StorageTool::language();
    // Only the two languages of the catalogs; anything else follows the system.
    if (stored == QLatin1String("zh") || stored == QLatin1String("en"))
        return stored;
    return language(localeName);
}

const PackageInfo& AppEnvConfig::getPackageInfo() {
    // A function-local static: it is built on the first call, and later calls return the same
    // object by reference.
    static const PackageInfo info{fromView(BuildConfig::version),
                                  fromView(BuildConfig::buildNumber)};
    return info;
}

QString AppEnvConfig::buildSuffix(ChannelType channel) {
    return isChinaChannel(channel) ? fromView(BuildConfig::buildSuffixCn)
                                   : fromView(BuildConfig::buildSuffixGlobal);
}
