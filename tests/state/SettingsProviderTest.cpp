// The interface-settings and log-view holders against the real data file, preference store
// and message catalogs.
#include "core/Paths.h"
#include "core/config/AppEnvConfig.h"
#include "core/log/LogData.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "l10n/S.h"
#include "state/AppSettingProvider.h"
#include "state/LogProvider.h"
#include "tests/support/NextStart.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Reads the whole app log as UTF-8; callers note its size before an action and look only at the
// text after that point, so older runs' lines never count.
QString logText() {
    return QString::fromUtf8(
        testsupport::readFile(Paths::logDir() + QStringLiteral("/tessaro_app_log.txt")));
}

// Removes the stored language file, then writes the given bytes only when there are some; nullopt
// leaves no file at all, which is the "no file" case. A failed write ends only this helper, so
// callers see the failure but keep running.
void setLanguageFile(const std::optional<QByteArray>& bytes) {
    const QString path = StorageTool::dataFilePath(StorageTool::kLanguage);
    QFile::remove(path);
    if (bytes) {
        ASSERT_TRUE(testsupport::writeFile(path, *bytes));
    }
}

// A holder with a count of its notifications.
struct Watched {
    // The holder is made with the system locale passed in, so a test can play a Chinese or English
    // system without touching the real one.
    std::unique_ptr<AppSettingProvider> holder;
    int changes = 0;
    explicit Watched(const QString& systemLocale = AppEnvConfig::systemLocaleName())
        : holder(std::make_unique<AppSettingProvider>(systemLocale)) {
        // The lambda keeps this, so a Watched must stay where it was made; none is copied or moved
        // here.
        QObject::connect(holder.get(), &AppSettingProvider::changed, [this] { ++changes; });
    }
    // Waits up to 2000 ms for the first notification, which comes after the holder has read the
    // stored setting.
    bool settle() {
        return testsupport::waitUntil([this] { return changes >= 1; }, 2000);
    }
};

class SettingsProviderTest : public ::testing::Test {
protected:
    void SetUp() override { StorageTool::init(); }
};

// Before the stored file is read, the holder reports the system's two-letter language without
// notifying. After that it reports the stored setting, but only for exactly "auto", "zh" or "en".
// Any other content falls back to "auto" and logs "unknown language setting". For example, system
// "en_US" with the file "ZH" reports "en", then "auto", and the log gains the message.
TEST_F(SettingsProviderTest, StartsWithTheSystemLanguageThenTheStoredSetting) {
    struct Case {
        const char* what;
        std::optional<QByteArray> file;
        QString setting;
        bool logged;
    };
    const std::vector<Case> cases{
        {"no file", std::nullopt, "auto", false},
        {"auto", QByteArray(R"("auto")"), "auto", false},
        {"zh", QByteArray(R"("zh")"), "zh", false},
        {"en", QByteArray(R"("en")"), "en", false},
        {"unknown code", QByteArray(R"("fr")"), "auto", true},
        {"wrong case", QByteArray(R"("ZH")"), "auto", true},
        {"country form", QByteArray(R"("zh_CN")"), "auto", true},
        {"empty text", QByteArray(R"("")"), "auto", true},
        {"a number", QByteArray("42"), "auto", true},
        {"broken JSON", QByteArray("{\"zh"), "auto", true},
    };
    for (const QString system : {"zh_CN", "en_US"}) {
        // "zh_CN".left(2) gives "zh", the language the holder shows until the stored file is read.
        const QString systemLanguage = system.left(2);
        for (const auto& c : cases) {
            SCOPED_TRACE((system + " / " + c.what).toStdString());
            setLanguageFile(c.file);
            const qsizetype logBefore = logText().size();
            Watched w(system);
            EXPECT_EQ(w.holder->language(), systemLanguage);
            EXPECT_EQ(w.changes, 0);
            ASSERT_TRUE(w.settle());
            EXPECT_EQ(w.changes, 1);
            EXPECT_EQ(w.holder->language(), c.setting);
            const auto locale = w.holder->locale();
            // "auto" means follow the system, so the holder gives no locale of its own; a named
            // setting gives a locale whose language code matches it.
            if (c.setting == "auto") {
                EXPECT_FALSE(locale.has_value());
            } else {
                ASSERT_TRUE(locale.has_value());
                EXPECT_EQ(QLocale::languageToCode(locale->language()), c.setting);
            }
            EXPECT_EQ(logText().mid(logBefore).contains("unknown language setting"), c.logged);
        }
    }
}

