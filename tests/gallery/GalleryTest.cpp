// Every screen of the program, opened in the window it appears in, in English
// and in Chinese: a picture of each under test-artifacts/gallery/ for eyes,
// and checks on the live widgets (no text cut, nothing past the window's
// edge, no two controls of a row on top of each other).  A new screen joins
// by one line in screens().
#include "account/LoginPage.h"
#include "account/mine/AccountDeletePage.h"
#include "account/mine/AccountManagerPage.h"
#include "account/mine/AuthorizePage.h"
#include "account/mine/ChangeEmailPage.h"
#include "account/mine/ChangePasswordPage.h"
#include "account/mine/MineCommon.h"
#include "account/mine/MinePage.h"
#include "account/mine/TwoFaPage.h"
#include "account/signin/Check2faPage.h"
#include "account/signin/RegistPage.h"
#include "account/signin/ResetPwdPage.h"
#include "app/AppComposition.h"
#include "app/AppTabPage.h"
#include "app/CustomWindowCaption.h"
#include "app/DeskTabPage.h"
#include "app/ShellHooks.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "console/ConsoleWindow.h"
#include "console/LocalPages.h"
#include "core/config/AppEnvConfig.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/StorageTool.h"
#include "device/DeviceCard.h"
#include "device/HomePage.h"
#include "device/bind/BindPage.h"
#include "device/bind/CheckDevicePage.h"
#include "device/bind/ManauallyAddDeviecDeskPage.h"
#include "device/detail/DeviceInfoPage.h"
#include "device/discovery/AutoBindDevicePage.h"
#include "device/discovery/MulticastDnsScan.h"
#include "device/discovery/ScanManager.h"
#include "l10n/S.h"
#include "remote/WebViewManager.h"
#include "settings/AboutDialog.h"
#include "settings/AppVersion.h"
#include "settings/LanguageDialog.h"
#include "settings/LogPage.h"
#include "state/AppSettingProvider.h"
#include "state/Providers.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSupport.h"
#include "uikit/app_style/AppDialog.h"
#include "uikit/app_style/CustomPopupMenu.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/nav/UITransitions.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/sheet/UIBottomSelectBody.h"
#include "uikit/theme/UITextStyles.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <memory>

using namespace shelltest;
using testsupport::waitUntil;

