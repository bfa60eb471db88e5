// The signed-in tab shell: the account row from the cloud's record, the two
// panes with their own page stacks, the settings menu and its Log Out, the
// caption in the main geometry and the language switch.
#include "account/mine/AccountManagerPage.h"
#include "account/mine/MinePage.h"
#include "app/AppTabPage.h"
#include "app/AppWindow.h"
#include "app/CustomWindowCaption.h"
#include "app/DeskTabPage.h"
#include "app/HoverContainer.h"
#include "app/NavContainer.h"
#include "app/ShellHooks.h"
#include "app/StartPage.h"
#include "cloud/ui/KvmInterceptor.h"
#include "core/Paths.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "desktop/WindowUtil.h"
#include "device/HomePage.h"
#include "device/detail/DeviceInfoPage.h"
#include "l10n/S.h"
#include "state/AppSettingProvider.h"
#include "state/CloudProvider.h"
#include "state/NetworkProvider.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "uikit/app_style/CustomPopupMenu.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UILanguageHost.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UIText.h"
#include "uikit/widgets/UITooltipButton.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace shelltest;

namespace {

// Builds a bare page whose object name tells the routes apart in a navigator's stack;
// autoFillBackground makes it paint its own background over whatever lies beneath.
QWidget* plainPage(const QString& name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    return w;
}

// Adds to ShellTest a signed-in start, a lookup of the popup menu's rows and the alert panel now
// on screen; every case here begins with startSignedIn.
class TabShellTest : public ShellTest {
protected:
    // A remembered sign-in of "demo", started up to the tab page.
    DeskTabPage* startSignedIn() {
        // The sign-in is stored before the app starts, so that startup finds it already there.
        storeSignIn();
        startApp();
        AppTabPage* tab = nullptr;
        // The predicate assigns into tab as it polls, so tab holds the page once it shows; on a
        // timeout tab stays null and null is returned, which stops the caller at its ASSERT_TRUE.
        EXPECT_TRUE(testsupport::waitUntil([&] { return (tab = visible<AppTabPage>(window())); }));
        if (!tab)
            return nullptr;
        // The desk is handed back only once the account row shows the stored user name, so every
        // case starts from a filled row.
        EXPECT_TRUE(testsupport::waitUntil([&] { return tab->desk()->accountTitle() == "demo"; }));
        return tab->desk();
    }

    // The settings menu's rows once it is on screen.
    QWidget* menuRow(int index) {
        // With no popup open there are no rows, and callers get null to assert on.
        CustomPopupMenuEntry* entry = CustomPopupMenu::current();
        if (!entry)
            return nullptr;
        // Rows are found by object name: the prefix followed by the index, so index 5 finds the
        // sixth row, Log Out.
        return entry->findChild<QWidget*>(DeskTabPage::kMenuRowPrefix + QString::number(index));
    }

    // Gives null when no panel is shown, so the same call waits both for a confirm dialog to
    // appear and, negated, for it to close.
    UIAlertPanel* dialog() { return visible<UIAlertPanel>(window()); }
};

} // namespace