// With no stored file the setting stays "auto", while the effective language is resolved from the
// system locale, here "zh". The label for "auto" comes from whichever catalog is loaded.
TEST_F(SettingsProviderTest, FirstStartOnAChineseSystemFollowsTheSystem) {
    setLanguageFile(std::nullopt);
    Watched w(QStringLiteral("zh_CN"));
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(w.holder->language(), "auto");
    EXPECT_FALSE(w.holder->locale());
    EXPECT_EQ(AppEnvConfig::currentLanguage(QStringLiteral("zh_CN")), "zh");
    S::load(QStringLiteral("zh"));
    EXPECT_EQ(AppSettingProvider::localeName(w.holder->language()), "跟随系统");
}

// setLanguage saves the choice as a JSON string and notifies at once. It notifies a second time no
// sooner than kRenotifyDelayMs later; the 20 ms taken off allows for timer slack.
TEST_F(SettingsProviderTest, SetLanguageStoresAndNotifiesTwice) {
    setLanguageFile(std::nullopt);
    Watched w(QStringLiteral("zh_CN"));
    ASSERT_TRUE(w.settle());
    w.changes = 0;

    QElapsedTimer watch;
    watch.start();
    EXPECT_TRUE(w.holder->setLanguage("en"));
    EXPECT_EQ(w.changes, 1);
    EXPECT_EQ(w.holder->language(), "en");
    EXPECT_EQ(w.holder->locale()->language(), QLocale::English);
    EXPECT_EQ(testsupport::readFile(StorageTool::dataFilePath("language")), R"("en")");
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.changes == 2; }, 2000));
    EXPECT_GE(watch.elapsed(), AppSettingProvider::kRenotifyDelayMs - 20);
    EXPECT_EQ(AppEnvConfig::currentLanguage(), "en");

    // Two calls within the delay: each notifies twice.
    w.changes = 0;
    // The delayed notices are not merged: two quick calls give two at once and two later. Waiting
    // past the timers shows that no fifth notice follows.
    w.holder->setLanguage("zh");
    w.holder->setLanguage("auto");
    EXPECT_EQ(w.changes, 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.changes == 4; }, 2000));
    testsupport::waitPastTimersOf(AppSettingProvider::kRenotifyDelayMs);
    EXPECT_EQ(w.changes, 4);

    // A setting outside the three is refused and changes nothing.
    w.changes = 0;
    // A refused value returns false and leaves the held setting, the file and the notification
    // count as they were.
    EXPECT_FALSE(w.holder->setLanguage("fr"));
    EXPECT_EQ(w.holder->language(), "auto");
    EXPECT_EQ(testsupport::readFile(StorageTool::dataFilePath("language")), R"("auto")");
    testsupport::waitPastTimersOf(AppSettingProvider::kRenotifyDelayMs);
    EXPECT_EQ(w.changes, 0);

    // The next start reads the stored choice.
    w.holder->setLanguage("en");
    // A second holder made with the default system locale stands for the next start and reads the
    // stored file.
    Watched next;
    ASSERT_TRUE(next.settle());
    EXPECT_EQ(next.holder->language(), "en");
}

TEST_F(SettingsProviderTest, AChoiceMadeBeforeTheStoredSettingIsReadStands) {
    setLanguageFile(QByteArray(R"("en")"));
    Watched w;
    w.holder->setLanguage("zh");
    // The second notice is due after the read of the stored setting on the next turn.
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.changes == 2; }, 2000));
    // The stored "en" read after the call does not replace the user's "zh", and the file holds the
    // newer choice.
    EXPECT_EQ(w.holder->language(), "zh");
    EXPECT_EQ(testsupport::readFile(StorageTool::dataFilePath("language")), R"("zh")");
}

