// The roads a keyboard-only user walks through the real shell: where the
// focus is when a page or a dialog opens, where it goes after an action,
// that a modal layer keeps it, and the device grid by keyboard alone.
#include "account/AppCheckbox.h"
#include "account/LoginPage.h"
#include "account/mine/AuthorizePage.h"
#include "account/mine/ChangePasswordPage.h"
#include "account/mine/MineCommon.h"
#include "account/mine/MinePage.h"
#include "account/mine/TwoFaPage.h"
#include "account/signin/Check2faPage.h"
#include "account/signin/ResetPwdPage.h"
#include "account/signin/TermsCheckView.h"
#include "app/AppTabPage.h"
#include "app/DeskTabPage.h"
#include "core/storage/StorageTool.h"
#include "device/DeviceCard.h"
#include "device/HomePage.h"
#include "device/HoverWidget.h"
#include "device/bind/ManauallyAddDeviecDeskPage.h"
#include "l10n/S.h"
#include "state/AppSettingProvider.h"
#include "tests/a11y/A11yShellTest.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "uikit/app_style/AppDialog.h"
#include "uikit/app_style/CustomPopupMenu.h"
#include "uikit/app_style/DeskDialogContainer.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIOverlayHost.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIRowItem.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace shelltest;
using testsupport::waitUntil;

namespace {

using a11ytest::focused;
using a11ytest::nameOf;
using a11ytest::within;

const QString kLoginPath = QStringLiteral("/cloud-basic/cloud/v2/auth/login");
const QString kMailPath = QStringLiteral("/cloud-api/cloud/send/email");
const QString kResetPath = QStringLiteral("/cloud-basic/cloud/v2/user/password/reset");
const QString kRestartPath = QStringLiteral("/sdwan/m-kvm/restart");

QWidget* editorOf(AppTextFormField* f) {
    return f->textField()->editor();
}

class KeyboardRoadsTest : public a11ytest::A11yShellTest {
protected:
    // A Tab stop as it was when the focus reached it.
    struct Stop {
        QPointer<QWidget> widget;
        QString kind;
        QString name;
        bool inside = false;
        bool shown = false;
        bool scrollArea = false;
    };
    // The Tab stops met from where the focus is, `count` presses of Tab.
    QList<Stop> tabStops(int count, QWidget* area) {
        QList<Stop> seen;
        for (int i = 0; i < count; ++i) {
            key(Qt::Key_Tab);
            QWidget* w = focused();
            Stop stop;
            stop.widget = w;
            if (w) {
                stop.kind = QString::fromLatin1(w->metaObject()->className());
                stop.name = nameOf(w);
                stop.inside = within(w, area);
                stop.shown = w->isVisible();
                stop.scrollArea = qobject_cast<QAbstractScrollArea*>(w) != nullptr;
            }
            seen << stop;
        }
        return seen;
    }
    // Every stop of a cycle is shown, named for a reader and inside the
    // area; none is a bare scroll area.
    static void expectStopsWithin(const QList<Stop>& stops) {
        for (const Stop& s : stops) {
            EXPECT_FALSE(s.kind.isEmpty()) << "no focus at all";
            EXPECT_TRUE(s.inside) << s.kind.toStdString() << " outside";
            EXPECT_TRUE(s.shown) << s.kind.toStdString();
            EXPECT_FALSE(s.scrollArea) << "an invisible stop";
            EXPECT_FALSE(s.name.isEmpty()) << s.kind.toStdString() << " unnamed";
        }
    }
    static bool met(const QList<Stop>& stops, const QWidget* w) {
        for (const Stop& s : stops)
            if (s.widget == w)
                return true;
        return false;
    }

    // The signed-out start page with a user name and a password typed in,
    // from the first field on.
    LoginPage* typeSignIn(const QString& name, const QString& password) {
        LoginPage* login = startSignedOut();
        if (!login || !waitUntil([&] { return focused() == editorOf(login->userNameField()); }))
            return nullptr;
        type(name);
        key(Qt::Key_Tab);
        type(password);
        return login;
    }
    // The window as drawn, into test-artifacts/a11y/, to look at.
    void saveForEyes(const QString& name) {
        const QString dir = QStringLiteral(TESSARO_BINARY_DIR "/test-artifacts/a11y");
        QDir().mkpath(dir);
        waitUntil([&] { return animationsDone(window()); });
        EXPECT_TRUE(window()->grab().save(dir + QLatin1Char('/') + name));
    }