TEST_F(TabShellTest, LogOutFromTheMenuSignsOutOnceAndShowsTheFilledStartPage) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(desk);
    // The case starts on the device pane with the account row unmarked; opening the menu marks the
    // row.
    EXPECT_EQ(desk->selectedPane(), DeskTabPage::devicePane);
    EXPECT_FALSE(desk->accountRowSelected());

    click(desk->accountRow());
    ASSERT_TRUE(CustomPopupMenu::current());
    EXPECT_TRUE(desk->accountRowSelected());
    EXPECT_TRUE(desk->menuAnchor()->isVisible());
    QStringList texts;
    // All six rows must exist and each must be 194 by 32; their texts are gathered in menu order
    // for the single comparison below.
    for (int i = 0; i < 6; ++i) {
        QWidget* row = menuRow(i);
        ASSERT_TRUE(row) << i;
        EXPECT_EQ(row->size(), QSize(194, 32));
        texts << shownText(row->findChild<UIText*>(QStringLiteral("SettingMenuText")));
    }
    EXPECT_EQ(texts, (QStringList{"Account", "Settings", "About Tessaro", "Check For Update",
                                  "Export Log", "Log Out"}));

    // Clicking Log Out closes the menu before the confirm dialog comes up.
    click(menuRow(5));
    EXPECT_FALSE(CustomPopupMenu::current());
    UIAlertPanel* panel = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (panel = dialog()); }));
    EXPECT_EQ(shownText(panel->findChild<UIText*>(QStringLiteral("UIAlertTitle"))), "Caution");
    EXPECT_EQ(shownText(panel->findChild<UIText*>(QStringLiteral("UIAlertMessage"))),
              "Do you want to log out of your account?");
    auto* confirm = panel->findChild<UIButton*>(QStringLiteral("UIAlertConfirm"));
    ASSERT_TRUE(confirm);
    EXPECT_EQ(shownText(confirm), "Confirm");
    // Confirm is clicked only once the panel reports it has entered.
    ASSERT_TRUE(hasEntered(panel));
    click(confirm);

    StartPage* start = nullptr;
    // After confirming, the start page shows and the window returns to a fixed 400 by 600 size
    // that cannot be resized.
    ASSERT_TRUE(testsupport::waitUntil([&] { return (start = visible<StartPage>(window())); }));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return window()->size() == QSize(400, 600) && !WindowUtil::instance().isResizable();
    }));
    // The route stack is left holding the start page alone.
    EXPECT_EQ(routes(), QStringList{StartPage::kRouteName});
    // Exactly one logout request reaches the cloud. The token is cleared both in memory and from
    // its data file, while the stored user name is kept for the sign-in panel.
    EXPECT_EQ(countOf(QStringLiteral("/cloud-api/cloud/user/logout")), 1);
    EXPECT_FALSE(AppGlobalData::cloudToken());
    EXPECT_FALSE(QFileInfo::exists(StorageTool::dataFilePath(StorageTool::kCloudToken)));
    EXPECT_EQ(StorageTool::cloudUsername(), QStringLiteral("demo"));

    // The sign-in panel offers the user name again.
    bool filled = false;
    // Any line edit holding the name counts, so the check does not depend on which edit is the
    // name field.
    for (QLineEdit* edit : start->findChildren<QLineEdit*>())
        filled = filled || edit->text() == QStringLiteral("demo");
    EXPECT_TRUE(filled);
    // Signed out: the caption has no maximize button.
    QWidget* maximize = start->findChild<CustomWindowCaption*>()->findChild<QWidget*>(
        CustomWindowCaption::kMaximizeName);
    // The maximize button's visibility is polled because it changes only after the page switch has
    // settled.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !maximize->isVisible(); }));
    EXPECT_FALSE(CloudProvider::provider().isLogin());
}

// Cancelling the log-out confirm closes the dialog and leaves the route stack at HomeTab alone. No
// logout request is sent and the token stays set.
TEST_F(TabShellTest, LogOutCancelledChangesNothing) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(desk);
    // The menu anchor is tapped and the Log Out action is chosen in code, which skips the clicks
    // on the menu rows.
    desk->tapMenuAnchor();
    desk->chooseSetting(SettingActionM::Action::logOut);
    UIAlertPanel* panel = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (panel = dialog()); }));
    // Clicks the Cancel button of the dialog directly.
    panel->findChild<UIButton*>(QStringLiteral("UIAlertCancel"))->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !dialog(); }));
    EXPECT_EQ(routes(), QStringList{QStringLiteral("HomeTab")});
    EXPECT_EQ(countOf(QStringLiteral("/cloud-api/cloud/user/logout")), 0);
    EXPECT_TRUE(AppGlobalData::cloudToken());
}

