// The language dialog and the About dialog, opened through the shell's hooks.
#include "l10n/S.h"

#include "app/ShellHooks.h"
#include "core/config/AppEnvConfig.h"
#include "core/config/AppLink.h"
#include "core/storage/StorageTool.h"
#include "settings/AboutDialog.h"
#include "settings/LanguageDialog.h"
#include "state/AppSettingProvider.h"
#include "tests/settings/SettingsTestEnv.h"
#include "tests/support/TestSupport.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/widgets/UIText.h"

#include <QApplication>
#include <QEvent>

using testsupport::waitUntil;

namespace {
// Walks every font icon under the item, at any depth, and answers true at the first one that draws
// the check glyph; an item with no icons gives false.
bool hasCheck(QWidget* item) {
    for (QNFontIcon* icon : item->findChildren<QNFontIcon*>())
        if (icon->icon() == UiKitIconFont::check)
            return true;
    return false;
}

// What the root does when the setting changes: load the catalog, tell every page.
void rebuildInterface() {
    // An empty optional means no language was chosen, so the catalog follows the environment's
    // language instead of a stored locale.
    const std::optional<QLocale> locale = AppSettingProvider::provider().locale();
    S::load(locale ? locale->name() : AppEnvConfig::language());
    // Each top-level widget gets its own stack event, delivered synchronously by sendEvent, so
    // widgets that retranslate on LanguageChange do so before this returns.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w, &change);
    }
}
} // namespace

TEST_F(SettingsTest, LanguageDialogSwitchesAndStoresTheLanguage) {
    // Starting from kAuto fixes the first state: the selector reads "auto" and only the auto item
    // carries the check.
    ASSERT_TRUE(AppSettingProvider::provider().setLanguage(AppSettingProvider::kAuto));
    ShellHooks::current().showLanguageDialog();
    LanguageDialog* dialog = waitFor<LanguageDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->size(), QSize(500, 420));
    EXPECT_EQ(dialog->selectorText(), QStringLiteral("auto"));
    EXPECT_EQ(dialog->headingText(), QStringLiteral("Settings"));

    // The selector opens a popup menu whose items are named kMenuItemPrefix plus a language code;
    // waitFor blocks until the item is visible, since the menu shows after the click returns.
    pagestest::click(dialog->selector());
    auto* autoItem = waitFor<UIPopupMenuItem>(LanguageDialog::kMenuItemPrefix + "auto");
    ASSERT_NE(autoItem, nullptr);
    auto* zhItem = find<UIPopupMenuItem>(LanguageDialog::kMenuItemPrefix + "zh");
    ASSERT_NE(zhItem, nullptr);
    EXPECT_TRUE(hasCheck(autoItem));
    EXPECT_FALSE(hasCheck(zhItem));

    // The choice must reach both the provider and StorageTool; checking storage as well shows it
    // was persisted, not only held in memory.
    pagestest::click(zhItem);
    ASSERT_TRUE(waitUntil([] { return AppSettingProvider::provider().language() == "zh"; }));
    EXPECT_EQ(StorageTool::language(), QStringLiteral("zh"));
    // The test plays the root's part here: without reloading the catalog and sending
    // LanguageChange, the open dialog would keep its English texts.
    rebuildInterface();
    // The dialog stays open and speaks the new language.
    ASSERT_TRUE(waitUntil([&] { return dialog->selectorText() == QStringLiteral("中文"); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->headingText(), QStringLiteral("设置"));
    EXPECT_EQ(dialog->generalText(), QStringLiteral("通用"));
    EXPECT_EQ(dialog->languageText(), QStringLiteral("语言"));

    pagestest::click(dialog->selector());
    auto* enItem = waitFor<UIPopupMenuItem>(LanguageDialog::kMenuItemPrefix + "en");
    ASSERT_NE(enItem, nullptr);
    // Before switching back, the check mark must have moved to zh, so the menu reflects the stored
    // choice rather than the initial auto.
    EXPECT_TRUE(hasCheck(find<UIPopupMenuItem>(LanguageDialog::kMenuItemPrefix + "zh")));
    pagestest::click(enItem);
    ASSERT_TRUE(waitUntil([] { return StorageTool::language() == QStringLiteral("en"); }));
    rebuildInterface();
    ASSERT_TRUE(waitUntil([&] { return dialog->headingText() == QStringLiteral("Settings"); }));
    EXPECT_EQ(dialog->selectorText(), QStringLiteral("English"));

    // The close glyph closes it; the setting stays as chosen.
    QPointer<LanguageDialog> guard(dialog);
    // The QPointer becomes null only once the dialog is deleted, so the wait below requires
    // destruction, not just hiding.
    pagestest::click(find<QWidget>(LanguageDialog::kCloseName));
    EXPECT_TRUE(waitUntil([&] { return !guard; }));
    EXPECT_EQ(AppSettingProvider::provider().language(), QStringLiteral("en"));
}

// Three cases: channel 4 in English, channel 2 in English, and channel 4 with the Chinese catalog;
// only channel 4 must show the filing line.
TEST_F(SettingsTest, AboutShowsVersionLinksAndTheFilingLineOnChinaChannels) {
    struct Case {
        int channel;
        bool filing;
        const char* language = "en";
    };
    struct English {
        // The destructor restores the English catalog even when an ASSERT leaves the loop early,
        // so a later test does not inherit the Chinese one.
        ~English() { S::load(QStringLiteral("en")); }
    } restore;
    // The filing line is the catalog's, in the interface's language.
    for (const Case c : {Case{4, true}, Case{2, false}, Case{4, true, "zh"}}) {
        SCOPED_TRACE(c.channel);
        S::load(QString::fromLatin1(c.language));
        // The channel is stored before showAbout, so the dialog built by the hook sees this case's
        // channel.
        ASSERT_TRUE(StorageTool::saveChannelTypeIndex(c.channel));
        // Cleared per case so the comparison after the two clicks sees only this case's two URLs,
        // in click order.
        opened.clear();
        ShellHooks::current().showAbout();
        auto* dialog = waitFor<AboutTessaroDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->width(), 480);
        auto* version = dialog->findChild<UIText*>(AboutTessaroDialog::kVersionName);
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text(), QStringLiteral("V") + AppEnvConfig::version() + " " +
                                       AppEnvConfig::buildSuffix());
        EXPECT_EQ(dialog->findChild<UIText*>(AboutTessaroDialog::kCopyrightName)->text(),
                  S::current().account_copyrightTip());
        auto* filing = dialog->findChild<UIText*>(AboutTessaroDialog::kFilingName);
        // Compares presence with the case: on channel 2 the filing child must be absent, not
        // merely empty.
        EXPECT_EQ(filing != nullptr, c.filing);
        if (filing) {
            EXPECT_EQ(filing->text().toStdString(),
                      S::current().account_websiteFilingTip().toStdString());
        }

        // The fixture's URL opener records each link instead of starting a browser, so the terms
        // and privacy clicks append their URLs to opened.
        pagestest::click(dialog->findChild<QWidget*>(AboutTessaroDialog::kTermsName));
        pagestest::click(dialog->findChild<QWidget*>(AboutTessaroDialog::kPrivacyName));
        EXPECT_EQ(opened, (QStringList{AppLink::termsOfServiceUrl(), AppLink::privacyPolicy()}));
        EXPECT_TRUE(dialog->isVisible()); // links leave it open

        QPointer<AboutTessaroDialog> guard(dialog);
        pagestest::click(dialog->findChild<QWidget*>(AboutTessaroDialog::kCloseName));
        ASSERT_TRUE(waitUntil([&] { return !guard; }));
    }
}
