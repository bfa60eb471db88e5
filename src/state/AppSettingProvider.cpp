/*
 * Holds the language setting and the new-version flag and notifies through changed(). Construction
 * takes the language from the system locale name and schedules _initSettings for the next
 * event-loop turn. That read takes the stored "language" entry, unless setLanguage has already
 * run. setLanguage checks its value, stores it and notifies twice. locale() turns the setting into
 * the QLocale the root uses.
 */
#include "state/AppSettingProvider.h"

#include "core/config/AppEnvConfig.h"
#include "core/log/LogData.h"
#include "core/process/Console.h"
#include "core/storage/StorageTool.h"
#include "l10n/S.h"
#include "state/Providers.h"

#include <QFileInfo>
#include <QTimer>

AppSettingProvider::AppSettingProvider(QObject* parent)
    : AppSettingProvider(AppEnvConfig::systemLocaleName(), parent) {}

AppSettingProvider::AppSettingProvider(const QString& systemLocaleName, QObject* parent)
    : QObject(parent), _language(AppEnvConfig::language(systemLocaleName)) {
    // Not read here: the root is first built with the system language and rebuilt once the
    // stored setting is in.
    QTimer::singleShot(0, this, &AppSettingProvider::_initSettings);
}

AppSettingProvider& AppSettingProvider::provider() {
    return Providers::appSetting();
}

void AppSettingProvider::_initSettings() {
    if (_languageChosen)
        return;
    // Read as StorageTool::language() does, but tell an absent file from a damaged one.
    const auto value = StorageTool::getData(StorageTool::kLanguage);
    // A value that cannot be read while the file still exists counts as damaged and is logged. An
    // absent file falls back to auto silently.
    const bool present =
        value.has_value() || QFileInfo::exists(StorageTool::dataFilePath(StorageTool::kLanguage));
    QString stored = kAuto;
    // Only the three known settings are taken: a stored "fr" leaves "auto" in place and logs the
    // message below.
    if (value && value->isString() && isSetting(value->toString())) {
        stored = value->toString();
    } else if (present) {
        LogData::addLog(QStringLiteral("[AppSettingProvider]---> unknown language setting in the "
                                       "data file, using auto"),
                        LogType::other);
    }
    // changed is emitted even when the stored value equals the starting one, so the root always
    // rebuilds once.
    _language = stored;
    emit changed();
}

bool AppSettingProvider::isSetting(const QString& value) {
    return value == kAuto || value == kZh || value == kEn;
}

std::optional<QLocale> AppSettingProvider::locale() const {
    printConsoleLine(QStringLiteral("currentLanage-----") + _language);
    // "zh" yields QLocale("zh"); "auto" and an empty string leave the choice to the system.
    if (_language.isEmpty() || _language == kAuto)
        return std::nullopt;
    return QLocale(_language);
}

QString AppSettingProvider::localeName(const QString& setting) {
    if (setting == kAuto)
        return S::current().appSettings_languageBySystem();
    if (setting == kZh)
        return QStringLiteral("中文");
    if (setting == kEn)
        return QStringLiteral("English");
    return QString();
}

bool AppSettingProvider::setLanguage(const QString& setting) {
    if (!isSetting(setting)) {
        LogData::addLog(QStringLiteral("[AppSettingProvider]---> refused an unknown language "
                                       "setting"),
                        LogType::other);
        return false;
    }
    // Set first, so an _initSettings still waiting on the event loop returns early instead of
    // overwriting this choice.
    _languageChosen = true;
    _language = setting;
    // The result reports only the write: the new language is already in force for this run.
    const bool stored = StorageTool::setLanguage(setting);
    emit changed();
    // Screens rebuilt in the first pass may still have read the old catalog.
    QTimer::singleShot(kRenotifyDelayMs, this, &AppSettingProvider::changed);
    return stored;
}

void AppSettingProvider::setHaveNewVerison(bool value) {
    printConsoleLine(QStringLiteral("newVersion-----") +
                     (value ? QStringLiteral("true") : QStringLiteral("false")));
    _haveNewVerison = value;
    emit changed();
}

void AppSettingProvider::setChannelVal(int index) {
    // The index is ignored.
    Q_UNUSED(index);
}