    // Tab until `w` has the focus (at most `limit` presses).
    bool tabTo(QWidget* w, int limit = 40) {
        for (int i = 0; i < limit && focused() != w; ++i)
            key(Qt::Key_Tab);
        return focused() == w;
    }
};

} // namespace

TEST_F(KeyboardRoadsTest, SignInOpensOnTheFirstEmptyFieldAndTabGoesFromNameToPassword) {
    struct Case {
        const char* storedName;
        bool focusOnName;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"demo", false}}) {
        SCOPED_TRACE(c.storedName ? c.storedName : "no stored name");
        if (c.storedName) {
            ASSERT_TRUE(StorageTool::saveCloudUsername(QString::fromLatin1(c.storedName)));
        }
        LoginPage* login = startSignedOut();
        ASSERT_TRUE(login);
        QWidget* name = editorOf(login->userNameField());
        QWidget* password = editorOf(login->passwordField());
        ASSERT_TRUE(waitUntil([&] { return focused() == (c.focusOnName ? name : password); }));
        // Typing at once lands in that field.
        type(QStringLiteral("x"));
        auto* edit = qobject_cast<QLineEdit*>(focused());
        ASSERT_TRUE(edit);
        EXPECT_TRUE(edit->text().endsWith(QLatin1Char('x')));
        app.reset();
    }

    // A filled user name: Tab (and Shift+Tab) goes on to the password, not to
    // the field's clear button, and the typed password lands there.
    LoginPage* login = startSignedOut();
    ASSERT_TRUE(login);
    QWidget* name = editorOf(login->userNameField());
    QWidget* password = editorOf(login->passwordField());
    ASSERT_TRUE(waitUntil([&] { return focused() == password; }));
    name->setFocus(Qt::TabFocusReason);
    for (const Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        name->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return name->hasFocus(); }));
        key(Qt::Key_Tab, mods);
        EXPECT_EQ(focused(), password);
    }
    type(QStringLiteral("pw"));
    EXPECT_EQ(login->passwordController()->text(), QStringLiteral("pw"));
}

TEST_F(KeyboardRoadsTest, AfterAButtonActionTheFocusStaysOnTheButton) {
    LoginPage* login = typeSignIn(QStringLiteral("demo"), QStringLiteral("wrong-password"));
    ASSERT_TRUE(login);
    ASSERT_TRUE(tabTo(login->loginButton()));
    // Log In from the keyboard: the request, its loading overlay and the
    // error toast come and go; the keyboard is still on Log In.
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return countOf(kLoginPath) == 1; }));
    ASSERT_TRUE(settled(kLoginPath));
    EXPECT_EQ(focused(), login->loginButton())
        << (focused() ? focused()->metaObject()->className() : "nothing");
}

TEST_F(KeyboardRoadsTest, SendToEmailOnTheTwoStepPageHandsTheFocusToTheCodeField) {
    ASSERT_TRUE(typeSignIn(QStringLiteral("demo2fa"), QStringLiteral("Demo1234!")));
    key(Qt::Key_Return); // Enter in the password field signs in
    Check2faPage* check = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (check = visible<Check2faPage>(window())); }, 10000));
    QWidget* code = editorOf(check->findChild<AppTextFormField*>(QStringLiteral("Check2faCode")));
    ASSERT_TRUE(waitUntil([&] { return focused() == code; }));

    auto* send = check->findChild<UIButton*>(QStringLiteral("Check2faSend"));
    ASSERT_TRUE(tabTo(send));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return countOf(kMailPath) == 1; }));
    ASSERT_TRUE(settled(kMailPath));
    // The button counts down now; the mailed code goes straight into its field.
    EXPECT_TRUE(waitUntil([&] { return !send->hasAction(); }));
    EXPECT_EQ(focused(), code);
}

