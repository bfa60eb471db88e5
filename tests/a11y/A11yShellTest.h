#pragma once

#include "account/LoginPage.h"
#include "account/mine/TwoFaPage.h"
#include "app/AppTabPage.h"
#include "app/DeskTabPage.h"
#include "app/HoverContainer.h"
#include "app/ShellHooks.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "device/DeviceCard.h"
#include "device/HomePage.h"
#include "device/detail/DeviceInfoPage.h"
#include "l10n/S.h"
#include "settings/AppVersion.h"
#include "settings/LanguageDialog.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VersionHost.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/inputs/UISingletInput.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIRowItem.h"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <memory>

namespace a11ytest {

inline QWidget* focused() {
    return QApplication::focusWidget();
}

using UIFocus::within;

// The name assistive technology reads for `w`.
inline QString nameOf(const QWidget* w) {
    QAccessibleInterface* i =
        w ? QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w)) : nullptr;
    return i ? i->text(QAccessible::Name) : QString();
}

// The real shell against the simulator, started signed out or as "demo"
// with its three devices.
class A11yShellTest : public shelltest::ShellTest {
protected:
    LoginPage* startSignedOut() {
        startApp();
        LoginPage* login = nullptr;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return (login = shelltest::visible<LoginPage>(window())); }));
        return login;
    }
    DeskTabPage* startSignedIn() {
        storeSignIn();
        startApp();
        AppTabPage* tab = nullptr;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return (tab = shelltest::visible<AppTabPage>(window())); }));
        return tab ? tab->desk() : nullptr;
    }
    static HomePage* gridWithCards(DeskTabPage* desk) {
        HomePage* grid = desk ? desk->findChild<HomePage*>() : nullptr;
        EXPECT_TRUE(grid &&
                    testsupport::waitUntil([&] { return grid->cards().size() == 3; }, 10000));
        return grid;
    }
    static DeviceCard* card(HomePage* grid, const QString& name) {
        for (DeviceCard* c : grid->cards())
            if (c->device().deviceName == name)
                return c;
        return nullptr;
    }

    static bool animationsDone(QWidget* root) {
        for (const auto* a : root->findChildren<QAbstractAnimation*>())
            if (a->state() == QAbstractAnimation::Running)
                return false;
        return true;
    }

    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(window()->windowHandle(), k, mods);
        QCoreApplication::processEvents();
    }
    void type(const QString& text) {
        QTest::keyClicks(QApplication::focusWidget(), text);
        QCoreApplication::processEvents();
    }
    // No request under way and no loading overlay: the action is over.
    bool settled(const QString& path) {
        return testsupport::waitUntil([&] { return answered(path) && !UIToast::isLoadingShown(); },
                                      10000);
    }

    // The identity check the cloud wants before it changes the account.
    static bool identityChecked() {
        return QCoro::waitFor(ServiceHost::get<Tessaro>().authenticationPassword(
                                  QStringLiteral("Demo1234!"), QStringLiteral("demo")))
            .successed();
    }
    // Signed in, the identity checked, and `page` the two-factor dialog open
    // on its two trusted devices, "Work PC" then "Home PC".
    void openTrustedDevices(TwoFaPage*& page) {
        cloudsim::Account* demo = sim.store().accountByUsername(QStringLiteral("demo"));
        ASSERT_TRUE(demo);
        demo->trustedDevices = {
            cloudsim::TrustedDevice{QStringLiteral("t1"), QStringLiteral("Work PC"),
                                    QStringLiteral("10.0.0.2"), QStringLiteral("m1"), 1},
            cloudsim::TrustedDevice{QStringLiteral("t2"), QStringLiteral("Home PC"),
                                    QStringLiteral("10.0.0.3"), QStringLiteral("m2"), 2}};
        DeskTabPage* desk = startSignedIn();
        ASSERT_TRUE(gridWithCards(desk));
        // A removal follows the identity check.
        ASSERT_TRUE(identityChecked());
        TwoFaPage::open(QJsonObject{{"security", 1}}, {});
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return (page = shelltest::visible<TwoFaPage>(window())); }));
        ASSERT_TRUE(testsupport::waitUntil([&] { return page->cells().size() == 2; }, 10000));
    }
    // Signed in, and `dialog` the language dialog opened from Settings.
    void openLanguageDialog(LanguageDialog*& dialog) {
        DeskTabPage* desk = startSignedIn();
        ASSERT_TRUE(gridWithCards(desk));
        showSettingLanagueDialog(UIRouter::rcontext());
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return (dialog = shelltest::visible<LanguageDialog>(window())); }));
    }
    // Edit, " 2" after the name, Enter: the rename by keyboard, up to its toast.
    void renameByKeyboard(DeviceInfoPage* info) {
        const QString renamed = info->rememberedName() + QStringLiteral(" 2");
        info->editButton()->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
        UIEditLine* field = info->nameInput()->editor();
        ASSERT_TRUE(testsupport::waitUntil([&] { return field->hasFocus(); }));
        key(Qt::Key_End);
        type(QStringLiteral(" 2"));
        key(Qt::Key_Return);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return info->rememberedName() == renamed; }, 15000));
        ASSERT_TRUE(
            testsupport::waitUntil([] { return UIToast::currentCard() != nullptr; }, 15000));
    }
    // The card's menu and its "Device Info" by keyboard, so that the page
    // gives the focus back to the menu button; null when it did not open.
    DeviceInfoPage* openDeviceInfoByKeyboard(DeviceCard* c) {
        c->menuButton()->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
        if (!testsupport::waitUntil(
                [] { return nameOf(focused()) == S::current().device_deviceInfo(); }))
            return nullptr;
        key(Qt::Key_Return);
        DeviceInfoPage* info = nullptr;
        if (!testsupport::waitUntil(
                [&] { return (info = shelltest::visible<DeviceInfoPage>(window())); }) ||
            !testsupport::waitUntil([&] { return info->isLoaded() && !UIToast::isLoadingShown(); },
                                    15000))
            return nullptr;
        return info;
    }
    // Unbind and Done in its alert by keyboard, and the grid back with one
    // card fewer (of `before`) and its animations over.
    void unbindByKeyboard(DeviceInfoPage* info, HomePage* grid, int before) {
        info->unbindButton()->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
        const auto on = [](const char* name) {
            return testsupport::waitUntil(
                [name] { return focused() && focused()->objectName() == QLatin1String(name); });
        };
        ASSERT_TRUE(on("UIAlertCancel"));
        key(Qt::Key_Tab);
        ASSERT_TRUE(on("UIAlertConfirm"));
        key(Qt::Key_Return);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                return grid->isVisible() && grid->cards().size() == before - 1 &&
                       !UIToast::isLoadingShown() && animationsDone(window());
            },
            15000));
    }
    // The start's update check finds a newer release at a simulator of
    // its own, which the returned pointer keeps.
    std::unique_ptr<cloudsim::CloudSimulator> offerANewerRelease() {
        const QString file = testsupport::scratchRoot() + QStringLiteral("/app_version.json");
        const QJsonObject release{{"version", "99.0.0"},
                                  {"build", "1"},
                                  {"description", "Faster"},
                                  {"description_cn", QStringLiteral("更快")},
                                  {"buildVal", "b1"}};
        const QJsonObject version{
            {"windows", QJsonObject{{"historyVersion", QJsonArray{release}}}}};
        EXPECT_TRUE(testsupport::writeFile(file, QJsonDocument(version).toJson()));
        auto published = testsupport::publishingVersions(file);
        if (!published)
            return nullptr;
        ShellHooks hooks = ShellHooks::current();
        hooks.checkVersion = [host = published->baseUrl()] {
            return AppVersion::checkVersion({.versionHost = host});
        };
        ShellHooks::install(std::move(hooks));
        return published;
    }
    // Signed in, the release's dialog closed, and the update badge in the
    // sidebar; null when the release was never offered.
    HoverContainer* startSignedInWithTheBadge(DeskTabPage*& desk) {
        desk = startSignedIn();
        if (!desk || !gridWithCards(desk))
            return nullptr;
        UpgradeDialog* dialog = nullptr;
        if (!testsupport::waitUntil(
                [&] { return (dialog = shelltest::visible<UpgradeDialog>(window())); }, 10000))
            return nullptr;
        const QPointer<UpgradeDialog> guard(dialog);
        UIRouter::pop(dialog);
        if (!testsupport::waitUntil([&] { return !guard && animationsDone(window()); }))
            return nullptr;
        // The sidebar shows it from its next rebuild on: Enter on Device.
        desk->deviceItem()->button()->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
        HoverContainer* badge = nullptr;
        return testsupport::waitUntil(
                   [&] { return (badge = shelltest::visible<HoverContainer>(desk)); })
                   ? badge
                   : nullptr;
    }
};

} // namespace a11ytest