namespace {

// Where a screen opens decides its window and size, as geometryOf returns them: the start page at
// 400 x 600, the signed-in shell at 800 x 600, or a console window of its own at 1280 x 720.
enum class Where { signedOut, signedIn, console };

// What a screen's open function works with. window is the shell's top window, except on console
// screens, where consolePage points it at the console it makes. desk and home are set only for
// signed-in screens.
struct Ctx {
    App* app = nullptr;
    QWidget* window = nullptr;
    DeskTabPage* desk = nullptr;
    HomePage* home = nullptr;
    // Owns the console window of a console screen. TearDown releases it before the shell's own
    // teardown.
    std::unique_ptr<ConsoleWindow> console;
    // Borrowed from the fixture. Screens read mail codes and the version host from it.
    cloudsim::CloudSimulator* sim = nullptr;
};

// Waits for a visible widget of type T among c.window's descendants, optionally with the given
// object name. Returns the first one found, or null once waitUntil gives up. A widget in another
// top-level window is never found here.
template <typename T> T* shown(Ctx& c, const QString& name = QString()) {
    T* found = nullptr;
    waitUntil([&] {
        // The assignment inside the return records the match and ends the wait in one step.
        for (T* w : c.window->findChildren<T*>())
            if (w->isVisible() && (name.isEmpty() || w->objectName() == name))
                return (found = w) != nullptr;
        return false;
    });
    return found;
}

// The one sign-in page of the start page.
LoginPage* login(Ctx& c) {
    return shown<LoginPage>(c);
}

// One release with notes of three lines in English and in Chinese, so the upgrade dialog has text
// in both languages.
QList<AppVersionInfo> releases() {
    AppVersionInfo a;
    a.version = QStringLiteral("1.3.0");
    a.buildVal = QStringLiteral("B12");
    a.description = QStringLiteral("Faster console start.\nClearer error messages.\nFixes.");
    a.description_cn = QStringLiteral("远程控制启动更快。\n错误提示更清楚。\n问题修复。");
    return {a};
}

// Waits through shown, so this is true once any alert panel is visible under the window.
bool alertShown(Ctx& c) {
    return shown<UIAlertPanel>(c) != nullptr;
}

// Opens a 1280 x 720 console, writes the named local page into it in the current language and the
// UI fonts, and returns true once the page is ready. It returns false if the window is never
// exposed, the name gives no page text, or 30 s pass first.
bool consolePage(Ctx& c, const QString& name) {
    ConsoleWindow::Options o;
    o.title = QStringLiteral("Tessaro");
    o.size = QSize(1280, 720);
    // The console's user data goes under the test's scratch root.
    o.userDataFolder = testsupport::scratchRoot() + QStringLiteral("/console");
    c.console = std::make_unique<ConsoleWindow>(o);
    c.console->resize(o.size);
    c.console->show();
    // From here on, shown, the picture and the checks all use the console instead of the shell
    // window.
    c.window = c.console.get();
    if (!QTest::qWaitForWindowExposed(c.console.get()))
        return false;
    const QString page =
        localpages::text(name, AppEnvConfig::currentLanguage(), UITextStyles::fontFamilies());
    // A page name that localpages does not know gives empty text.
    if (page.isEmpty())
        return false;
    c.console->evaluateJavaScript(localpages::writeDocument(page));
    // Answers to earlier polls may come after the wait is over: they write
    // into shared state, not into this frame.
    const auto ready = std::make_shared<bool>(false);
    // Ready means the document is complete, its .panel element exists and its fonts are loaded, so
    // the picture shows the final layout in the right face.
    return waitUntil(
        [&] {
            // runJavaScript answers asynchronously, so each poll sends a new query and returns the
            // latest answer stored so far. The first polls see false.
            c.console->view()->page()->runJavaScript(
                QStringLiteral("document.readyState === 'complete' && "
                               "!!document.querySelector('.panel') && "
                               "document.fonts.status === 'loaded'"),
                [ready](const QVariant& v) { *ready = v.toBool(); });
            return *ready;
        },
        30000);
}

// Types `text` into a field and leaves the keyboard focus in it, as a user
// who has just typed there.
bool focusWith(AppTextFormField* field, const QString& text) {
    // Returns false for a null field, or when the editor never reports focus.
    if (!field)
        return false;
    // The text goes in through the controller, not through key events.
    field->controller()->setText(text);
    // Uses the mouse focus reason, as a click would.
    field->textField()->editor()->setFocus(Qt::MouseFocusReason);
    return waitUntil([field] { return field->textField()->isFocused(); });
}

// A page of type P (made with `args`) pushed over the account pane.
template <typename P, typename... Args> P* onAccountPane(Ctx& c, Args... args) {
    // The account pane must be open so that its MinePage can serve as the router context. args are
    // copied into the factory lambda, so each one must be copyable.
    c.desk->chooseSetting(SettingActionM::Action::account);
    UIRouter::pushTo([args...] { return new P(args...); }, {.context = shown<MinePage>(c)});
    return shown<P>(c);
}

// The two-factor setup dialog on its key view.
Open2faPage* enableTwoFactor(Ctx& c) {
    // A fixed QR payload and a done callback that does nothing.
    Open2faPage::open(
        QJsonObject{{"qr", "otpauth://totp/Tessaro:demo?secret=JBFHX9CSUMMI2IFV&issuer=Tessaro"}},
        [](const QJsonObject&) {});
    return shown<Open2faPage>(c);
}

// Sign Up with `text` typed into the user name or the password field, its
// rule list showing.
bool registerTyping(Ctx& c, bool password, const QString& text) {
    // Opens Sign Up through the login page's register hook, types into one field, and reports
    // whether that field's rule list is showing. It returns false when the page or focus never
    // arrives.
    LoginPageHooks::current().registerHandler(login(c), {});
    auto* page = shown<RegistPage>(c);
    if (!page)
        return false;
    if (!focusWith(password ? page->passwordField() : page->usernameField(), text))
        return false;
    return (password ? page->passwordRuleList() : page->usernameRuleList())->isVisible();
}

// name names both the picture file and the test case. where picks the window, the stored sign-in
// and the size that is checked.
struct Screen {
    const char* name;
    Where where;
    // Opens the screen; true once it is on screen.
    std::function<bool(Ctx&)> open;
};

// Built once. A screen's index in this list is its test parameter, and its name appears in the
// case name, so names must not repeat.
const QList<Screen>& screens() {
    static const QList<Screen> list = {
        // Signed out, 400 x 600.
        {"signin", Where::signedOut, [](Ctx& c) { return login(c) != nullptr; }},
        {"signin_error", Where::signedOut,
         [](Ctx& c) {
             // Enter in the empty password field: its error below it.
             LoginPage* page = login(c);
             // Both fields get focus in turn, the password field last and left empty, so Return is
             // pressed in an empty password field.
             if (!page || !focusWith(page->userNameField(), QStringLiteral("demo")) ||
                 !focusWith(page->passwordField(), QString()))
                 return false;
             QTest::keyClick(page->passwordField()->textField()->editor(), Qt::Key_Return);
             return waitUntil(
                 [page] { return page->passwordField()->textField()->shownError() != nullptr; });
         }},
        {"register", Where::signedOut,
         [](Ctx& c) {
             // Opens the register page through its hook, with empty options.
             LoginPageHooks::current().registerHandler(login(c), {});
             return shown<RegistPage>(c) != nullptr;
         }},
        {"register_username_rules", Where::signedOut,
         [](Ctx& c) { return registerTyping(c, false, QStringLiteral("ab")); }},
        {"register_password_rules", Where::signedOut,
         [](Ctx& c) { return registerTyping(c, true, QStringLiteral("abcdefghij")); }},
        {"register_terms", Where::signedOut,
         [](Ctx& c) {
             LoginPageHooks::current().registerHandler(login(c), {});
             // The terms dialog is found by its object name, RegistAgree, not by its type.
             shown<RegistPage>(c)->showAgreeDialog();
             return shown<QWidget>(c, QStringLiteral("RegistAgree")) != nullptr;
         }},
        {"reset_password", Where::signedOut,
         [](Ctx& c) {
             // Opens the reset page through the login page's reset hook.
             LoginPageHooks::current().resetPasswordHandler(login(c));
             return shown<ResetPwdPage>(c) != nullptr;
         }},
        {"reset_mail_sent", Where::signedOut,
         [](Ctx& c) {
             // The mail-sent page is pushed directly, with a sample address and the login page as
             // its context.
             UIRouter::pushTo([] { return new OpenEmailPage(QStringLiteral("demo@example.com")); },
                              {.context = login(c)});
             return shown<OpenEmailPage>(c) != nullptr;
         }},
        {"two_step", Where::signedOut,
         [](Ctx& c) {
             // The two-step page is opened through its hook with sample sign-in values and a
             // callback that does nothing.
             LoginPageHooks::current().twoStepHandler(
                 login(c), {QStringLiteral("demo@example.com"), QStringLiteral("demo"),
                            QStringLiteral("t"), [](const QString&) {}});
             return shown<Check2faPage>(c) != nullptr;
         }},
        {"quit_signed_out", Where::signedOut,
         [](Ctx& c) {
             // Closing the window while signed out asks first, in an alert.
             c.app->onWindowClose();
             return alertShown(c);
         }},
        {"upgrade_signed_out", Where::signedOut,
         [](Ctx& c) {
             // The upgrade dialog is given the single release above and a loopback download
             // address, with rcontext as its context.
             AppVersion::showDeskAlertVerisonUpgradeDiaLog(UIRouter::rcontext(), releases(),
                                                           QStringLiteral("https://127.0.0.1/x"));
             return shown<UpgradeDialog>(c) != nullptr;
         }},
        {"toast_error_signed_out", Where::signedOut,
         [](Ctx&) {
             // The toast is confirmed through its current card, not under the window.
             UIToast::showErrorMsg(S::current().account_upgradeErrorTip());
             return waitUntil([] { return UIToast::currentCard() != nullptr; });
         }},
        // Signed in, 800 x 600.
        {"device_grid", Where::signedIn, [](Ctx& c) { return c.home != nullptr; }},
        {"device_card_menu", Where::signedIn,
         [](Ctx& c) {
             // Opens the first card's menu. Case setup already waited for cards to be non-empty.
             c.home->showCardMenu(c.home->cards().first()->device());
             return shown<UIPopupMenuItem>(c) != nullptr;
         }},
        {"settings_menu", Where::signedIn,
         [](Ctx& c) {
             // The settings menu is found through CustomPopupMenu::current(), not among the
             // window's children.
             c.desk->tapMenuAnchor();
             return waitUntil([] { return CustomPopupMenu::current() != nullptr; });
         }},
        {"logout_alert", Where::signedIn,
         [](Ctx& c) {
             c.desk->tapMenuAnchor();
             // Choosing log out asks first, in an alert.
             c.desk->chooseSetting(SettingActionM::Action::logOut);
             return alertShown(c);
         }},
        {"quit_signed_in", Where::signedIn,
         [](Ctx& c) {
             c.app->onWindowClose();
             return alertShown(c);
         }},
        {"about", Where::signedIn,
         [](Ctx& c) {
             ShellHooks::current().showAbout();
             return shown<AboutTessaroDialog>(c) != nullptr;
         }},
        {"language", Where::signedIn,
         [](Ctx& c) {
             ShellHooks::current().showLanguageDialog();
             return shown<LanguageDialog>(c) != nullptr;
         }},
        {"language_menu", Where::signedIn,
         [](Ctx& c) {
             ShellHooks::current().showLanguageDialog();
             shown<LanguageDialog>(c)->openMenu();
             return shown<UIPopupMenuItem>(c) != nullptr;
         }},
        {"up_to_date", Where::signedIn,
         [](Ctx& c) {
             AppVersion::showDeskAlertVerisonDiaLog(UIRouter::rcontext());
             return shown<UpToDateDialog>(c) != nullptr;
         }},
        {"check_update_failed", Where::signedIn,
         [](Ctx& c) {
             // Check For Update before any check has read a version file, at
             // a simulator that publishes none.
             AppSettingProvider::provider().setVersionChecked(false);
             // With versionChecked cleared, the check is pointed at the simulator's base URL. The
             // failed read there ends in a toast.
             AppVersion::checkForUpdate({.versionHost = c.sim->baseUrl()});
             return waitUntil([] { return UIToast::currentCard() != nullptr; });
         }},
        {"upgrade_signed_in", Where::signedIn,
         [](Ctx& c) {
             AppVersion::showDeskAlertVerisonUpgradeDiaLog(UIRouter::rcontext(), releases(),
                                                           QStringLiteral("https://127.0.0.1/x"));
             return shown<UpgradeDialog>(c) != nullptr;
         }},
        {"account", Where::signedIn,
         [](Ctx& c) {
             c.desk->chooseSetting(SettingActionM::Action::account);
             // Waits for the account pane itself.
             return shown<MinePage>(c) != nullptr;
         }},
        {"account_identity_check", Where::signedIn,
         [](Ctx& c) {
             c.desk->chooseSetting(SettingActionM::Action::account);
             // Managing the account first asks for the user's identity, so the authorize page
             // comes up.
             shown<MinePage>(c)->manageAccount();
             return shown<AuthorizePage>(c) != nullptr;
         }},
        {"account_manager", Where::signedIn,
         [](Ctx& c) {
             auto* page = onAccountPane<AccountManagerPage>(c);
             // The manager page loads its two-factor state; the picture waits until that state is
             // no longer pending.
             return page && waitUntil([page] {
                        return page->twoFactor() != AccountManagerPage::TwoFactor::pending;
                    });
         }},
        {"change_password", Where::signedIn,
         [](Ctx& c) {
             // A desk dialog with its title and a factory for the page.
             mine::openDeskDialog(S::current().account_changePassword(),
                                  [] { return new ChangePasswordPage; });
             return shown<ChangePasswordPage>(c) != nullptr;
         }},
        {"change_password_rules", Where::signedIn,
         [](Ctx& c) {
             mine::openDeskDialog(S::current().account_changePassword(),
                                  [] { return new ChangePasswordPage; });
             auto* page = shown<ChangePasswordPage>(c);
             // A ten-letter password brings up the rule lines, and the case returns true only once
             // they are visible.
             return page && focusWith(page->passwordField(), QStringLiteral("abcdefghij")) &&
                    page->ruleLines()->isVisible();
         }},
        {"change_email", Where::signedIn,
         [](Ctx& c) {
             mine::openDeskDialog(S::current().account_changeEmailTile(),
                                  [] { return new ChangeEmailPage; });
             return shown<ChangeEmailPage>(c) != nullptr;
         }},
        {"change_email_step2", Where::signedIn,
         [](Ctx& c) {
             mine::openDeskDialog(S::current().account_changeEmailTile(),
                                  [] { return new ChangeEmailPage; });
             auto* page = shown<ChangeEmailPage>(c);
             // Null when the dialog never showed.
             if (!page)
                 return false;
             // The step's calls need a fresh proof of the password.
             if (!QCoro::waitFor(ServiceHost::get<Tessaro>().authenticationPassword(
                                     QStringLiteral("Demo1234!"), QStringLiteral("demo")))
                      .successed())
                 return false;
             // Step 1 mails a code. The simulator keeps the last code sent to each address, which
             // is polled for up to 10 s and typed into the first code field.
             page->sendStep1();
             const QString mail = QStringLiteral("demo@tessaro.local");
             if (!waitUntil([&] { return c.sim->lastMailCode(mail).has_value(); }, 10000))
                 return false;
             page->code1()->setText(*c.sim->lastMailCode(mail));
             page->submitStep1();
             // step() becomes 2 once the simulator accepts the code.
             return waitUntil([page] { return page->step() == 2; }, 10000);
         }},
        {"two_factor", Where::signedIn,
         [](Ctx& c) {
             TwoFaPage::open(QJsonObject{{"security", 0}}, [](const QJsonObject&) {});
             return shown<TwoFaPage>(c) != nullptr;
         }},
        {"account_identity_two_step", Where::signedIn,
         [](Ctx& c) {
             // The identity check's two-step page in a desk dialog, with a callback that does
             // nothing.
             mine::openDeskDialog(S::current().account_2faTitle(), [] {
                 return new Authorize2faPage(QStringLiteral("t"), [](const QString&) {});
             });
             return shown<Authorize2faPage>(c) != nullptr;
         }},
        {"enable_two_factor_key", Where::signedIn,
         [](Ctx& c) { return enableTwoFactor(c) != nullptr; }},
        {"enable_two_factor_code", Where::signedIn,
         [](Ctx& c) {
             Open2faPage* page = enableTwoFactor(c);
             if (!page)
                 return false;
             // Next moves the dialog from its key view to its code view. codeView is read at once,
             // with no wait.
             page->nextButton()->click();
             return page->codeView();
         }},
        {"account_delete", Where::signedIn,
         [](Ctx& c) { return onAccountPane<AccountDeletePage>(c) != nullptr; }},
        {"account_delete_email", Where::signedIn,
         [](Ctx& c) { return onAccountPane<AccountDeleteSurePage>(c) != nullptr; }},
        {"account_delete_sent", Where::signedIn,
         [](Ctx& c) {
             // The mail-sent page of account deletion takes the address the mail went to.
             return onAccountPane<VerifyEmailPage>(c, QStringLiteral("demo@tessaro.local")) !=
                    nullptr;
         }},
        {"device_details", Where::signedIn,
         [](Ctx& c) {
             // Opens the details of the first card's device, with an empty id when the device has
             // none.
             HomePageHooks::current().deviceInfoHook(
                 c.home, c.home->cards().first()->device().id.value_or(QString()));
             auto* page = shown<DeviceInfoPage>(c);
             // The picture waits until the page has loaded its data.
             return page && waitUntil([page] { return page->isLoaded(); });
         }},
        {"unbind_alert", Where::signedIn,
         [](Ctx& c) {
             HomePageHooks::current().deviceInfoHook(
                 c.home, c.home->cards().first()->device().id.value_or(QString()));
             auto* page = shown<DeviceInfoPage>(c);
             if (!page || !waitUntil([page] { return page->isLoaded(); }))
                 return false;
             // Unbinding is asked only after the details have loaded.
             page->askUnbind();
             return alertShown(c);
         }},
        {"find_device", Where::signedIn,
         [](Ctx& c) {
             // SetUp put this page's scan on loopback at port 45354 and set noDeviceMs to 600000,
             // so the page is pictured while it is still searching.
             c.home->addDevice();
             return shown<AutoBindDevicePage>(c) != nullptr;
         }},
        {"add_device_manually", Where::signedIn,
         [](Ctx& c) {
             // The manual-add page opens as a desk dialog, with home as the page it navigates
             // from.
             UIRouter::deskDialogTo([nav = c.home] { return new ManauallyAddDeviecDeskPage(nav); });
             return shown<ManauallyAddDeviecDeskPage>(c) != nullptr;
         }},
        {"check_device", Where::signedIn,
         [](Ctx& c) {
             // A sample device for the check page, made the same way as the one for the bind page
             // below.
             BindDeviceM r;
             r.name = QStringLiteral("KVM-Desk");
             r.mac = QStringLiteral("AA:BB:CC:DD:EE:01");
             r.sn = QStringLiteral("SN0001");
             UIRouter::pushTo([r] { return new CheckDevicePage(r, BindType::auto_); },
                              {.context = c.home});
             return shown<CheckDevicePage>(c) != nullptr;
         }},
        {"bind_progress", Where::signedIn,
         [](Ctx& c) {
             BindDeviceM r;
             r.name = QStringLiteral("KVM-Desk");
             r.mac = QStringLiteral("AA:BB:CC:DD:EE:01");
             r.sn = QStringLiteral("SN0001");
             // BindPage takes the bind type first, unlike CheckDevicePage.
             UIRouter::pushTo([r] { return new BindPage(BindType::auto_, r); },
                              {.context = c.home});
             return shown<BindPage>(c) != nullptr;
         }},
        {"log_page", Where::signedIn,
         [](Ctx& c) {
             // Opens the log page through the shell hooks.
             ShellHooks::current().openLogPage();
             return shown<LogListPage>(c) != nullptr;
         }},
        {"log_filter_menu", Where::signedIn,
         [](Ctx& c) {
             ShellHooks::current().openLogPage();
             // The filter menu opens from the log page and is confirmed by a visible menu item.
             shown<LogListPage>(c)->openFilterMenu();
             return shown<UIPopupMenuItem>(c) != nullptr;
         }},
        {"log_environment_sheet", Where::signedIn,
         [](Ctx& c) {
             ShellHooks::current().openLogPage();
             // The environment sheet opens from the log page.
             shown<LogListPage>(c)->openEnvironmentSheet();
             return shown<UIBottomSelectBody>(c) != nullptr;
         }},
        {"toast_success", Where::signedIn,
         [](Ctx&) {
             UIToast::showSuccessMsg(S::current().base_copySuccessfully());
             return waitUntil([] { return UIToast::currentCard() != nullptr; });
         }},
        {"toast_warning", Where::signedIn,
         [](Ctx&) {
             UIToast::showWarningMsg(S::current().account_upgradeErrorTip());
             return waitUntil([] { return UIToast::currentCard() != nullptr; });
         }},
        {"loading", Where::signedIn,
         [](Ctx&) {
             // The loading overlay is confirmed through UIToast, not under the window.
             UIToast::showLoading();
             return waitUntil([] { return UIToast::loadingOverlay() != nullptr; });
         }},
        // The console's local pages, 1280 x 720.
        {"console_connecting", Where::console,
         [](Ctx& c) { return consolePage(c, QStringLiteral("connecting")); }},
        {"console_waiting", Where::console,
         [](Ctx& c) { return consolePage(c, QStringLiteral("waiting")); }},
        {"console_error", Where::console,
         [](Ctx& c) { return consolePage(c, QStringLiteral("error")); }},
    };
    return list;
}

// Faults the gallery finds in code other parts own, until they are mended:
// screen, then a piece of the fault's text.
const QList<QPair<QString, QString>>& knownFaults() {
    // Each entry holds a screen name, or "*" for every screen, and a piece of a fault's text. A
    // matching fault is printed as known and does not fail the case.
    static const QList<QPair<QString, QString>> list = {
        // Its Cancel button takes the engine's default face (the page's own
        // stack is to come).
        {QStringLiteral("console_connecting"), QStringLiteral("button.cancel")},
    };
    return list;
}

// Matches by substring, so one piece can cover every fault that mentions the same element.
bool isKnown(const QString& screen, const QString& fault) {
    for (const auto& [s, piece] : knownFaults())
        if ((s == screen || s == QLatin1String("*")) && fault.contains(piece))
            return true;
    return false;
}

// The console's page checks itself: text cut inside its box, elements past
// the viewport, buttons on top of each other.
QStringList pageFaults(ConsoleWindow* console) {
    // The script returns a JSON array of fault texts. It skips zero-size and hidden elements, and
    // allows half a pixel past the viewport. A text element counts as cut when scroll size exceeds
    // client size by more than 1 px and overflow is not visible. Button pairs overlap when their
    // rectangles intersect: two buttons spanning x 10 to 110 and 100 to 200, with the same top and
    // bottom, are reported.
    const QString script = QStringLiteral(R"((function() {
  const out = [];
  const W = window.innerWidth, H = window.innerHeight;
  const name = e => e.tagName.toLowerCase() + (e.className ? '.' + e.className : '') +
      ' "' + (e.textContent || '').trim().slice(0, 40) + '"';
  const bodyFont = getComputedStyle(document.body).fontFamily;
  const all = Array.from(document.body.querySelectorAll('*'));
  for (const e of all) {
    const r = e.getBoundingClientRect();
    const st = getComputedStyle(e);
    if (r.width === 0 || r.height === 0 || st.visibility === 'hidden' || st.display === 'none')
      continue;
    if (r.left < -0.5 || r.top < -0.5 || r.right > W + 0.5 || r.bottom > H + 0.5)
      out.push(name(e) + ': outside the ' + W + 'x' + H + ' window');
    const hasText = Array.from(e.childNodes).some(n => n.nodeType === 3 && n.textContent.trim());
    if (hasText && st.fontFamily !== bodyFont)
      out.push(name(e) + ': drawn in ' + st.fontFamily + ', not the page\'s ' + bodyFont);
    if (hasText && (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1) &&
        st.overflow !== 'visible')
      out.push(name(e) + ': text needs ' + e.scrollWidth + 'x' + e.scrollHeight + ' of ' +
               e.clientWidth + 'x' + e.clientHeight);
  }
  const buttons = all.filter(e => e.matches('button, .button, a'));
  for (let i = 0; i < buttons.length; ++i)
    for (let j = i + 1; j < buttons.length; ++j) {
      const a = buttons[i].getBoundingClientRect(), b = buttons[j].getBoundingClientRect();
      if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
        out.push(name(buttons[i]) + ' overlaps ' + name(buttons[j]));
    }
  return JSON.stringify(out);
})())");
    struct Answer {
        QStringList faults;
        bool done = false;
    };
    // A late answer (after the wait gave up) writes here, not into this frame.
    const auto answer = std::make_shared<Answer>();
    // The callback holds answer by shared pointer, so an answer arriving after the wait gave up
    // still writes into a live object.
    console->view()->page()->runJavaScript(script, [answer](const QVariant& v) {
        for (const QJsonValue& f : QJsonDocument::fromJson(v.toString().toUtf8()).array())
            answer->faults << f.toString();
        answer->done = true;
    });
    // A loaded machine (the sanitizer run) can keep the page busy for seconds.
    if (!waitUntil([answer] { return answer->done; }, 30000))
        return {QStringLiteral("the page did not answer")};
    // Empty when the page found nothing.
    return answer->faults;
}