// The name depends on both the setting and the loaded catalog. Only the "auto" label changes with
// the catalog. Unknown, empty or upper-case settings give an empty name.
TEST_F(SettingsProviderTest, LocaleNames) {
    struct Case {
        QString locale;
        QString setting;
        QString name;
    };
    const std::vector<Case> cases{
        {"en", "auto", "auto"},  {"zh", "auto", "跟随系统"},
        {"en", "zh", "中文"},    {"zh", "zh", "中文"},
        {"en", "en", "English"}, {"zh", "en", "English"},
        {"en", "fr", ""},        {"zh", "", ""},
        {"en", "AUTO", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.locale + " " + c.setting).toStdString());
        S::load(c.locale);
        EXPECT_EQ(AppSettingProvider::localeName(c.setting), c.name);
    }
}

// Each change of this flag notifies once, while setChannelVal notifies nothing.
TEST_F(SettingsProviderTest, NewVersionFlagNotifies) {
    Watched w;
    ASSERT_TRUE(w.settle());
    w.changes = 0;
    EXPECT_FALSE(w.holder->haveNewVerison());
    w.holder->setHaveNewVerison(true);
    EXPECT_TRUE(w.holder->haveNewVerison());
    EXPECT_EQ(w.changes, 1);
    w.holder->setHaveNewVerison(false);
    EXPECT_FALSE(w.holder->haveNewVerison());
    EXPECT_EQ(w.changes, 2);
    w.holder->setChannelVal(2);
    EXPECT_EQ(w.changes, 2);
}

class LogProviderTest : public ::testing::Test {
protected:
    void SetUp() override { StorageTool::init(); }
    static SpUtil& prefs() { return SpUtil::getInstance(); }
};

// A missing preference counts as off.
TEST_F(LogProviderTest, StartsFromThePreference) {
    struct Case {
        const char* what;
        std::optional<bool> stored;
        bool on;
    };
    const std::vector<Case> cases{
        {"absent", std::nullopt, false}, {"on", true, true}, {"off", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored) {
            ASSERT_TRUE(prefs().putBool(StorageTool::kAppLogEnable, *c.stored));
        } else {
            ASSERT_TRUE(prefs().remove(StorageTool::kAppLogEnable));
        }
        // As the next start finds it.
        testsupport::NextStart next;
        // The memory log is first set to the opposite of the expected value, so the check below
        // proves that the holder's constructor set it from the preference.
        LogData::setMemoryLogEnabled(!c.on);
        LogProvider holder;
        EXPECT_EQ(holder.showLog(), c.on);
        EXPECT_EQ(LogData::memoryLogEnabled(), c.on);
    }
}

TEST_F(LogProviderTest, TheSwitchPersistsAndTogglesTheMemoryLog) {
    ASSERT_TRUE(prefs().remove(StorageTool::kAppLogEnable));
    LogProvider holder;
    int changes = 0;
    QObject::connect(&holder, &LogProvider::changed, [&] { ++changes; });
    ASSERT_FALSE(holder.showLog());

    holder.setShowLog(true);
    EXPECT_TRUE(holder.showLog());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(LogData::memoryLogEnabled());
    LogData::addLog(QStringLiteral("kept while the view is on"));
    ASSERT_FALSE(LogData::memoryLog().isEmpty());
    EXPECT_EQ(LogData::memoryLog().first().log, "kept while the view is on");
    // A separately made SpUtil reads the value back, showing that the switch reached the stored
    // preference.
    EXPECT_TRUE(SpUtil().getBool(StorageTool::kAppLogEnable));

    // The same value again neither notifies nor writes the preference.
    ASSERT_TRUE(prefs().putBool(StorageTool::kAppLogEnable, false));
    // The preference was forced to false behind the holder's back. Setting the same true again
    // leaves it false, which proves that an unchanged value writes nothing.
    holder.setShowLog(true);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(SpUtil().getBool(StorageTool::kAppLogEnable));

    holder.setShowLog(false);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(LogData::memoryLogEnabled());
    LogData::addLog(QStringLiteral("file only"));
    // With the view off, a new line does not reach the memory log's first entry.
    EXPECT_NE(LogData::memoryLog().first().log, "file only");

    // On again, and still on at the next start.
    holder.setShowLog(true);
    // A fresh holder reads the stored preference and starts on.
    LogProvider next;
    EXPECT_TRUE(next.showLog());
}

} // namespace
