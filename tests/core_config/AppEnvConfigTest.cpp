// Interface language from the locale and the stored setting; version facts.
#include "core/config/AppEnvConfig.h"

#include "core/config/BuildConfig.h"
#include "core/config/ConfigText.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"

#include <gtest/gtest.h>

// Only a prefix exactly equal to "zh" selects Chinese. "zhx_CN" shows that a longer prefix
// starting with zh still falls back to English, as do "C" and the empty locale.
TEST(AppEnvConfig, LanguageFollowsTheLocaleNameBeforeTheFirstUnderscore) {
    const std::pair<const char*, const char*> table[] = {
        {"zh_CN", "zh"}, {"zh", "zh"}, {"zh_TW", "zh"}, {"en_US", "en"},
        {"de_DE", "en"}, {"C", "en"},  {"", "en"},      {"zhx_CN", "en"},
    };
    for (const auto& [locale, expected] : table) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(AppEnvConfig::language(QString::fromLatin1(locale)), QLatin1String(expected));
    }
}

// Each case overwrites the stored setting, so no case depends on the one before it.
TEST(AppEnvConfig, CurrentLanguageIsTheStoredSettingUnlessAuto) {
    struct Case {
        std::optional<const char*> stored;
        const char* locale;
        const char* expected;
    };
    // A stored "en" or "zh" ignores the locale. Nothing stored behaves exactly like a stored
    // "auto".
    const Case table[] = {
        {std::nullopt, "zh_CN", "zh"}, // nothing stored: "auto"
        {std::nullopt, "de_DE", "en"}, {"auto", "zh_CN", "zh"}, {"auto", "en_US", "en"},
        {"en", "zh_CN", "en"}, // a stored "en" wins on a Chinese system
        {"zh", "en_US", "zh"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(std::string(c.stored.value_or("(none)")) + " / " + c.locale);
        if (c.stored) {
            ASSERT_TRUE(StorageTool::setLanguage(QString::fromLatin1(*c.stored)));
        } else {
            // Saving no value leaves the setting absent, which is the "nothing stored" case.
            ASSERT_TRUE(StorageTool::saveData(StorageTool::kLanguage, std::nullopt));
        }
        EXPECT_EQ(AppEnvConfig::currentLanguage(QString::fromLatin1(c.locale)),
                  QLatin1String(c.expected));
    }
}

TEST(AppEnvConfig, PackageInfoAndBuildSuffixComeFromTheBuild) {
    EXPECT_EQ(AppEnvConfig::getPackageInfo().version, fromView(BuildConfig::version));
    EXPECT_EQ(AppEnvConfig::getPackageInfo().buildNumber, fromView(BuildConfig::buildNumber));
    EXPECT_EQ(AppEnvConfig::version(), fromView(BuildConfig::version));
    EXPECT_EQ(AppEnvConfig::buildNumber(), fromView(BuildConfig::buildNumber));

    // Only indices 3 and 4 pick the China suffix. Index 0, index 5 and the remaining indices all
    // give the global suffix.
    const std::pair<int, std::string_view> table[] = {
        {0, BuildConfig::buildSuffixGlobal}, {1, BuildConfig::buildSuffixGlobal},
        {2, BuildConfig::buildSuffixGlobal}, {3, BuildConfig::buildSuffixCn},
        {4, BuildConfig::buildSuffixCn},     {5, BuildConfig::buildSuffixGlobal},
    };
    for (const auto& [index, suffix] : table) {
        // The channel index is written to the shared store and stays there after the test. Tests
        // that read the channel must store their own value first.
        ASSERT_TRUE(SpUtil::getInstance().putInt(StorageTool::kChannelType, index));
        EXPECT_EQ(AppEnvConfig::buildSuffix(), fromView(suffix)) << index;
    }
}
