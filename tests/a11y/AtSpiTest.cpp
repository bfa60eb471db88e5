// The program's accessible tree as a screen reader reads it: over AT-SPI,
// from another process (atspi_tree.py, with pyatspi), on a session bus and an
// accessibility bus of the test's own (dbus-run-session, under xvfb-run).
#include "account/LoginPage.h"
#include "account/mine/AccountDeletePage.h"
#include "account/mine/AccountManagerPage.h"
#include "account/mine/AuthorizePage.h"
#include "account/mine/ChangePasswordPage.h"
#include "account/mine/MineCommon.h"
#include "account/mine/MinePage.h"
#include "account/mine/TwoFaPage.h"
#include "app/AppTabPage.h"
#include "app/DeskTabPage.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "desktop/UrlLaunchUtil.h"
#include "device/DeviceCard.h"
#include "device/HomePage.h"
#include "device/HoverWidget.h"
#include "device/detail/DeviceInfoPage.h"
#include "l10n/S.h"
#include "remote/WebViewManager.h"
#include "remote/WebViewWindow.h"
#include "settings/AboutDialog.h"
#include "settings/AppVersion.h"
#include "settings/LanguageDialog.h"
#include "settings/SettingsWidgets.h"
#include "state/AppSettingProvider.h"
#include "tests/a11y/AtSpiShellTest.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VersionHost.h"
#include "tunnel/GrpcServer.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/WireGuardUtil.h"
#include "uikit/app_style/CustomPopupMenu.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/form/AppTextField.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/inputs/UISingletInput.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UIText.h"

#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

using namespace shelltest;
using testsupport::waitUntil;

namespace {

struct Node {
    QString role, name, description, text;
    QStringList states, actions;
    QList<Node> children;

    bool has(const QString& state) const { return states.contains(state); }
    bool showing() const { return has("showing"); }
    std::string show() const {
        return QStringLiteral("%1 \"%2\" [%3]")
            .arg(role, name, states.join(QLatin1Char(' ')))
            .toStdString();
    }
};

Node parse(const QJsonObject& o) {
    Node n;
    n.role = o.value("role").toString();
    n.name = o.value("name").toString();
    n.description = o.value("description").toString();
    n.text = o.value("text").toString();
    for (const QJsonValue& s : o.value("states").toArray())
        n.states << s.toString();
    for (const QJsonValue& a : o.value("actions").toArray())
        n.actions << a.toString();
    for (const QJsonValue& c : o.value("children").toArray())
        n.children << parse(c.toObject());
    return n;
}

// Every node below `root` (itself included), with the chain of its ancestors.
void walk(const Node& root, const std::function<void(const Node&, const QList<const Node*>&)>& fn,
          QList<const Node*>& above) {
    fn(root, above);
    above.append(&root);
    for (const Node& c : root.children)
        walk(c, fn, above);
    above.removeLast();
}

void walk(const Node& root, const std::function<void(const Node&, const QList<const Node*>&)>& fn) {
    QList<const Node*> above;
    walk(root, fn, above);
}

QList<const Node*> findAll(const Node& root, const std::function<bool(const Node&)>& match) {
    QList<const Node*> out;
    walk(root, [&](const Node& n, const QList<const Node*>&) {
        if (match(n))
            out << &n;
    });
    return out;
}

const Node* find(const Node& root, const QString& role, const QString& name) {
    const QList<const Node*> all = findAll(
        root, [&](const Node& n) { return n.showing() && n.role == role && n.name == name; });
    return all.isEmpty() ? nullptr : all.first();
}

bool contains(const Node& root, const Node* node) {
    bool in = false;
    walk(root, [&](const Node& n, const QList<const Node*>&) { in = in || &n == node; });
    return in;
}

// What a reader takes for something to use or to read: it needs a name.
const QStringList kNamedRoles{"push button",   "toggle button", "check box",       "radio button",
                              "link",          "menu item",     "check menu item", "text",
                              "password text", "combo box",     "list item",       "image",
                              "slider",        "spin button",   "page tab",        "label",
                              "dialog",        "alert",         "notification",    "popup menu",
                              "list",          "frame",         "animation",       "progress bar"};
// What a reader reaches to act on.
const QStringList kControlRoles{"push button",   "toggle button", "check box",       "radio button",
                                "link",          "menu item",     "check menu item", "text",
                                "password text", "combo box",     "list item",       "slider",
                                "spin button"};

// A tree that a reader can use: every control and text named, nothing it
// can land on unnamed, dialogs modal, and nothing behind a modal layer
// within reach.
void expectUsable(const Node& app) {
    ASSERT_FALSE(app.children.isEmpty());
    const Node& window = app.children.first();
    EXPECT_EQ(window.role, QStringLiteral("frame")) << window.show();
    EXPECT_EQ(window.name, QStringLiteral("Tessaro")) << window.show();

    walk(window, [](const Node& n, const QList<const Node*>&) {
        if (!n.showing())
            return;
        if (kNamedRoles.contains(n.role) || n.has("focusable") || n.has("focused")) {
            EXPECT_FALSE(n.name.trimmed().isEmpty()) << "unnamed: " << n.show();
        }
        if (n.role == QStringLiteral("dialog") || n.role == QStringLiteral("alert")) {
            EXPECT_TRUE(n.has("modal")) << "a dialog that is not modal: " << n.show();
        }
    });

    // Two controls of one screen read alike cannot be told apart.
    QHash<QString, int> alike;
    walk(window, [&](const Node& n, const QList<const Node*>&) {
        if (!n.showing() || !kControlRoles.contains(n.role) || n.name.trimmed().isEmpty())
            return;
        if (++alike[n.role + QLatin1Char('|') + n.name] == 2)
            ADD_FAILURE() << "two controls read alike: " << n.show();
    });

    const QList<const Node*> layers =
        findAll(window, [](const Node& n) { return n.showing() && n.has("modal"); });
    for (const Node* layer : layers) {
        walk(window, [&](const Node& n, const QList<const Node*>& above) {
            if (&n == layer || above.contains(layer) || contains(n, layer))
                return; // the layer itself, what it holds and what holds it
            if (n.showing() && n.has("enabled") && kControlRoles.contains(n.role))
                ADD_FAILURE() << "within reach behind \"" << layer->name.toStdString()
                              << "\": " << n.show();
        });
    }
}

// The object a reader finds focused (the innermost one), or null.
const Node* focusedNode(const Node& root) {
    const QList<const Node*> all =
        findAll(root, [](const Node& n) { return n.showing() && n.has("focused"); });
    return all.isEmpty() ? nullptr : all.last();
}

// The focus, read from outside, is on a control of `role` named `name`.
::testing::AssertionResult focusedOn(const Node& root, const QString& role, const QString& name) {
    const Node* f = focusedNode(root);
    if (!f)
        return ::testing::AssertionFailure() << "nothing is focused";
    if (f->role != role || f->name != name)
        return ::testing::AssertionFailure()
               << "focused: " << f->show() << ", not " << role.toStdString() << " \""
               << name.toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

class AtSpiTest : public a11ytest::AtSpiShellTest {
protected:
    // The tree of this process (or, with "child:", of a process it started)
    // read from outside; the event loop answers the reader meanwhile.
    std::optional<Node> readTree(const QString& target = {}) {
        QProcess reader;
        reader.start(a11ytest::kPython,
                     a11ytest::readerArgs("atspi_tree.py", target, QStringLiteral("60")));
        if (!waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 120000)) {
            reader.kill();
            waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 5000);
            ADD_FAILURE() << "the reader did not finish";
            return std::nullopt;
        }
        const QByteArray out = reader.readAllStandardOutput();
        if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
            ADD_FAILURE() << "reader failed: " << reader.readAllStandardError().toStdString();
            return std::nullopt;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
        saveForEyes(out);
        if (!doc.isObject()) {
            ADD_FAILURE() << "reader wrote no tree: " << error.errorString().toStdString();
            return std::nullopt;
        }
        return parse(doc.object());
    }

