// Locale loading: names, matching, registration, the English fallback and the notification.
#include "l10n/AppLocalizationDelegate.h"
#include "l10n/LanguageNotifier.h"
#include "l10n/MessageRuntime.h"
#include "l10n/MessagesAll.h"
#include "l10n/S.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using l10n::MessageRuntime;

// Expects no registry yet, so no earlier test in the same process may have loaded a locale.
TEST(LocaleLoading, BeforeAnyLoadEverythingIsEnglishAndTheLocaleIsEnUs) {
    EXPECT_FALSE(MessageRuntime::instance().hasRegistry());
    EXPECT_EQ(S::currentLocale(), QStringLiteral("en_US"));
    EXPECT_EQ(S::current().account_quit(), QStringLiteral("Quit"));
    // The argument's markers stay in the result; the value is inserted between them and nothing is
    // stripped.
    EXPECT_EQ(S::current().account_sendEmailTip("a@b"),
              QStringLiteral("We sent an email to $$$$a@b$$$$. Click the deletion link in the "
                             "email to finish your deletion."));
    EXPECT_EQ(S::currentLocale(), QStringLiteral("en_US"));
}

TEST(LocaleLoading, SwitchingBackAndForthRegistersEachCatalogOnce) {
    // A catalog is registered on its first load only. The third load finds "en" already
    // registered, and the registry returns the same compiled-in catalog that findExact gives.
    S::load(QStringLiteral("en"));
    EXPECT_EQ(S::currentLocale(), QStringLiteral("en"));
    EXPECT_EQ(S::current().account_settings(), QStringLiteral("Settings"));
    EXPECT_EQ(MessageRuntime::instance().registeredNames(), QStringList({"en"}));

    S::load(QStringLiteral("zh"));
    EXPECT_EQ(S::currentLocale(), QStringLiteral("zh"));
    EXPECT_EQ(S::current().account_settings().toUtf8(), QByteArray("设置"));
    EXPECT_EQ(MessageRuntime::instance().registeredNames(), QStringList({"en", "zh"}));

    S::load(QStringLiteral("en"));
    EXPECT_EQ(S::current().account_settings(), QStringLiteral("Settings"));
    EXPECT_EQ(MessageRuntime::instance().registeredNames(), QStringList({"en", "zh"}));
    EXPECT_EQ(MessageRuntime::instance().catalogFor("en"), l10n::findExact("en"));
}

TEST(LocaleLoading, NamesReachTheirLanguage) {
    struct Row {
        QString requested;
        QString currentLocale;
        QByteArray quit;
    };
    // currentLocale reports the canonical form of the request, while texts follow its language
    // part. Any zh form, including "ZH", reads Chinese, and everything else, fr included, reads
    // English. A trailing separator, as in "zh_", is dropped.
    const QList<Row> rows{
        {"zh_CN", "zh_CN", "退出"},
        {"zh-cn", "zh_CN", "退出"},
        {"zh_Hant_TW", "zh_Hant_TW", "退出"},
        {"ZH", "ZH", "退出"},
        {"zh_", "zh", "退出"},
        {"en_US", "en_US", "Quit"},
        {"en-gb", "en_GB", "Quit"},
        {"fr", "fr", "Quit"},
        {"fr_FR", "fr_FR", "Quit"},
    };
    for (const Row& row : rows) {
        S::load(row.requested);
        EXPECT_EQ(S::currentLocale(), row.currentLocale) << row.requested.toStdString();
        EXPECT_EQ(S::current().account_quit().toUtf8(), row.quit) << row.requested.toStdString();
    }
}

TEST(LocaleLoading, ChineseWithCountryRegistersUnderTheLanguage) {
    S::load(QStringLiteral("zh_CN"));
    EXPECT_EQ(S::currentLocale(), QStringLiteral("zh_CN"));
    // Only the language part is registered, so zh_CN and zh share one catalog.
    EXPECT_EQ(MessageRuntime::instance().registeredNames(), QStringList({"zh"}));
    EXPECT_EQ(S::current().device_online().toUtf8(), QByteArray("在线"));
}

TEST(LocaleLoading, UnknownLocaleInstallsNothingAndReadsEnglish) {
    // An unsupported locale leaves the runtime without a registry. S::load still records "fr" as
    // the current locale while the texts stay English.
    EXPECT_FALSE(l10n::initializeMessages(QStringLiteral("fr")));
    EXPECT_FALSE(MessageRuntime::instance().hasRegistry());
    S::load(QStringLiteral("fr"));
    EXPECT_EQ(S::currentLocale(), QStringLiteral("fr"));
    EXPECT_FALSE(MessageRuntime::instance().hasRegistry());
    EXPECT_EQ(S::current().device_online(), QStringLiteral("Online"));
    // A later supported load still works from there.
    S::load(QStringLiteral("zh"));
    EXPECT_EQ(S::current().device_online().toUtf8(), QByteArray("在线"));
}