TEST_F(TabShellTest, MenuClosedOutsideLeavesTheRowUnmarkedOnTheDevicePane) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(desk);
    click(desk->accountRow());
    ASSERT_TRUE(CustomPopupMenu::current());
    ASSERT_TRUE(desk->accountRowSelected());
    // Below the caption and away from the card.
    clickAt(window(), QPoint(600, 500));
    // On the device pane, a click outside closes the menu and also clears the row's mark.
    EXPECT_FALSE(CustomPopupMenu::current());
    EXPECT_FALSE(desk->accountRowSelected());

    // On the account pane the row stays marked.
    desk->chooseSetting(SettingActionM::Action::account);
    // Once the account pane is selected, the row stays marked after the menu closes, because the
    // mark follows the selected pane.
    EXPECT_EQ(desk->selectedPane(), DeskTabPage::accountPane);
    click(desk->accountRow());
    clickAt(window(), QPoint(600, 500));
    EXPECT_FALSE(CustomPopupMenu::current());
    EXPECT_TRUE(desk->accountRowSelected());
}

TEST_F(TabShellTest, EachPaneKeepsItsStackAndItsItemReturnsItHome) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(desk);
    UINavigator* devices = desk->devicePaneContainer()->navigator();
    UINavigator* account = desk->accountPaneContainer()->navigator();
    // The router's desk observers point at the navigators the panes own, so a push whose context
    // is a page inside a pane lands in that pane's stack.
    EXPECT_EQ(UIRouter::deskDeviceObserver()->navigator(), devices);
    EXPECT_EQ(UIRouter::deskAccountObserver()->navigator(), account);
    // Each pane's navigator starts with the single HomeTab route.
    EXPECT_EQ(devices->routeNames(), QStringList{QStringLiteral("HomeTab")});
    EXPECT_EQ(account->routeNames(), QStringList{QStringLiteral("HomeTab")});

    // A page pushed from inside the device pane stays there.
    UIRouter::pushTo([] { return plainPage(QStringLiteral("DeviceDetails")); },
                     {.context = devices->topRoute()->page()});
    ASSERT_EQ(devices->routes().size(), 2);

    desk->chooseSetting(SettingActionM::Action::account);
    EXPECT_EQ(desk->selectedPane(), DeskTabPage::accountPane);
    EXPECT_TRUE(desk->accountPaneContainer()->isVisible());
    EXPECT_FALSE(desk->devicePaneContainer()->isVisible());
    UIRouter::pushTo([] { return plainPage(QStringLiteral("ManageAccount")); },
                     {.context = account->topRoute()->page()});
    ASSERT_EQ(account->routes().size(), 2);
    EXPECT_EQ(devices->routes().size(), 2); // kept while hidden

    // Clicking the device item while the account pane is shown switches back and pops the device
    // stack to its first route. The hidden account stack keeps its two routes.
    click(desk->deviceItem());
    EXPECT_EQ(desk->selectedPane(), DeskTabPage::devicePane);
    EXPECT_FALSE(desk->accountRowSelected());
    EXPECT_EQ(devices->routes().size(), 1); // back home
    EXPECT_EQ(account->routes().size(), 2); // kept while hidden
    EXPECT_TRUE(desk->devicePaneContainer()->isVisible());

    // Choosing Account again likewise pops the account stack back to one and marks the row again.
    desk->chooseSetting(SettingActionM::Action::account);
    EXPECT_EQ(account->routes().size(), 1);
    EXPECT_TRUE(desk->accountRowSelected());
}