// Pictures go under test-artifacts/gallery in the build folder, which is made if it is missing,
// named by screen and language, for example signin_en.png.
QString artifact(const QString& screen, const QString& lang) {
    const QString dir = QStringLiteral(TESSARO_BINARY_DIR "/test-artifacts/gallery");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + screen + QLatin1Char('_') + lang + QStringLiteral(".png");
}

// The size each window must reach before the picture is taken. The empty size is returned only for
// a value outside the enum.
QSize geometryOf(Where where) {
    switch (where) {
    case Where::signedOut:
        return {400, 600};
    case Where::signedIn:
        return {800, 600};
    case Where::console:
        return {1280, 720};
    }
    return {};
}

using Param = std::tuple<int, QString>;

// Parameterised by a screen index and a language. The ShellTest base provides the app, the
// simulator and the window.
class GalleryTest : public ShellTest, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Transitions take no time and toasts stay for 600000 ms, so a picture never catches a
        // page mid-transition or a toast that has already gone.
        UITransitions::setDurationScale(0);
        UIToast::setDisplayMs(600000);
        // The find-device scan stays on loopback: nothing answers there.
        MulticastDnsScan::Options scan;
        // The find-device scan uses the loopback group and port 45354.
        scan.client.group = QHostAddress(QStringLiteral("127.0.0.1"));
        scan.client.port = 45354;
        // Made on the current host before the app starts.
        ServiceHost::current().make<MulticastDnsScan>(scan);
        HomePageHooks devices = HomePageHooks::current();
        // Only addDeviceHook is replaced, taken from a composition whose noDeviceMs is 600000. The
        // other home hooks stay as installed.
        devices.addDeviceHook = composition::deviceHooks({.noDeviceMs = 600000}).addDeviceHook;
        HomePageHooks::install(std::move(devices));
    }
    void TearDown() override {
        // The console is released before ShellTest's teardown runs.
        ctx.console.reset();
        ShellTest::TearDown();
    }

    Ctx ctx;
};

} // namespace