TEST(LocaleLoading, KeyMissingFromChineseFallsBackToTheEnglishGiven) {
    S::load(QStringLiteral("zh"));
    MessageRuntime& runtime = MessageRuntime::instance();
    // lookup takes the English text and the key. A key missing from the current catalog, or
    // unknown altogether, returns the English text passed in.
    EXPECT_EQ(runtime.lookup(u"Download", u"base_download"), QStringLiteral("Download"));
    EXPECT_EQ(runtime.lookup(u"Device Offline", u"error_deviceOfflineError"),
              QStringLiteral("Device Offline"));
    EXPECT_EQ(runtime.lookup(u"Whatever", u"no_suchKey"), QStringLiteral("Whatever"));
    EXPECT_EQ(runtime.lookup(u"Quit", u"account_quit").toUtf8(), QByteArray("退出"));
    // Under English the English catalog itself answers.
    S::load(QStringLiteral("en"));
    EXPECT_EQ(runtime.lookup(u"ignored", u"base_download"), QStringLiteral("Download"));
}

// Hyphens become underscores and a two-letter region is upper-cased. Language and script parts
// keep their case, and an empty name stays empty.
TEST(LocaleLoading, Canonicalisation) {
    const QList<std::pair<QString, QString>> rows{
        {"zh_cn", "zh_CN"},
        {"en-us", "en_US"},
        {"zh", "zh"},
        {"zh_Hans", "zh_Hans"},
        {"zh_Hant_TW", "zh_Hant_TW"},
        {"ZH", "ZH"},
        {"en_US", "en_US"},
        {"", ""},
    };
    for (const auto& [name, canonical] : rows)
        EXPECT_EQ(MessageRuntime::canonicalize(name), canonical) << name.toStdString();
}

TEST(LocaleLoading, DelegateSupportsEnglishAndChineseOnly) {
    EXPECT_EQ(AppLocalizationDelegate::supportedLocales(), QStringList({"en", "zh"}));
    // isSupported matches on the language part alone, so any en or zh variant passes.
    const QList<std::pair<QString, bool>> rows{{"zh_TW", true}, {"zh", true},      {"en", true},
                                               {"en_GB", true}, {"zh_Hant", true}, {"fr", false},
                                               {"", false},     {"de_DE", false}};
    for (const auto& [name, supported] : rows)
        EXPECT_EQ(AppLocalizationDelegate::isSupported(name), supported) << name.toStdString();
    EXPECT_FALSE(AppLocalizationDelegate::shouldReload());

    // resolve returns the language of the first supported preference, so zh wins over a later en.
    // It returns "en" when nothing matches or the list is empty.
    EXPECT_EQ(AppLocalizationDelegate::resolve({"fr-FR", "zh-Hans-CN", "en-US"}), "zh");
    EXPECT_EQ(AppLocalizationDelegate::resolve({"en-US", "zh-CN"}), "en");
    EXPECT_EQ(AppLocalizationDelegate::resolve({"de-DE"}), "en");
    EXPECT_EQ(AppLocalizationDelegate::resolve({}), "en");

    AppLocalizationDelegate::load(QStringLiteral("zh"));
    EXPECT_EQ(S::current().base_back().toUtf8(), QByteArray("返回"));
}

// The signal carries the new locale name and fires after the switch, so a listener reading
// S::current() already sees the new language. Loading the current locale again emits nothing.
TEST(LocaleLoading, SwitchingLanguageNotifiesOnce) {
    S::load(QStringLiteral("en"));
    QSignalSpy spy(S::notifier(), &l10n::LanguageNotifier::languageChanged);
    QString textWhenNotified;
    QObject listener; // the connection ends with the test
    QObject::connect(S::notifier(), &l10n::LanguageNotifier::languageChanged, &listener,
                     [&] { textWhenNotified = S::current().base_cancel(); });

    S::load(QStringLiteral("zh"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("zh"));
    // Listeners already read the new language.
    EXPECT_EQ(textWhenNotified.toUtf8(), QByteArray("取消"));

    S::load(QStringLiteral("zh"));
    EXPECT_EQ(spy.count(), 1);

    S::load(QStringLiteral("en"));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("en"));
    EXPECT_EQ(textWhenNotified, QStringLiteral("Cancel"));
}

TEST(LocaleLoading, FirstLoadNotifies) {
    // Expects a notification from loading en, so en must not already be the current locale when
    // this test starts.
    QSignalSpy spy(S::notifier(), &l10n::LanguageNotifier::languageChanged);
    S::load(QStringLiteral("en"));
    EXPECT_EQ(spy.count(), 1);
}