    // Each tree read goes to test-artifacts/a11y/, to look at.
    void saveForEyes(const QByteArray& json) {
        const QString dir = QStringLiteral(TESSARO_BINARY_DIR "/test-artifacts/a11y");
        QDir().mkpath(dir);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QFile file(QStringLiteral("%1/%2-%3.json")
                       .arg(dir, QString::fromLatin1(info ? info->name() : "tree"))
                       .arg(++_reads));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument::fromJson(json).toJson(QJsonDocument::Indented));
    }
    int _reads = 0;

    void readSignInPage(const QString& language);
    void readUpdateDialogs(const QString& language);
    void hearAFieldError(const QString& language);

    // No loading overlay and the focus where the program put it.
    static bool settled() {
        return waitUntil([] { return !UIToast::isLoadingShown(); }, 15000) &&
               waitUntil([] { return QApplication::focusWidget() != nullptr; }, 5000);
    }
    // Signed out: the focus, read from outside, is on the sign-in page's first
    // empty field.
    // The change dialog, once open: the new password typed twice, each field
    // left with Enter.
    void changePasswordByKeyboard() {
        ChangePasswordPage* page = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (page = visible<ChangePasswordPage>(window())); }));
        auto* fresh = page->findChild<AppTextFormField*>(QStringLiteral("ChangePasswordNew"));
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(waitUntil([&] { return fresh->textField()->editor()->hasFocus(); }));
        type(QStringLiteral("Newpass123!"));
        key(Qt::Key_Return);
        type(QStringLiteral("Newpass123!"));
        key(Qt::Key_Return);
    }
    void expectSignInTakesTheFocus() {
        LoginPage* login = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (login = visible<LoginPage>(window())); }, 15000))
            << "routes: " << routes().join(", ").toStdString();
        ASSERT_TRUE(settled());
        const S& s = S::current();
        // The first empty field, or the first field when both are filled.
        const bool nameEmpty = login->userNameField()->textField()->editor()->text().isEmpty() ||
                               !login->passwordField()->textField()->editor()->text().isEmpty();
        const std::optional<Node> tree = readTree();
        ASSERT_TRUE(tree);
        expectUsable(*tree);
        EXPECT_TRUE(nameEmpty ? focusedOn(*tree, "text", s.account_usernameOrEmail())
                              : focusedOn(*tree, "password text", s.account_password()));
    }
};

} // namespace

// The start page's sign-in panel, read in `language`.
void AtSpiTest::readSignInPage(const QString& language) {
    AppSettingProvider::provider().setLanguage(language);
    startApp();
    ASSERT_TRUE(waitUntil([&] { return visible<LoginPage>(window()) != nullptr; }));
    const std::optional<Node> tree = readTree();
    ASSERT_TRUE(tree);
    expectUsable(*tree);

    const S& s = S::current();
    const Node* name = find(*tree, "text", s.account_usernameOrEmail());
    ASSERT_TRUE(name) << "user name field";
    EXPECT_TRUE(name->has("focused")) << "the first empty field has the focus";
    EXPECT_TRUE(find(*tree, "password text", s.account_password()));
    EXPECT_TRUE(find(*tree, "push button", s.account_login()));
    EXPECT_TRUE(find(*tree, "check box", s.account_rememberPassword()));
    const Node* forgot = find(*tree, "link", s.account_forgetPassword());
    ASSERT_TRUE(forgot);
    EXPECT_FALSE(forgot->actions.isEmpty()) << "a link a reader can press";
    EXPECT_TRUE(find(*tree, "push button", s.base_minimize()));
}

TEST_F(AtSpiTest, TheSignInPageReadsEveryControlInEnglish) {
    readSignInPage(QStringLiteral("en"));
    EXPECT_EQ(S::current().account_login(), QStringLiteral("Log In"));
}

