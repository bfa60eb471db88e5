#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <optional>

// Interface settings: the language setting ("auto", "zh" or "en"), from which the root takes
// its locale, and whether a newer release exists.  Starts with the system language and
// takes the stored setting on the next turn of the event loop.
class AppSettingProvider : public QObject {
    Q_OBJECT
public:
    static inline const QString kAuto = QStringLiteral("auto");
    static inline const QString kZh = QStringLiteral("zh");
    static inline const QString kEn = QStringLiteral("en");
    // setLanguage notifies at once and again this much later.
    static constexpr int kRenotifyDelayMs = 200;

    explicit AppSettingProvider(QObject* parent = nullptr);
    // Starting with the language of that locale name in place of the system's.
    explicit AppSettingProvider(const QString& systemLocaleName, QObject* parent = nullptr);

    // The holder of the application-wide context.
    static AppSettingProvider& provider();

    QString language() const { return _language; }
    bool haveNewVerison() const { return _haveNewVerison; }
    // An update check has read a version file since start, so haveNewVerison
    // says what the maker publishes.
    bool versionChecked() const { return _versionChecked; }

    // None for "auto" or an empty setting (the system decides), else the setting's language.
    std::optional<QLocale> locale() const;
    // "auto" → the message appSettings_languageBySystem, "zh" → "中文", "en" → "English",
    // anything else → empty.
    static QString localeName(const QString& setting);
    static bool isSetting(const QString& value);

    // Stores the setting in the data file "language" and notifies twice.  A value other than
    // "auto", "zh" or "en" is refused (false, nothing changes); false also when the file
    // could not be written (the setting still applies for this run).
    bool setLanguage(const QString& setting);
    void setHaveNewVerison(bool value);
    void setVersionChecked(bool value) { _versionChecked = value; }
    // Called after the log view changes the build channel; nothing depends on it here.
    void setChannelVal(int index);

signals:
    void changed();

private:
    void _initSettings();

    QString _language;
    bool _haveNewVerison = false;
    bool _versionChecked = false;
    // setLanguage ran before the stored setting was read: that read must not undo it.
    bool _languageChosen = false;
};
