#include "AppEnvConfig.h"

#include "BuildConfig.h"
#include "storage/StorageTool.h"

#include <QLocale>

namespace {
QString fromView(std::string_view v) {
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

std::optional<QString>& localeOverride() {
    static std::optional<QString> name;
    return name;
}

QString systemLocaleName() {
    if (localeOverride())
        return *localeOverride();
    return QLocale::system().name();
}
} // namespace

QString AppEnvConfig::language() {
    const QString name = systemLocaleName();
    const QString code = name.section(QLatin1Char('_'), 0, 0);
    return code == QLatin1String("zh") ? QStringLiteral("zh") : QStringLiteral("en");
}

QString AppEnvConfig::currentLanguage() {
    const QString stored = StorageTool::language();
    // Only the two languages of the catalogs; anything else follows the system.
    if (stored == QLatin1String("zh") || stored == QLatin1String("en"))
        return stored;
    return language();
}

const PackageInfo& AppEnvConfig::getPackageInfo() {
    static const PackageInfo info{fromView(BuildConfig::version),
                                  fromView(BuildConfig::buildNumber)};
    return info;
}

QString AppEnvConfig::buildSuffix(ChannelType channel) {
    return isChinaChannel(channel) ? fromView(BuildConfig::buildSuffixCn)
                                   : fromView(BuildConfig::buildSuffixGlobal);
}

void AppEnvConfig::setSystemLocaleNameForTesting(const std::optional<QString>& name) {
    localeOverride() = name;
}