TEST_F(AtSpiTest, TheSignInPageReadsEveryControlInChinese) {
    readSignInPage(QStringLiteral("zh"));
    EXPECT_EQ(S::current().account_login(), QStringLiteral("登录"));
}

TEST_F(AtSpiTest, TheGridReadsEachDeviceItsStateAndItsMenu) {
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    const S& s = S::current();

    std::optional<Node> tree = readTree();
    ASSERT_TRUE(tree);
    expectUsable(*tree);
    const Node* list = find(*tree, "list", s.device_title());
    ASSERT_TRUE(list) << "the grid is a list of devices";
    const Node* office = find(*list, "list item", "Office KVM, " + s.device_online());
    ASSERT_TRUE(office);
    EXPECT_TRUE(office->has("focusable"));
    EXPECT_TRUE(find(*office, "label", s.device_online())) << "the state badge";
    EXPECT_TRUE(find(*office, "image", s.device_remoteControl())) << "the console picture";
    const Node* menu = find(*office, "push button", s.device_deviceMenu("Office KVM"));
    ASSERT_TRUE(menu) << "the card's menu button";
    EXPECT_TRUE(menu->actions.contains("ShowMenu")) << menu->show();
    EXPECT_TRUE(menu->has("expandable") && menu->has("collapsed")) << menu->show();
    const Node* offline = find(*list, "list item", "Server Room KVM, " + s.device_offline());
    ASSERT_TRUE(offline);
    EXPECT_TRUE(find(*offline, "label", s.device_offline()));
    EXPECT_TRUE(find(*tree, "label", s.device_title())) << "the app bar's title";
    const Node* reload = find(*tree, "push button", s.device_reloadList());
    ASSERT_TRUE(reload);
    // Signed in, the keyboard starts on the devices' page, not on the caption.
    EXPECT_TRUE(reload->has("focused") || office->has("focused"));
    // The account row reads the user, not the avatar's letter.
    EXPECT_TRUE(find(*tree, "push button", "demo demo@tessaro.local"));

    // The card menu: a menu of menu items, its button expanded; the grid
    // beneath is out of reach while it is open.
    DeviceCard* officeCard = card(grid, "Office KVM");
    ASSERT_TRUE(officeCard);
    grid->showCardMenu(officeCard->device());
    ASSERT_TRUE(waitUntil([&] { return UIPopMenu::isOpenAt(officeCard->menuButton()); }));
    tree = readTree();
    ASSERT_TRUE(tree);
    expectUsable(*tree);
    const Node* popup = find(*tree, "popup menu", s.device_deviceMenu("Office KVM"));
    ASSERT_TRUE(popup);
    ASSERT_EQ(popup->children.size(), 2);
    EXPECT_EQ(popup->children[0].role, "menu item");
    EXPECT_EQ(popup->children[0].name, s.device_deviceInfo());
    EXPECT_TRUE(popup->children[0].has("focused"));
    EXPECT_EQ(popup->children[1].role, "menu item");
    EXPECT_EQ(popup->children[1].name, s.device_reboot());
    EXPECT_FALSE(find(*tree, "list", s.device_title())) << "the grid under the open menu";
}

TEST_F(AtSpiTest, ADialogIsModalTakesTheFocusAndTiesItsErrorToTheField) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(gridWithCards(desk));
    MinePage* mine = desk->findChild<MinePage*>();
    ASSERT_TRUE(mine);
    const S& s = S::current();
    mine::openDeskDialog(s.account_identityVerification(),
                         [mine] { return new AuthorizePage(mine); });
    AuthorizePage* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = visible<AuthorizePage>(window())); }));

    std::optional<Node> tree = readTree();
    ASSERT_TRUE(tree);
    expectUsable(*tree);
    const Node* dialog = find(*tree, "dialog", s.account_identityVerification());
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->has("modal"));
    const Node* password = find(*dialog, "password text", s.account_password());
    ASSERT_TRUE(password);
    EXPECT_TRUE(password->has("focused")) << "the first empty field has the focus";
    EXPECT_TRUE(find(*dialog, "push button", s.base_cancel()));
    EXPECT_TRUE(find(*dialog, "push button", s.base_apply()));
    EXPECT_FALSE(find(*tree, "push button", s.device_reloadList())) << "the page beneath";

    // Apply with the field empty: the field carries its error.
    auto* apply = page->findChild<UIButton*>(QStringLiteral("AuthorizeApply"));
    ASSERT_TRUE(apply);
    apply->click();
    tree = readTree();
    ASSERT_TRUE(tree);
    password = find(*tree, "password text", s.account_password());
    ASSERT_TRUE(password);
    EXPECT_EQ(password->description, s.account_passwordTip());

    // An alert over it reads as an alert, and the dialog beneath goes out of
    // reach.
    UIDialog::showDeskAlertDiaLog(UIRouter::rcontext(), s.base_cancel(), s.account_logoutTip(),
                                  s.base_confirm(), {}, s.base_caution());
    ASSERT_TRUE(waitUntil([&] {
        QWidget* f = QApplication::focusWidget();
        return f && f->objectName() == QLatin1String("UIAlertCancel");
    }));
    tree = readTree();
    ASSERT_TRUE(tree);
    expectUsable(*tree);
    const Node* alert = find(*tree, "alert", s.base_caution());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->description, s.account_logoutTip());
    EXPECT_FALSE(find(*tree, "dialog", s.account_identityVerification()));
}

TEST_F(AtSpiTest, TheConsolePageIsRead) {
    ASSERT_NO_FATAL_FAILURE(openAConsole());

    // The page comes into the tree once the engine has built it.
    std::optional<Node> tree;
    const auto read = [&](const QString& role, const QString& words) {
        return !findAll(*tree, [&](const Node& n) {
                    return (role.isEmpty() || n.role == role) &&
                           (n.name.contains(words) || n.text.contains(words));
                }).isEmpty();
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            tree = readTree(QStringLiteral("child:%1").arg(QCoreApplication::applicationPid()));
            return tree && read({}, "Connecting to your device") && read("push button", "Cancel") &&
                   find(*tree, "frame", QStringLiteral("Tessaro"));
        },
        30000));
    ASSERT_TRUE(tree);
    EXPECT_TRUE(read({}, "Connecting to your device"));
    EXPECT_TRUE(find(*tree, "frame", QStringLiteral("Tessaro"))) << "the console window";
}