TEST_F(TabShellTest, MenuRowsReachTheirHooks) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(desk);
    QStringList called;
    // The current hooks are copied and five entries are swapped for recorders before the copy is
    // installed, so the hooks not replaced stay as they were.
    ShellHooks hooks = ShellHooks::current();
    hooks.showLanguageDialog = [&] { called << "language"; };
    hooks.showAbout = [&] { called << "about"; };
    hooks.checkForUpdate = [&] { called << "checkForUpdate"; };
    // checkVersion is a coroutine hook; its recorder finishes at once with co_return.
    hooks.checkVersion = [&]() -> QCoro::Task<> {
        called << "checkVersion";
        co_return;
    };
    hooks.checkFromUpdateIcon = [&] { called << "checkFromUpdateIcon"; };
    ShellHooks::install(std::move(hooks));
    desk->chooseSetting(SettingActionM::Action::settings);
    desk->chooseSetting(SettingActionM::Action::about);
    desk->chooseSetting(SettingActionM::Action::checkUpdate);
    // Settings reaches the language dialog hook, and About and Check For Update reach their own
    // hooks in the order chosen. Nothing in this order calls checkVersion.
    EXPECT_EQ(called, (QStringList{"language", "about", "checkForUpdate"}));
    // There is no update icon while no newer release is flagged.
    EXPECT_FALSE(desk->findChild<HoverContainer*>());

    // A newer release: the menu's dot and the sidebar's icon, which runs the
    // check itself.
    AppSettingProvider::provider().setHaveNewVerison(true);
    // With the flag set, the dot appears on row 3, Check For Update, and not on row 2.
    click(desk->accountRow());
    ASSERT_TRUE(menuRow(3));
    EXPECT_TRUE(menuRow(3)->findChild<QWidget*>(QStringLiteral("SettingMenuDot")));
    EXPECT_FALSE(menuRow(2)->findChild<QWidget*>(QStringLiteral("SettingMenuDot")));
    // Clicking the dotted row calls the same checkForUpdate hook and closes the menu.
    click(menuRow(3));
    EXPECT_EQ(called.last(), "checkForUpdate");
    EXPECT_FALSE(CustomPopupMenu::current());
    HoverContainer* icon = nullptr;
    // The sidebar icon comes up as a HoverContainer. The list is cleared first so the check shows
    // that clicking the icon calls only checkFromUpdateIcon.
    ASSERT_TRUE(testsupport::waitUntil([&] { return (icon = visible<HoverContainer>(desk)); }));
    called.clear();
    click(icon);
    EXPECT_EQ(called, QStringList{"checkFromUpdateIcon"});
}

TEST_F(TabShellTest, AnExpiredAuthorizationReturnsTheRootToTheTabPage) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(desk);
    // A desk dialog route and a pushed page over HomeTab make three routes.
    UIRouter::deskDialogTo([] { return plainPage(QStringLiteral("AuthorizePage")); });
    UIRouter::pushTo([] { return plainPage(QStringLiteral("Other")); });
    ASSERT_EQ(routes().size(), 3);
    // The shell installs the interceptor's popUntil hook; calling it with the home tab route pops
    // every route above HomeTab.
    ASSERT_TRUE(KvmInterceptorHooks::current().popUntilHook);
    KvmInterceptorHooks::current().popUntilHook(KvmInterceptor::kHomeTabRoute);
    EXPECT_EQ(routes(), QStringList{QStringLiteral("HomeTab")});
}

TEST_F(TabShellTest, CaptionMaximizesAndRestoresInTheMainGeometry) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(desk);
    auto* caption = desk->findChild<CustomWindowCaption*>();
    ASSERT_TRUE(caption);
    QWidget* maximize = caption->findChild<QWidget*>(CustomWindowCaption::kMaximizeName);
    QWidget* restore = caption->findChild<QWidget*>(CustomWindowCaption::kRestoreName);
    // When the window is not maximized, only the maximize button shows.
    EXPECT_TRUE(maximize->isVisible());
    EXPECT_FALSE(restore->isVisible());

    // A double click on the caption toggles maximize. The window state is polled because it does
    // not change at once, and then the caption's flag and both buttons are checked.
    doubleClick(caption);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window()->isMaximized(); }));
    EXPECT_TRUE(caption->isMaximized());
    EXPECT_TRUE(restore->isVisible());
    EXPECT_FALSE(maximize->isVisible());

    doubleClick(caption);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !window()->isMaximized(); }));
    EXPECT_FALSE(caption->isMaximized());
    EXPECT_TRUE(maximize->isVisible());

    // The maximize and restore buttons give the same round trip as the double clicks.
    click(maximize);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window()->isMaximized(); }));
    EXPECT_TRUE(restore->isVisible());
    click(restore);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !window()->isMaximized(); }));
}