TEST_F(KeyboardRoadsTest, EnterInTheResetEmailFieldSendsTheMail) {
    LoginPage* login = startSignedOut();
    ASSERT_TRUE(login);
    ASSERT_TRUE(tabTo(login->forgetPasswordLink()));
    key(Qt::Key_Return);
    ResetPwdPage* reset = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (reset = visible<ResetPwdPage>(window())); }));
    // The page opens on its empty field.
    auto* email = reset->findChild<AppTextFormField*>(QStringLiteral("ResetPwdEmail"));
    ASSERT_TRUE(waitUntil([&] { return focused() == editorOf(email); }));
    type(QStringLiteral("demo@tessaro.local"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return countOf(kResetPath) == 1; }));
    EXPECT_TRUE(waitUntil([&] { return visible<OpenEmailPage>(window()) != nullptr; }, 10000));
}

TEST_F(KeyboardRoadsTest, IdentityVerificationTakesTheFocusAndNeverLetsItGo) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(gridWithCards(desk));
    // A control above the dialogs' layer, as the log view's button is.
    auto* above = UIButton::deskSecodarySmall([] {}, QStringLiteral("L"));
    UIOverlayHost::primary()->addOverlay(above, UIOverlayHost::Layer::log, false);

    MinePage* mine = desk->findChild<MinePage*>();
    ASSERT_TRUE(mine);
    mine::openDeskDialog(S::current().account_identityVerification(),
                         [mine] { return new AuthorizePage(mine); });
    AuthorizePage* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = visible<AuthorizePage>(window())); }));
    auto* dialog = qobject_cast<DeskDialogContainer*>(UIRoute::of(page)->page());
    ASSERT_TRUE(dialog);
    auto* password = page->findChild<AppTextFormField*>(QStringLiteral("AuthorizePassword"));
    ASSERT_TRUE(waitUntil([&] { return focused() == editorOf(password); }));

    // Tab and Shift+Tab stay on the dialog's own named controls.
    QList<Stop> stops = tabStops(6, dialog);
    expectStopsWithin(stops);
    EXPECT_TRUE(met(stops, editorOf(password)));
    EXPECT_FALSE(met(stops, above));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(within(focused(), dialog));

    // A wrong password by Enter: the request, the overlay and the error
    // toast come and go; the keyboard is still on the dialog.
    ASSERT_TRUE(tabTo(editorOf(password)));
    type(QStringLiteral("wrong-password"));
    key(Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return !UIToast::isLoadingShown() && UIToast::currentCard(); }, 10000));
    EXPECT_TRUE(within(focused(), dialog))
        << (focused() ? focused()->metaObject()->className() : "nothing");
    stops = tabStops(6, dialog);
    expectStopsWithin(stops);
}

TEST_F(KeyboardRoadsTest, EnterInTheRetypedPasswordAppliesTheChange) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(gridWithCards(desk));
    mine::openDeskDialog(S::current().account_changePassword(),
                         [] { return new ChangePasswordPage; });
    ChangePasswordPage* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = visible<ChangePasswordPage>(window())); }));
    auto* retype = page->findChild<AppTextFormField*>(QStringLiteral("ChangePasswordRetype"));
    ASSERT_TRUE(retype);
    // Enter with nothing typed is Apply: the form checks itself.
    editorOf(retype)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return editorOf(retype)->hasFocus(); }));
    EXPECT_FALSE(retype->textField()->hasError());
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return retype->textField()->hasError(); }));
    // The keyboard stays on the dialog.
    EXPECT_TRUE(within(focused(), UIRoute::of(page)->host()));
}

TEST_F(KeyboardRoadsTest, AddManuallyAndTheTermsDialogHaveNoInvisibleStops) {
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    UIRouter::deskDialogTo([grid] { return new ManauallyAddDeviecDeskPage(grid); });
    ManauallyAddDeviecDeskPage* add = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (add = visible<ManauallyAddDeviecDeskPage>(window())); }));
    QWidget* dialog = UIRoute::of(add)->page();
    // The first empty field has the keyboard; every stop is a real control.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<QLineEdit*>(focused()) != nullptr; }));
    EXPECT_TRUE(qobject_cast<QLineEdit*>(focused())->text().isEmpty());
    EXPECT_TRUE(within(focused(), add));
    expectStopsWithin(tabStops(6, dialog));
    UIRouter::pop(UIRouter::rcontext());
    ASSERT_TRUE(
        waitUntil([&] { return visible<ManauallyAddDeviecDeskPage>(window()) == nullptr; }));

    const S& s = S::current();
    auto* disagree = UIButton::deskSecodarySmall([] {}, s.account_registerDisagree());
    auto* agree = UIButton::deskPrimarySmall([] {}, s.account_registerAgree());
    AppDialog::showTerms(UIRouter::rcontext(), {disagree, agree},
                         new AppRichTip(s.account_registerTermsServiceTip(),
                                        AppRichTip::markers([](const QString&) {})),
                         s.account_registerTermsTip());
    ASSERT_TRUE(waitUntil([&] { return agree->isVisible(); }));
    QWidget* terms = UIRoute::of(agree)->page();
    ASSERT_TRUE(waitUntil([&] { return within(focused(), terms); }));
    const QList<Stop> stops = tabStops(8, terms);
    expectStopsWithin(stops);
    EXPECT_TRUE(met(stops, disagree) && met(stops, agree));
}

TEST_F(KeyboardRoadsTest, TheDeviceGridWorksByKeyboard) {
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    QList<QString> opened;
    HomePageHooks hooks = HomePageHooks::current();
    hooks.remoteControlHook = [&](const DeviceInfoM& d) {
        opened << d.deviceName.value_or(QString());
    };
    HomePageHooks::install(hooks);
    DeviceCard* office = card(grid, "Office KVM");
    DeviceCard* lab = card(grid, "Lab KVM");
    ASSERT_TRUE(office && lab);

    // A card is a Tab stop; Enter on it opens the device's console.
    ASSERT_TRUE(tabTo(office));
    key(Qt::Key_Return);
    EXPECT_EQ(opened, QList<QString>{"Office KVM"});
    // Its Remote Control shows while the keyboard is on the card, and Tab
    // reaches it after the card's menu button.
    ASSERT_TRUE(office->hoverPicture()->isPinned());
    ASSERT_TRUE(office->remoteControlButton()->isVisible());
    saveForEyes(QStringLiteral("grid_card_keyboard_focus.png"));
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), office->menuButton());
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), office->remoteControlButton());
    ASSERT_TRUE(waitUntil([&] { return !grid->clickGuard(); }, 10000));
    key(Qt::Key_Return);
    EXPECT_EQ(opened, (QList<QString>{"Office KVM", "Office KVM"}));

    // The menu opens by keyboard and takes the focus; the arrow keys move
    // it, Escape closes it and the keyboard is back on the menu button.
    UIButton* menuButton = office->menuButton();
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), menuButton);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return UIPopMenu::isOpenAt(menuButton); }));
    const QString info = S::current().device_deviceInfo();
    const QString reboot = S::current().device_reboot();
    ASSERT_TRUE(waitUntil([&] { return nameOf(focused()) == info; }));
    key(Qt::Key_Down);
    EXPECT_EQ(nameOf(focused()), reboot);
    key(Qt::Key_Down);
    EXPECT_EQ(nameOf(focused()), info) << "round again";
    key(Qt::Key_Up);
    EXPECT_EQ(nameOf(focused()), reboot);
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !UIPopMenu::isOpenAt(menuButton); }));
    EXPECT_EQ(focused(), menuButton);

    // Tab out of the open menu closes it and goes on past its button.
    key(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return nameOf(focused()) == info; }));
    key(Qt::Key_Tab);
    EXPECT_FALSE(UIPopMenu::isOpenAt(menuButton));
    EXPECT_NE(focused(), menuButton);
    EXPECT_FALSE(within(focused(), UIRoute::of(grid)->host()) && !within(focused(), grid))
        << "no stop left in a closed menu";

    // The focus leaving the menu another way closes it too.
    menuButton->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return nameOf(focused()) == info; }));
    desk->deviceItem()->button()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(waitUntil([&] { return !UIPopMenu::isOpenAt(menuButton); }));

    // An offline card is a stop too, read with its state; Enter does nothing.
    DeviceCard* offline = card(grid, "Server Room KVM");
    offline->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(nameOf(offline), "Server Room KVM, " + S::current().device_offline());
}

TEST_F(KeyboardRoadsTest, RebootConfirmHandsTheFocusBackToTheCardMenu) {
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    UIButton* menuButton = card(grid, "Office KVM")->menuButton();
    menuButton->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return nameOf(focused()) == S::current().device_deviceInfo(); }));
    key(Qt::Key_Down);
    key(Qt::Key_Return); // Reboot
    // The alert opens on its first answer; Tab to Confirm and press it.
    ASSERT_TRUE(waitUntil([&] { return focused() && focused()->objectName() == "UIAlertCancel"; }));
    key(Qt::Key_Tab);
    ASSERT_EQ(focused()->objectName(), QStringLiteral("UIAlertConfirm"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return countOf(kRestartPath) == 1; }));
    ASSERT_TRUE(settled(kRestartPath));
    EXPECT_EQ(focused(), menuButton)
        << (focused() ? focused()->metaObject()->className() : "nothing");
}

TEST_F(KeyboardRoadsTest, TheKeyboardStaysOnItsCardWhenTheCardsAreRenewed) {
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    DeviceCard* lab = card(grid, "Lab KVM");
    lab->menuButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return lab->menuButton()->hasFocus(); }));
    // A language switch builds every card anew.
    AppSettingProvider::provider().setLanguage(QStringLiteral("zh"));
    ASSERT_TRUE(waitUntil([&] { return card(grid, "Lab KVM") != lab; }));
    DeviceCard* renewed = card(grid, "Lab KVM");
    ASSERT_TRUE(renewed);
    EXPECT_EQ(focused(), renewed->menuButton());
}

TEST_F(KeyboardRoadsTest, TheUpdateBadgeTakesItsPlaceInTheSidebarsTabOrder) {
    const std::unique_ptr<cloudsim::CloudSimulator> published = offerANewerRelease();
    ASSERT_TRUE(published);
    DeskTabPage* desk = nullptr;
    HoverContainer* badge = startSignedInWithTheBadge(desk);
    ASSERT_TRUE(badge) << "the newer release was not found";
    HomePage* grid = desk->findChild<HomePage*>();
    UIButton* device = desk->deviceItem()->button();
    // Below the Device item on screen, before the device pane.
    const QList<QWidget*> order{badge, grid->reloadButton(), grid->addButton(),
                                grid->cards().first()};
    device->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return device->hasFocus(); }));
    for (QWidget* expected : order) {
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), expected)
            << nameOf(focused()).toStdString() << " in place of " << nameOf(expected).toStdString();
    }
    // And back the same way.
    grid->reloadButton()->setFocus(Qt::TabFocusReason);
    for (QWidget* expected : {static_cast<QWidget*>(badge), static_cast<QWidget*>(device)}) {
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), expected) << nameOf(focused()).toStdString();
    }
}

TEST_F(KeyboardRoadsTest, TheSettingsMenuWorksByKeyboard) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(gridWithCards(desk));
    UIButton* row = desk->accountRow()->button();
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return row->hasFocus(); }));
    // Enter on the account row opens the menu on its first entry; the arrow
    // keys move along it and Escape closes it, back on the row.
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return CustomPopupMenu::current() != nullptr; }));
    ASSERT_TRUE(waitUntil([] { return nameOf(focused()) == S::current().account_accunt(); }));
    key(Qt::Key_Down);
    EXPECT_EQ(nameOf(focused()), S::current().account_settings());
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(nameOf(focused()), S::current().account_logout()) << "round to the last";
    key(Qt::Key_Escape);
    EXPECT_EQ(CustomPopupMenu::current(), nullptr);
    EXPECT_EQ(focused(), row);

    // Tab leaves the menu, and the menu goes.
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return nameOf(focused()) == S::current().account_accunt(); }));
    key(Qt::Key_Tab);
    EXPECT_EQ(CustomPopupMenu::current(), nullptr);
    EXPECT_TRUE(focused() && focused() != row);
}

// What a reader hears of the controls that show only a picture or whose
// words stand beside them.
TEST_F(KeyboardRoadsTest, PictureOnlyControlsAreNamed) {
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
        SCOPED_TRACE(language.toStdString());
        AppSettingProvider::provider().setLanguage(language);
        const S& s = S::current();
        CheckTermView terms(false, [](bool) {});
        const QString sentence =
            QString(s.account_termOfServiceTip()).remove(QStringLiteral("$$$$"));
        EXPECT_EQ(nameOf(terms.checkbox()), sentence);

        TrushDeviceCell trusted(QJsonObject{{"id", "t1"}, {"name", "Desk-PC"}, {"ip", "10.0.0.2"}},
                                {}, std::make_shared<TrushDeviceCell::SlideGroup>());
        EXPECT_EQ(nameOf(trusted.deleteButton()->button()), s.base_delete() + " Desk-PC");
    }
}