// Each case clears stored data, stores a sign-in if the screen needs one, sets the language and
// starts the app. It then waits for the start state and window size, opens the screen, saves its
// picture, and checks the live layout.
TEST_P(GalleryTest, Screen) {
    const Screen& screen = screens().at(std::get<0>(GetParam()));
    const QString lang = std::get<1>(GetParam());
    // Nothing stored by an earlier case: no sign-in, no language.
    ASSERT_TRUE(QDir(QFileInfo(StorageTool::dataFilePath(QStringLiteral("x"))).absolutePath())
                    .removeRecursively());
    // Storage is set up again after its folder is deleted, and the cloud token and password are
    // reset, so nothing from an earlier case is read back.
    StorageTool::init();
    AppGlobalData::cloudToken().reset();
    AppGlobalData::cloudPwd().reset();
    AppGlobalData::init();
    if (screen.where == Where::signedIn)
        storeSignIn();
    // The state holders are made on first use, from this case's stored sign-in.
    ASSERT_TRUE(Providers::creationOrder().isEmpty())
        << Providers::creationOrder().join(' ').toStdString();
    // The check above shows no provider exists yet, so the state holders made here read this
    // case's stored sign-in.
    freshStateHolders();
    // The language is set before the app starts, so the first paint is already in it.
    ASSERT_TRUE(AppSettingProvider::provider().setLanguage(lang));
    startApp();
    ctx.app = app.get();
    ctx.sim = &sim;
    ctx.window = window();
    // A signed-in case waits for the tab page, then for home with at least one card and the
    // account title demo.
    if (screen.where == Where::signedIn) {
        AppTabPage* tab = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (tab = visible<AppTabPage>(window())); }, 10000));
        ctx.desk = tab->desk();
        ASSERT_TRUE(waitUntil(
            [&] {
                ctx.home = visible<HomePage>(window());
                return ctx.home && !ctx.home->cards().isEmpty() &&
                       ctx.desk->accountTitle() == QLatin1String("demo");
            },
            10000));
        // The caption offers maximize once the shell knows it is signed in.
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* b : window()->findChildren<QWidget*>(CustomWindowCaption::kMaximizeName))
                if (b->isVisible())
                    return true;
            return false;
        }));
    } else if (screen.where == Where::signedOut) {
        ASSERT_TRUE(login(ctx));
    }
    // A console screen makes its own window later, so here only the shell window is brought to its
    // size.
    if (screen.where != Where::console) {
        ASSERT_TRUE(waitUntil([&] { return window()->size() == geometryOf(screen.where); }, 5000))
            << "a " << window()->width() << "x" << window()->height() << " window";
    }
    // A late failure of an earlier case's request may have put a toast on
    // this window: the screen starts without one.
    UIToast::close();
    ASSERT_TRUE(screen.open(ctx)) << screen.name << " did not show";
    // Taken after open, since a console screen replaces ctx.window.
    QWidget* win = ctx.window;
    ASSERT_TRUE(waitUntil([&] { return win->size() == geometryOf(screen.where); }, 5000))
        << screen.name << " in a " << win->width() << "x" << win->height() << " window";
    // Let the layout settle: posted layout requests and first paints.
    QCoreApplication::processEvents();
    // Posted layout requests are sent between two event passes, so the sizes the picture and the
    // checks see are final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();

    const QString file = artifact(QString::fromLatin1(screen.name), lang);
    QImage img;
    // The console is grabbed from the screen. Every second pixel in each direction is compared
    // with the pixel at (2, 2) as the background, and the first one that differs counts as
    // painted.
    if (screen.where == Where::console) {
        // The engine paints its frame after the document is ready: wait for
        // more than the bare background.
        const bool painted = waitUntil(
            [&] {
                img = win->screen()->grabWindow(win->winId()).toImage();
                const QRgb bg = img.pixel(2, 2);
                for (int y = 0; y < img.height(); y += 2)
                    for (int x = 0; x < img.width(); x += 2)
                        if (img.pixel(x, y) != bg)
                            return true;
                return false;
            },
            10000);
        EXPECT_TRUE(painted) << screen.name << " stayed blank";
    } else
        img = win->grab().toImage();
    // A failed save is reported but does not stop the layout checks.
    EXPECT_TRUE(img.save(file)) << file.toStdString();

    // A fault that is only a layout still on its way goes; one that stays is
    // reported.
    QStringList failing;
    QStringList known;
    // Sorts each fault into known or failing, and returns true when none are failing.
    auto check = [&] {
        failing.clear();
        known.clear();
        const QStringList faults =
            screen.where == Where::console ? pageFaults(ctx.console.get()) : layoutcheck::all(win);
        for (const QString& f : faults)
            (isKnown(QString::fromLatin1(screen.name), f) ? known : failing) << f;
        return failing.isEmpty();
    };
    // One immediate check. Only if it fails are checks repeated for up to 3 s, so a layout still
    // settling does not count as a fault.
    if (!check())
        waitUntil(check, 3000);
    // Known faults are printed but never fail the case.
    for (const QString& f : known)
        std::cout << "known: " << f.toStdString() << "\n";
    EXPECT_TRUE(failing.isEmpty()) << screen.name << " (" << lang.toStdString() << "):\n  "
                                   << failing.join(QStringLiteral("\n  ")).toStdString();
}

// One case for each screen in English and in Chinese.
INSTANTIATE_TEST_SUITE_P(All, GalleryTest,
                         ::testing::Combine(::testing::Range(0, int(screens().size())),
                                            ::testing::Values(QStringLiteral("en"),
                                                              QStringLiteral("zh"))),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             // Case names are the screen name and the language, for example
                             // signin_en.
                             return std::string(screens().at(std::get<0>(info.param)).name) + "_" +
                                    std::get<1>(info.param).toStdString();
                         });