TEST_F(TabShellTest, IconOnlyButtonsOfTheShellAreNamedInTheCurrentLanguage) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(desk);
    auto* grid = desk->findChild<HomePage*>();
    auto* caption = desk->findChild<CustomWindowCaption*>();
    ASSERT_TRUE(grid && caption);
    // captionButton returns a lookup rather than a widget, so each button is found again after
    // every language switch.
    const auto captionButton = [caption](const QString& name) {
        return [caption, name] { return caption->findChild<QWidget*>(name); };
    };
    // Each row pairs a button lookup with its expected accessible name in English and in Chinese.
    struct Row {
        const char* what;
        std::function<QWidget*()> button;
        const char *english, *chinese;
    };
    // The grid's bar is built again on a switch: each button is looked up anew.
    const QList<Row> rows{
        {"reload", [grid] { return grid->reloadButton(); }, "Reload List", "刷新列表"},
        {"add device", [grid] { return grid->addButton(); }, "Add Device", "添加设备"},
        {"minimize", captionButton(CustomWindowCaption::kMinimizeName), "Minimize", "最小化"},
        {"maximize", captionButton(CustomWindowCaption::kMaximizeName), "Maximize", "最大化"},
        {"restore", captionButton(CustomWindowCaption::kRestoreName), "Restore", "还原"},
        {"close", captionButton(CustomWindowCaption::kCloseName), "Close", "关闭"},
    };
    // For each language, the setting is switched first, and then every button must expose the
    // Button role and the name for that language.
    for (const char* language : {"en", "zh"}) {
        AppSettingProvider::provider().setLanguage(QString::fromLatin1(language));
        for (const Row& row : rows) {
            // Failures are labelled with the language and the row.
            SCOPED_TRACE(std::string(language) + " " + row.what);
            QWidget* button = row.button();
            ASSERT_TRUE(button);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(a);
            EXPECT_EQ(a->role(), QAccessible::Button);
            EXPECT_EQ(a->text(QAccessible::Name),
                      QString::fromUtf8(std::string(language) == "en" ? row.english : row.chinese));
        }
    }
    // The loop ends on Chinese, so the language is set back to English here.
    AppSettingProvider::provider().setLanguage(QStringLiteral("en"));
}

// Qt's own dialog follows the language setting: the save dialog of Export
// Log reads Qt's Chinese under the Chinese interface and its English again
// under the English one.
TEST_F(TabShellTest, TheLogExportsSaveDialogSpeaksTheInterfacesLanguage) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(desk);
    // Waits for the save dialog, collects the texts of its push buttons, then rejects it and waits
    // for it to close so that the next export opens a fresh one. If no dialog appears the list is
    // empty, and the checks fail with the list printed.
    const auto buttonTexts = [&] {
        QStringList texts;
        QFileDialog* shown = nullptr;
        testsupport::waitUntil([&] { return (shown = visible<QFileDialog>(window())); });
        if (!shown)
            return texts;
        for (QPushButton* b : shown->findChildren<QPushButton*>())
            texts << b->text();
        shown->reject();
        testsupport::waitUntil([&] { return !visible<QFileDialog>(window()); });
        return texts;
    };
    AppSettingProvider::provider().setLanguage(QStringLiteral("zh"));
    // The language is switched before the export, so the dialog is built under Chinese.
    desk->chooseSetting(SettingActionM::Action::exportLog);
    const QStringList chinese = buttonTexts();
    // The Chinese words are matched as substrings of the joined texts; on failure the texts are
    // printed separated by '|'.
    EXPECT_TRUE(chinese.join(' ').contains(QString::fromUtf8("保存")))
        << chinese.join('|').toStdString();
    EXPECT_TRUE(chinese.join(' ').contains(QString::fromUtf8("取消")))
        << chinese.join('|').toStdString();

    AppSettingProvider::provider().setLanguage(QStringLiteral("en"));
    desk->chooseSetting(SettingActionM::Action::exportLog);
    const QStringList english = buttonTexts();
    // The English texts are matched exactly, with "&Save" carrying its mnemonic ampersand.
    EXPECT_TRUE(english.contains(QStringLiteral("&Save"))) << english.join('|').toStdString();
    EXPECT_TRUE(english.contains(QStringLiteral("Cancel"))) << english.join('|').toStdString();
}