// ---- the focus after an action, read from outside ----

TEST_F(AtSpiTest, LogOutConfirmedHandsTheFocusToTheSignInPage) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(gridWithCards(desk));
    desk->chooseSetting(SettingActionM::Action::logOut);
    UIButton* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = window()->findChild<UIButton*>(QStringLiteral("UIAlertConfirm"));
        return confirm && confirm->isVisible();
    }));
    confirm->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    expectSignInTakesTheFocus();
}

TEST_F(AtSpiTest, DoneAfterTheDeletionMailHandsTheFocusToTheSignInPage) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(gridWithCards(desk));
    desk->chooseSetting(SettingActionM::Action::account);
    MinePage* mine = desk->findChild<MinePage*>();
    ASSERT_TRUE(mine);
    UIRouter::pushTo([] { return new VerifyEmailPage(QStringLiteral("demo@tessaro.local")); },
                     {.context = mine});
    VerifyEmailPage* sent = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sent = visible<VerifyEmailPage>(window())); }));
    sent->doneButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return sent->doneButton()->hasFocus(); }));
    key(Qt::Key_Return);
    expectSignInTakesTheFocus();
}

TEST_F(AtSpiTest, APasswordChangeHandsTheFocusToTheSignInPage) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(gridWithCards(desk));
    // The change follows the identity check (the cloud refuses it before).
    ASSERT_TRUE(identityChecked());
    mine::openDeskDialog(S::current().account_changePassword(),
                         [] { return new ChangePasswordPage; });
    ASSERT_NO_FATAL_FAILURE(changePasswordByKeyboard());
    expectSignInTakesTheFocus();
}

// Without the identity check the cloud refuses the change (-1023) and the
// error handling pops the root navigator back to the tab page while the
// loading overlay still holds the focus: the focus comes back to the account
// page's row that opened the dialog, not to the caption.
TEST_F(AtSpiTest, ARefusedPasswordChangeGivesTheFocusBackToTheAccountPage) {
    UIToast::setDisplayMs(600000); // the refusal stays while the tree is read
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(gridWithCards(desk));
    desk->chooseSetting(SettingActionM::Action::account);
    MinePage* mine = desk->findChild<MinePage*>();
    ASSERT_TRUE(mine);
    UIRouter::pushTo([] { return new AccountManagerPage; }, {.context = mine});
    AccountManagerPage* manager = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (manager = visible<AccountManagerPage>(window())); }));
    auto* row = manager->findChild<UIRowItem*>(QStringLiteral("ManagerPasswordRow"));
    ASSERT_TRUE(row && row->button());
    row->button()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return row->button()->hasFocus(); }));
    key(Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(changePasswordByKeyboard());
    ASSERT_TRUE(waitUntil([&] { return !visible<ChangePasswordPage>(window()); }, 15000))
        << "routes: " << routes().join(", ").toStdString();
    ASSERT_TRUE(settled());
    // The dialog's way out is over: nothing is left to take the focus away.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window()->findChildren<ChangePasswordPage*>().isEmpty();
    }));
    ASSERT_TRUE(visible<AccountManagerPage>(window())) << "the account page stays";
    const std::optional<Node> tree = readTree();
    ASSERT_TRUE(tree);
    expectUsable(*tree);
    const Node* focused = focusedNode(*tree);
    ASSERT_TRUE(focused) << "nothing is focused";
    QAccessibleInterface* opener = QAccessible::queryAccessibleInterface(row->button());
    ASSERT_TRUE(opener);
    EXPECT_TRUE(focusedOn(*tree, "push button", opener->text(QAccessible::Name)))
        << "the row that opened the dialog";
    EXPECT_NE(focused->name, S::current().base_minimize()) << focused->show();
    // The cloud's refusal is what sent the dialog away.
    EXPECT_TRUE(find(*tree, "notification", S::current().error_authTimeout()))
        << "the refusal's toast";
}

TEST_F(AtSpiTest, AFailedSignInLeavesTheFocusOnTheFieldThatActedAndReadsItsToast) {
    UIToast::setDisplayMs(600000); // the toast stays while the tree is read
    LoginPage* login = startSignedOut();
    ASSERT_TRUE(login);
    UIEditLine* name = login->userNameField()->textField()->editor();
    ASSERT_TRUE(waitUntil([&] { return name->hasFocus(); }));
    type(QStringLiteral("demo"));
    key(Qt::Key_Tab);
    type(QStringLiteral("not-the-password"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return UIToast::currentCard() != nullptr; }, 15000));
    ASSERT_TRUE(settled());
    const std::optional<Node> tree = readTree();
    ASSERT_TRUE(tree);
    expectUsable(*tree);
    const S& s = S::current();
    EXPECT_TRUE(focusedOn(*tree, "password text", s.account_password()));
    // The toast is read, as a notification named by its words, and leaves
    // the focus where it was.
    auto* words = UIToast::currentCard()->findChild<UIText*>(QStringLiteral("UIToastText"));
    ASSERT_TRUE(words);
    const Node* toast = find(*tree, "notification", words->text());
    ASSERT_TRUE(toast) << "the toast";
    EXPECT_FALSE(toast->has("focused"));
}

TEST_F(AtSpiTest, DeviceInfoOpensOnANamedStopAndARenameHandsTheFocusToEdit) {
    UIToast::setDisplayMs(600000); // the toast stays while the tree is read
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    DeviceCard* office = card(grid, "Office KVM");
    ASSERT_TRUE(office);
    grid->showCardMenu(office->device());
    ASSERT_TRUE(waitUntil([&] { return UIPopMenu::isOpenAt(office->menuButton()); }));
    const S& s = S::current();
    ASSERT_TRUE(waitUntil([&] {
        QAccessibleInterface* i =
            QApplication::focusWidget()
                ? QAccessible::queryAccessibleInterface(QApplication::focusWidget())
                : nullptr;
        return i && i->text(QAccessible::Name) == s.device_deviceInfo();
    }));
    key(Qt::Key_Return);
    DeviceInfoPage* info = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (info = visible<DeviceInfoPage>(window())); }));
    ASSERT_TRUE(waitUntil([&] { return info->isLoaded(); }, 15000));
    ASSERT_TRUE(settled());
    std::optional<Node> tree = readTree();
    ASSERT_TRUE(tree);
    expectUsable(*tree);
    const Node* first = focusedNode(*tree);
    ASSERT_TRUE(first) << "nothing focused on Device Info";
    EXPECT_TRUE(kControlRoles.contains(first->role)) << "a filler: " << first->show();
    EXPECT_TRUE(find(*tree, "text", s.bind_deviceName())) << "the name field";

    // Edit, a new name, Enter: the rename goes, and the focus is on the edit
    // control (no live field left behind) once the details are read again.
    ASSERT_NO_FATAL_FAILURE(renameByKeyboard(info));
    ASSERT_TRUE(settled());
    tree = readTree();
    ASSERT_TRUE(tree);
    expectUsable(*tree);
    EXPECT_TRUE(focusedOn(*tree, "push button", s.base_modify()));
    EXPECT_FALSE(focusedOn(*tree, "text", s.bind_deviceName()));
    const Node* toast = find(*tree, "notification", s.device_modifyDeviceNameSuccess());
    ASSERT_TRUE(toast) << "the toast";
    EXPECT_FALSE(toast->has("focused"));
}

TEST_F(AtSpiTest, AConsoleClosedGivesTheFocusBackToItsCard) {
    consolesWithoutATunnel();
    const auto closeConsoles = qScopeGuard([] { WebViewWindow::closeAll(); });
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    DeviceCard* office = card(grid, "Office KVM");
    ASSERT_TRUE(office);
    // Remote Control, by its own button.
    ASSERT_TRUE(office->focusPart(DeviceCard::Part::remoteControl));
    ASSERT_TRUE(waitUntil([&] {
        return office->partOf(QApplication::focusWidget()) == DeviceCard::Part::remoteControl;
    }));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return !WebViewWindow::openWindows().isEmpty(); }, 15000));
    // A window manager gives the new window the keyboard; there is none
    // here, so a window of this process stands in for the console's.
    QWidget standIn;
    standIn.setWindowTitle(QStringLiteral("console stand-in"));
    standIn.setFocusPolicy(Qt::StrongFocus);
    standIn.show();
    standIn.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&standIn));
    standIn.setFocus();
    ASSERT_TRUE(waitUntil([&] { return !window()->isActiveWindow(); }, 15000))
        << "the console takes the keyboard";
    // The pointer is not on the card: its hover part goes.
    ASSERT_TRUE(waitUntil([&] { return !office->hoverPicture()->hoverChild()->isVisible(); }));
    // Closed as its window's close button does (Alt+F4); the window manager
    // gives the main window the keyboard again.
    WebViewWindow::openWindows().first()->close();
    ASSERT_TRUE(waitUntil([] { return WebViewWindow::openWindows().isEmpty(); }, 15000));
    standIn.hide();
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    ASSERT_TRUE(settled());
    const std::optional<Node> tree = readTree();
    ASSERT_TRUE(tree);
    const Node* list = find(*tree, "list", S::current().device_title());
    ASSERT_TRUE(list);
    const Node* officeItem =
        find(*list, "list item", "Office KVM, " + S::current().device_online());
    ASSERT_TRUE(officeItem);
    const Node* f = focusedNode(*tree);
    ASSERT_TRUE(f) << "nothing focused";
    EXPECT_TRUE(f == officeItem || contains(*officeItem, f))
        << "focused: " << f->show() << ", not on the Office KVM card";
}

// ---- links, names ----

TEST_F(AtSpiTest, AboutReadsItsLinksAndTabReachesThem) {
    QList<QUrl> opened;
    UrlLaunchHooks::install({.opener = [&](const QUrl& u) {
        opened << u;
        return true;
    }});
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(gridWithCards(desk));
    desk->chooseSetting(SettingActionM::Action::about);
    ASSERT_TRUE(waitUntil([&] { return visible<AboutTessaroDialog>(window()) != nullptr; }));
    ASSERT_TRUE(settled());
    const S& s = S::current();
    std::optional<Node> tree = readTree();
    ASSERT_TRUE(tree);
    expectUsable(*tree);
    EXPECT_TRUE(find(*tree, "image", QStringLiteral("Tessaro"))) << "the logo";
    for (const QString& name : {s.account_termOfService(), s.account_privacyPolicy()}) {
        const Node* link = find(*tree, "link", name);
        ASSERT_TRUE(link) << name.toStdString();
        EXPECT_TRUE(link->has("focusable")) << link->show();
        EXPECT_FALSE(link->actions.isEmpty()) << "a link a reader can press";
    }
    // Tab goes from stop to stop and reaches both links; Enter and Space
    // press them.
    QStringList reached;
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Tab);
        tree = readTree();
        ASSERT_TRUE(tree);
        if (const Node* f = focusedNode(*tree); f && f->role == "link") {
            reached << f->name;
            key(reached.size() == 1 ? Qt::Key_Return : Qt::Key_Space);
        }
    }
    EXPECT_TRUE(reached.contains(s.account_termOfService())) << reached.join(", ").toStdString();
    EXPECT_TRUE(reached.contains(s.account_privacyPolicy())) << reached.join(", ").toStdString();
    EXPECT_GE(opened.size(), 2) << "each link opened its page";
}

