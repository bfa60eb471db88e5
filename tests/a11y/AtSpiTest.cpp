// The program's accessible tree as a screen reader reads it: over AT-SPI,
// from another process (atspi_tree.py, with pyatspi), on a session bus and an
// accessibility bus of the test's own (dbus-run-session, under xvfb-run).
#include "account/LoginPage.h"
#include "account/mine/AuthorizePage.h"
#include "account/mine/MineCommon.h"
#include "account/mine/MinePage.h"
#include "app/AppTabPage.h"
#include "app/DeskTabPage.h"
#include "device/DeviceCard.h"
#include "device/HomePage.h"
#include "l10n/S.h"
#include "remote/WebViewManager.h"
#include "remote/WebViewWindow.h"
#include "state/AppSettingProvider.h"
#include "tests/a11y/A11yShellTest.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "tunnel/WireGuardUtil.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/widgets/UIButton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <functional>
#include <optional>

using namespace shelltest;
using testsupport::waitUntil;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kWalker = QStringLiteral(TESSARO_SOURCE_DIR "/tests/a11y/atspi_tree.py");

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
const QStringList kNamedRoles{
    "push button", "toggle button", "check box", "radio button", "link",  "menu item",
    "text",        "password text", "combo box", "list item",    "image", "slider",
    "spin button", "page tab",      "label",     "dialog",       "alert", "popup menu",
    "list",        "frame",         "animation", "progress bar"};
// What a reader reaches to act on.
const QStringList kControlRoles{"push button", "toggle button", "check box", "radio button",
                                "link",        "menu item",     "text",      "password text",
                                "combo box",   "list item",     "slider",    "spin button"};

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

class AtSpiTest : public a11ytest::A11yShellTest {
protected:
    void SetUp() override {
        const QString missing = missingTools();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ShellTest::SetUp();
    }
    void TearDown() override {
        if (!missingTools().isEmpty())
            return;
        ShellTest::TearDown();
    }

    static QString missingTools() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return QStringLiteral("needs an X display for Qt's AT-SPI bridge (run under xvfb-run)");
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return QStringLiteral("needs a session bus of its own (run under dbus-run-session)");
        if (!QFileInfo(kPython).isExecutable())
            return QStringLiteral("needs /usr/bin/python3 with python3-pyatspi");
        static const QString pyatspi = [] {
            QProcess probe;
            probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
            if (!waitUntil([&] { return probe.state() == QProcess::NotRunning; }, 30000)) {
                probe.kill();
                probe.waitForFinished();
                return QStringLiteral("the pyatspi probe did not end");
            }
            return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0
                       ? QString()
                       : QStringLiteral("needs python3-pyatspi (and at-spi2-core)");
        }();
        return pyatspi;
    }

    // The tree of this process (or, with "child:", of a process it started)
    // read from outside; the event loop answers the reader meanwhile.
    std::optional<Node> readTree(const QString& target = {}) {
        QProcess reader;
        reader.start(
            kPython,
            {kWalker,
             target.isEmpty() ? QString::number(QCoreApplication::applicationPid()) : target,
             QStringLiteral("60")});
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
    const Node* menu = find(*office, "push button", "Office KVM");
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
    const Node* popup = find(*tree, "popup menu", "Office KVM");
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
    // No tunnel here: the window stays on its connecting page.
    WireGuardPlugin& tunnel = WireGuardUtil::instance().wireGuard();
    const QString serviceSocket = tunnel.serviceSocket();
    tunnel.setServiceSocket(testsupport::scratchRoot() + "/no-tunnel-service");
    WebViewManager::Options options;
    options.timings.retryWindowMs = 60000;
    options.timings.windowOpenDelayMs = 10;
    WebViewManager::install(std::make_unique<WebViewManager>(options));
    const auto reinstall = qScopeGuard([&] {
        WebViewManager::install(nullptr);
        tunnel.setServiceSocket(serviceSocket);
    });
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    grid->remoteControlClicked(card(grid, "Office KVM")->device());
    ASSERT_TRUE(waitUntil([] { return !WebViewWindow::openWindows().isEmpty(); }, 15000));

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