TEST_F(TabShellTest, LanguageChangeRetranslatesTheShellInPlace) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(desk);
    // Takes the sidebar's device title, which is checked straight after each switch with no wait.
    auto* title = desk->deviceItem()->findChild<UIText*>(QStringLiteral("SidebarDeviceTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Device"));
    UINavigator* devices = desk->devicePaneContainer()->navigator();

    auto* grid = desk->findChild<HomePage*>();
    auto* mine = desk->findChild<MinePage*>();
    ASSERT_TRUE(grid && mine);
    // Collects the shown text of every remote control button in the grid. It is polled until it is
    // non-empty, since the device cards fill in after startup.
    const auto remoteTexts = [&] {
        QStringList texts;
        for (auto* b : grid->findChildren<UIButton*>(QStringLiteral("DeviceRemoteControl")))
            texts << shownText(b);
        return texts;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return !remoteTexts().isEmpty(); }));
    // A page over each pane.
    const QString firstId = NetworkProvider::provider().deviceList()->first().id.value_or("");
    // Opens the device's info page over the device pane, using that pane's top page as context.
    UIRouter::pushTo([firstId] { return new DeviceInfoPage(firstId); },
                     {.context = devices->topRoute()->page()});
    // The bar of what the page shows now (the old content goes later).
    const auto barTitle = [](QWidget* page) {
        // Follows the page's language host to its current content and then to that content's app
        // bar. It gives an empty string when the host, the content or the bar is missing.
        auto* host = page->findChild<UILanguageHost*>();
        auto* bar = host && host->content() ? host->content()->findChild<UIAppBar*>() : nullptr;
        return bar ? shownText(bar->titleWidget()) : QString();
    };
    auto* details = qobject_cast<DeviceInfoPage*>(devices->topRoute()->page());
    ASSERT_TRUE(details);
    // Its fetch shows the loading overlay, which takes clicks until it ends.
    ASSERT_TRUE(testsupport::waitUntil([&] { return details->isLoaded(); }));
    EXPECT_EQ(barTitle(details), QStringLiteral("Device Info"));
    const auto reloadTip = [&] {
        // The tooltip lives on the reload button's parent. When that parent is not a
        // UITooltipButton the tip reads as empty.
        auto* tip = qobject_cast<UITooltipButton*>(grid->reloadButton()->parentWidget());
        return tip ? tip->tooltipText() : QString();
    };
    EXPECT_EQ(reloadTip(), QStringLiteral("Reload List"));

    AppSettingProvider::provider().setLanguage(QStringLiteral("zh"));
    EXPECT_EQ(title->text(), QStringLiteral("设备"));
    // The two panes' first pages follow too: the grid with its cards, the
    // account card.
    EXPECT_EQ(reloadTip(), S::current().device_reloadList());
    EXPECT_NE(reloadTip(), QStringLiteral("Reload List"));
    ASSERT_FALSE(remoteTexts().isEmpty());
    for (const QString& text : remoteTexts())
        EXPECT_EQ(text, S::current().device_remoteControl());
    EXPECT_EQ(shownText(mine->logoutButton()), S::current().account_logout());
    // And the pages opened over them, rebuilt in place.
    EXPECT_EQ(barTitle(details), S::current().device_deviceInfo());
    // After the switch the language host holds a rebuilt content. The wait ends when that content
    // is visible and only one app bar is left under the host.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        auto* host = details->findChild<UILanguageHost*>();
        return host && host->content()->isVisible() && host->findChildren<UIAppBar*>().size() == 1;
    })) << "the new content shows and the old one is gone";
    // The same page objects stay on top and in their stacks: the desk is unchanged and the device
    // stack still holds two routes.
    EXPECT_EQ(devices->topRoute()->page(), details);
    // Rebuilt in place: the pages and their stacks are the same.
    EXPECT_EQ(visible<DeskTabPage>(window()), desk);
    EXPECT_EQ(devices->routes().size(), 2);
    // The menu opened after the switch shows Log Out in the new language.
    click(desk->accountRow());
    ASSERT_TRUE(menuRow(5));
    EXPECT_EQ(shownText(menuRow(5)->findChild<UIText*>(QStringLiteral("SettingMenuText"))),
              S::current().account_logout());
    EXPECT_NE(S::current().account_logout(), QStringLiteral("Log Out"));

    // Back to English with a page over the account pane too.
    UINavigator* account = desk->accountPaneContainer()->navigator();
    // Opens the account manager over the account pane while Chinese is still active, so the switch
    // back to English is also checked on a page opened under Chinese.
    UIRouter::pushTo([] { return new AccountManagerPage; },
                     {.context = account->topRoute()->page()});
    auto* manager = qobject_cast<AccountManagerPage*>(account->topRoute()->page());
    ASSERT_TRUE(manager);
    EXPECT_EQ(barTitle(manager), S::current().account_manageAccount());

    // Switching back to English restores the sidebar title and both pages' bar titles.
    AppSettingProvider::provider().setLanguage(QStringLiteral("en"));
    EXPECT_EQ(title->text(), QStringLiteral("Device"));
    EXPECT_EQ(barTitle(manager), QStringLiteral("Manage Account"));
    EXPECT_EQ(barTitle(details), QStringLiteral("Device Info"));
}