// The screens of an account, in both languages: every control named, none
// read like another of its screen.
TEST_F(AtSpiTest, EveryScreenNamesItsControls) {
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
        SCOPED_TRACE(language.toStdString());
        AppSettingProvider::provider().setLanguage(language);
        if (!app) {
            DeskTabPage* desk = startSignedIn();
            ASSERT_TRUE(gridWithCards(desk));
        }
        DeskTabPage* desk = visible<DeskTabPage>(window());
        ASSERT_TRUE(desk);
        const S& s = S::current();

        // The user menu.
        desk->tapAccountRow();
        ASSERT_TRUE(waitUntil([] { return CustomPopupMenu::current() != nullptr; }));
        std::optional<Node> tree = readTree();
        ASSERT_TRUE(tree);
        expectUsable(*tree);
        EXPECT_FALSE(
            findAll(*tree, [](const Node& n) { return n.showing() && n.role == "popup menu"; })
                .isEmpty())
            << "the user menu";
        CustomPopupMenu::dismiss();

        // The language dialog reads what its control sets, and its list which
        // entry is set.
        desk->chooseSetting(SettingActionM::Action::settings);
        LanguageDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = visible<LanguageDialog>(window())); }));
        tree = readTree();
        ASSERT_TRUE(tree);
        expectUsable(*tree);
        const Node* selector = find(*tree, "combo box", s.account_language());
        ASSERT_TRUE(selector) << "the language control";
        EXPECT_EQ(selector->description, dialog->selectorText());
        dialog->openMenu();
        const auto onMenuItem = [] {
            QWidget* f = QApplication::focusWidget();
            QAccessibleInterface* i = f ? QAccessible::queryAccessibleInterface(f) : nullptr;
            return i && i->role() == QAccessible::MenuItem;
        };
        ASSERT_TRUE(waitUntil(onMenuItem));
        tree = readTree();
        ASSERT_TRUE(tree);
        expectUsable(*tree);
        const QList<const Node*> entries = findAll(*tree, [](const Node& n) {
            return n.showing() && (n.role == "menu item" || n.role == "check menu item");
        });
        ASSERT_EQ(entries.size(), 3);
        int checked = 0;
        for (const Node* e : entries) {
            if (e->has("checked")) {
                ++checked;
                EXPECT_EQ(e->name, AppSettingProvider::localeName(language)) << e->show();
            }
        }
        EXPECT_EQ(checked, 1);
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return dialog->isVisible() && !onMenuItem(); }));
        UIRouter::pop(dialog);
        ASSERT_TRUE(waitUntil([&] { return !visible<LanguageDialog>(window()); }));

        // The account deletion's reminders.
        desk->chooseSetting(SettingActionM::Action::account);
        MinePage* mine = desk->findChild<MinePage*>();
        ASSERT_TRUE(mine);
        UIRouter::pushTo([] { return new AccountDeletePage; }, {.context = mine});
        AccountDeletePage* reminders = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (reminders = visible<AccountDeletePage>(window())); }));
        tree = readTree();
        ASSERT_TRUE(tree);
        expectUsable(*tree);
        EXPECT_TRUE(find(*tree, "check box", s.account_reminder5()));
        UIRouter::pop(reminders);
        ASSERT_TRUE(waitUntil([&] { return !visible<AccountDeletePage>(window()); }));

        // Two-factor authentication's QR code is a picture that says what it is.
        Open2faPage::open(
            QJsonObject{
                {"qr", "otpauth://totp/Tessaro:demo?secret=JBSWY3DPEHPK3PXP&issuer=Tessaro"}},
            {});
        Open2faPage* twoFa = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (twoFa = visible<Open2faPage>(window())); }));
        tree = readTree();
        ASSERT_TRUE(tree);
        expectUsable(*tree);
        EXPECT_TRUE(find(*tree, "image", s.bind_scanQrcode())) << "the QR code";
        UIRouter::pop(twoFa);
        ASSERT_TRUE(waitUntil([&] { return !visible<Open2faPage>(window()); }));
    }
}

// ---- toasts ----

namespace {
// The reader hears this process once a first toast reaches it.  A reader that
// lags reads a toast's role and name after the event: each probe stays up
// longer than the one before, so a slow reader still finds it.
bool aProbeIsAnnounced(const std::function<int(const QString&)>& announced) {
    const QString probe = QStringLiteral("probe");
    UIToast::setDisplayMs(600000);
    QElapsedTimer shown;
    qint64 hold = 2000;
    const bool heard = waitUntil(
        [&] {
            if (!UIToast::currentCard()) {
                UIToast::showWarningMsg(probe);
                shown.start();
            } else if (shown.isValid() && shown.elapsed() > hold) {
                UIToast::close();
                hold *= 2;
            }
            return announced(probe) > 0;
        },
        60000);
    UIToast::close();
    return heard;
}
} // namespace

TEST_F(AtSpiTest, AToastIsAnnouncedOnceAndLeavesTheFocusWhereItWas) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(gridWithCards(desk));
    UIButton* reload = nullptr;
    for (UIButton* b : window()->findChildren<UIButton*>())
        if (b->isVisible() && QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name) ==
                                  S::current().device_reloadList())
            reload = b;
    ASSERT_TRUE(reload);
    reload->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return reload->hasFocus(); }));

    // The program is on the accessibility bus before the reader listens: a
    // listener that registered while the program's bridge was still joining
    // (the registry itself just starting, under load) went unheard by the
    // program, which then announced nothing to it.
    ASSERT_TRUE(readTree());
    // A reader that listens to what the program announces.
    QList<QJsonObject> heard;
    a11ytest::ReaderProcess listener([&](const QJsonObject& o) { heard << o; });
    listener.start("atspi_tree.py",
                   QStringLiteral("events:%1").arg(QCoreApplication::applicationPid()),
                   QStringLiteral("120"));
    const auto hear = [&] { listener.take(); };
    const auto announced = [&](const QString& words) {
        hear();
        int n = 0;
        for (const QJsonObject& e : heard)
            if (e.value("role").toString() == QLatin1String("notification") &&
                e.value("name").toString() == words &&
                e.value("type").toString() == QLatin1String("object:state-changed:showing") &&
                e.value("detail1").toInt() == 1)
                ++n;
        return n;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            hear();
            return listener.isReady();
        },
        30000))
        << listener.errors().toStdString();
    ASSERT_TRUE(aProbeIsAnnounced(announced)) << "no toast was ever announced";

    const QString words = S::current().device_modifyDeviceNameSuccess();
    UIToast::setDisplayMs(600000); // it stays while the tree is read
    UIToast::showSuccessMsg(words);
    ASSERT_TRUE(waitUntil([&] { return announced(words) > 0; }, 15000));
    // Read once: while it stays and as it goes, it is not read again.
    QPointer<QWidget> card = UIToast::currentCard();
    ASSERT_TRUE(card);
    EXPECT_TRUE(reload->hasFocus()) << "the toast took the focus";
    const std::optional<Node> tree = readTree();
    ASSERT_TRUE(tree);
    const Node* toast = find(*tree, "notification", words);
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->has("focused"));
    EXPECT_TRUE(focusedOn(*tree, "push button", S::current().device_reloadList()));
    UIToast::close();
    ASSERT_TRUE(waitUntil([&] { return !card || !card->isVisible(); }, 15000));
    // What the reader heard as it went has come.
    listener.closeInput();
    ASSERT_TRUE(waitUntil([&] { return listener.ended(); }, 15000));
    EXPECT_EQ(announced(words), 1);
}

// ---- what a reader is told ----

namespace {
// A simulator of its own that publishes `file` as its version file.
std::unique_ptr<cloudsim::CloudSimulator> publishing(const QJsonObject& file, const QString& name) {
    const QString path = testsupport::scratchRoot() + QLatin1Char('/') + name;
    if (!testsupport::writeFile(path, QJsonDocument(file).toJson()))
        return nullptr;
    return testsupport::publishingVersions(path);
}

QJsonObject versionFile(const QString& version, const QString& notes, const QString& notesCn) {
    const QJsonObject release{{"version", version},   {"build", "1"},
                              {"description", notes}, {"description_cn", notesCn},
                              {"buildVal", "B12"},    {"force_update", false}};
    return QJsonObject{{"windows", QJsonObject{{"historyVersion", QJsonArray{release}}}}};
}

// What a reader heard the program announce (a toast, an error) and where it
// heard the focus go, each from a listener of its own in another process.
class Listeners {
public:
    Listeners() {
        const QString pid = QString::number(QCoreApplication::applicationPid());
        _shown.start("atspi_tree.py", QStringLiteral("events:") + pid, QStringLiteral("180"));
        _focus.start("atspi_focus.py", pid, QStringLiteral("180"));
    }
    bool ready() {
        return waitUntil(
            [&] {
                take();
                return _shown.isReady() && _focus.isReady();
            },
            60000);
    }
    void take() {
        _shown.take();
        _focus.take();
    }
    QString errors() { return _shown.errors() + _focus.errors(); }
    // How often a notification of `words` was heard coming.
    int announced(const QString& words) {
        take();
        int n = 0;
        for (const QJsonObject& e : shown)
            n += e.value("role").toString() == QLatin1String("notification") &&
                 e.value("name").toString() == words &&
                 e.value("type").toString() == QLatin1String("object:state-changed:showing") &&
                 e.value("detail1").toInt() == 1;
        return n;
    }
    // The index of the first focus heard from `from` on that went to an
    // object of `role` named `name`, or -1.
    qsizetype focusHeard(const QString& role, const QString& name, qsizetype from = 0) {
        take();
        for (qsizetype i = from; i < focus.size(); ++i)
            if (focus[i].value("focused").toBool() && focus[i].value("role").toString() == role &&
                focus[i].value("name").toString() == name)
                return i;
        return -1;
    }

    QList<QJsonObject> shown, focus;

private:
    a11ytest::ReaderProcess _shown{[this](const QJsonObject& o) { shown << o; }};
    a11ytest::ReaderProcess _focus{[this](const QJsonObject& o) {
        if (o.contains("focused"))
            focus << o;
    }};
};
} // namespace

// A newer release offered by the update check and then Check For Update with
// nothing newer: each dialog's description is what it shows, the versions
// and every change, for a reader that hears a dialog by its description.
void AtSpiTest::readUpdateDialogs(const QString& language) {
    AppSettingProvider::provider().setLanguage(language);
    ASSERT_TRUE(startSignedOut());
    const S& s = S::current();
    const QStringList notes = language == QLatin1String("zh")
                                  ? QStringList{"修复。", "远程控制启动更快。", "错误提示更清楚。"}
                                  : QStringList{"Fixes.", "Faster console start.",
                                                "Clearer error messages when a device is away."};
    const auto newer = publishing(versionFile("1.2.0",
                                              "Fixes.\nFaster console start.\nClearer "
                                              "error messages when a device is away.",
                                              "修复。\n远程控制启动更快。\n错误提示更清楚。"),
                                  "newer.json");
    ASSERT_TRUE(newer);
    AppVersion::checkVersion(
        {.versionHost = newer->baseUrl(), .runningVersion = QStringLiteral("1.0.0")});
    UpgradeDialog* upgrade = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (upgrade = visible<UpgradeDialog>(window())); }, 15000));
    ASSERT_TRUE(settled());
    std::optional<Node> tree = readTree();
    ASSERT_TRUE(tree);
    expectUsable(*tree);
    const Node* dialog = find(*tree, "dialog", s.account_checkUpdate());
    ASSERT_TRUE(dialog) << "the upgrade dialog";
    QStringList told{s.account_currentVersion(), AppVersion::runningVersion(),
                     s.account_upgradeVersion(), QStringLiteral("1.2.0 B12"),
                     s.account_versionUpgradeTip()};
    told << notes;
    for (const QString& words : told)
        EXPECT_TRUE(dialog->description.contains(words))
            << "\"" << words.toStdString() << "\" not in \"" << dialog->description.toStdString()
            << "\"";
    // Every change in its order, each with its number.
    qsizetype at = 0;
    for (int i = 0; i < notes.size(); ++i) {
        at = dialog->description.indexOf(QStringLiteral("%1. %2").arg(i + 1).arg(notes[i]), at);
        EXPECT_GE(at, 0) << "change " << i + 1 << " in its place";
    }
    settingsui::closeRouteOf(upgrade);
    ASSERT_TRUE(waitUntil([&] { return !visible<UpgradeDialog>(window()); }));

    const auto same = publishing(versionFile("1.0.0", "Fixes.", "修复。"), "same.json");
    ASSERT_TRUE(same);
    AppVersion::checkForUpdate(
        {.versionHost = same->baseUrl(), .runningVersion = QStringLiteral("1.0.0")});
    ASSERT_TRUE(waitUntil([&] { return visible<UpToDateDialog>(window()) != nullptr; }, 15000));
    ASSERT_TRUE(settled());
    tree = readTree();
    ASSERT_TRUE(tree);
    expectUsable(*tree);
    dialog = find(*tree, "dialog", s.account_checkUpdate());
    ASSERT_TRUE(dialog) << "the up-to-date dialog";
    for (const QString& words : {s.account_currentVersion() + AppVersion::runningVersion(),
                                 s.account_latest(), s.account_versionTip()})
        EXPECT_TRUE(dialog->description.contains(words))
            << "\"" << words.toStdString() << "\" not in \"" << dialog->description.toStdString()
            << "\"";
}

TEST_F(AtSpiTest, TheUpdateDialogsAreDescribedByWhatTheyShowInEnglish) {
    readUpdateDialogs(QStringLiteral("en"));
}

TEST_F(AtSpiTest, TheUpdateDialogsAreDescribedByWhatTheyShowInChinese) {
    readUpdateDialogs(QStringLiteral("zh"));
}

// Log In with the password left empty, by keys: the field's error is
// announced as a toast is, and the focus goes nowhere a reader cannot name
// on its way back to the field.
void AtSpiTest::hearAFieldError(const QString& language) {
    AppSettingProvider::provider().setLanguage(language);
    LoginPage* login = startSignedOut();
    ASSERT_TRUE(login);
    const S& s = S::current();
    UIEditLine* name = login->userNameField()->textField()->editor();
    UIEditLine* password = login->passwordField()->textField()->editor();
    ASSERT_TRUE(waitUntil([&] { return name->hasFocus(); }));
    type(QStringLiteral("demo"));
    // On the bus before the readers listen (see the toast's case).
    ASSERT_TRUE(readTree());
    Listeners heard;
    ASSERT_TRUE(heard.ready()) << heard.errors().toStdString();
    // Both readers hear this process: a toast and a focus reach them.
    ASSERT_TRUE(aProbeIsAnnounced([&](const QString& words) { return heard.announced(words); }))
        << "no toast was ever announced";
    ASSERT_TRUE(waitUntil(
        [&] {
            (password->hasFocus() ? name : password)->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            return heard.focusHeard("password text", s.account_password()) >= 0;
        },
        30000))
        << "no focus was ever heard";
    // The road starts on the field, once all that came before it is heard.
    UIButton* logIn = login->findChild<UIButton*>(QStringLiteral("LoginButton"));
    ASSERT_TRUE(logIn);
    logIn->setFocus(Qt::TabFocusReason);
    qsizetype from = -1;
    ASSERT_TRUE(waitUntil([&] {
        const qsizetype marker = heard.focusHeard("push button", s.account_login());
        if (marker >= 0 && !password->hasFocus())
            password->setFocus(Qt::TabFocusReason);
        from = marker >= 0 ? heard.focusHeard("password text", s.account_password(), marker) : -1;
        return from >= 0;
    }));
    from += 1;

    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return heard.announced(s.account_passwordTip()) == 1; }, 15000))
        << "the field's error was not announced";
    EXPECT_EQ(heard.announced(s.account_usernameOrEmailTip()), 0) << "a valid field's error";
    EXPECT_TRUE(password->hasFocus());
    // Gone with a letter and back with its removal: it comes again.
    type(QStringLiteral("x"));
    key(Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([&] { return heard.announced(s.account_passwordTip()) == 2; }, 15000))
        << "the error that came back was not announced";
    // Tab on to the field's eye: what came before it is the Enter's road.
    key(Qt::Key_Tab);
    qsizetype end = -1;
    ASSERT_TRUE(waitUntil([&] {
        heard.take();
        for (qsizetype i = from; i < heard.focus.size() && end < 0; ++i)
            if (heard.focus[i].value("focused").toBool() &&
                heard.focus[i].value("role").toString() == QLatin1String("push button"))
                end = i;
        return end >= 0;
    })) << "the focus never reached the eye";
    QString last;
    for (qsizetype i = from; i < end; ++i) {
        const QJsonObject& e = heard.focus[i];
        if (!e.value("focused").toBool())
            continue;
        last = e.value("role").toString() + QLatin1Char('|') + e.value("name").toString();
        EXPECT_FALSE(e.value("name").toString().trimmed().isEmpty())
            << "a nameless " << e.value("role").toString().toStdString() << " took the focus";
    }
    EXPECT_EQ(last, QStringLiteral("password text|") + s.account_password())
        << "the road ends on the field";
    // Moving on does not tell it again.
    EXPECT_EQ(heard.announced(s.account_passwordTip()), 2);
}

TEST_F(AtSpiTest, AFieldsErrorIsAnnouncedAndTheFocusNeverGoesNamelessInEnglish) {
    hearAFieldError(QStringLiteral("en"));
}

TEST_F(AtSpiTest, AFieldsErrorIsAnnouncedAndTheFocusNeverGoesNamelessInChinese) {
    hearAFieldError(QStringLiteral("zh"));
}