namespace {
// One account-row case: the stored user record as JSON, or nullptr for no record, and the letter,
// title and detail the row must show.
struct RowCase {
    const char* name;
    const char* userJson; // nullptr: no record
    const char* letter;
    const char* title;
    const char* detail;
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}
// Parameterized over RowCase; the fixture comes from ShellTest.
class AccountRowText : public ShellTest, public ::testing::WithParamInterface<RowCase> {};
} // namespace

// The cloud's texts are shown as they are: markup stays text.
TEST_P(AccountRowText, ShowsNameAndEmailOrPhone) {
    const RowCase& c = GetParam();
    // A token is stored and, when given, the user record too. The DeskTabPage is then built
    // directly with no app started, and its row is read straight away.
    ASSERT_TRUE(AppGlobalData::updateCloudToken(QStringLiteral("token-1")));
    if (c.userJson) {
        ASSERT_TRUE(
            SpUtil::getInstance().putString(StorageTool::kUserInfo, QString::fromUtf8(c.userJson)));
    }
    DeskTabPage desk;
    // In EmailWins the email is shown over the phone and the letter is the name's first character
    // in upper case. In Markup the letter is "<" and the texts keep their tags. NoName and
    // NoRecord give an empty letter.
    EXPECT_EQ(desk.accountLetter(), QString::fromUtf8(c.letter));
    EXPECT_EQ(desk.accountTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(desk.accountDetail(), QString::fromUtf8(c.detail));
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Records, AccountRowText,
    ::testing::Values(
        RowCase{"EmailWins", R"({"username":"alice","email":"a@x.test","phone":"123"})", "A",
                "alice", "a@x.test"},
        RowCase{"PhoneWithoutEmail", R"({"username":"bob","phone":"555-1"})", "B", "bob", "555-1"},
        RowCase{"Neither", R"({"username":"carl"})", "C", "carl", ""},
        RowCase{"Markup", R"({"username":"<b>eve</b>","email":"<i>e@x</i>"})", "<", "<b>eve</b>",
                "<i>e@x</i>"},
        RowCase{"NoName", R"({"email":"n@x"})", "", "", "n@x"},
        RowCase{"NoRecord", nullptr, "", "", ""}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });
