// What a screen reader hears of the focus, from another process over AT-SPI,
// while the keyboard walks a road: every focus lands on a control it can
// name, inside the layer that is up, and where the road leaves it.
#include "account/LoginPage.h"
#include "account/mine/TwoFaPage.h"
#include "account/signin/Check2faPage.h"
#include "account/signin/RegistPage.h"
#include "account/signin/ResetPwdPage.h"
#include "app/DeskTabPage.h"
#include "device/HomePage.h"
#include "device/detail/DeviceInfoPage.h"
#include "device/discovery/AutoBindDevicePage.h"
#include "device/discovery/FindDeviceDialog.h"
#include "l10n/S.h"
#include "remote/WebViewManager.h"
#include "remote/WebViewWindow.h"
#include "settings/LanguageDialog.h"
#include "state/AppSettingProvider.h"
#include "tests/a11y/AtSpiShellTest.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "tunnel/WireGuardUtil.h"
#include "uikit/form/AppTextField.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIRowItem.h"

#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace shelltest;
using testsupport::waitUntil;

// Named: the test sources compile together.
namespace atspifocus {

using a11ytest::focused;
using a11ytest::nameOf;
using a11ytest::within;

struct Heard {
    QString role, name;
    bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& h, std::ostream* os) {
    *os << h.role.toStdString() << " \"" << h.name.toStdString() << '"';
}

// A focus or a caret move, as heard.
struct Event {
    bool focus = false;
    Heard who;
    QString description;
};

void PrintTo(const Event& e, std::ostream* os) {
    *os << (e.focus ? "focus " : "caret ") << ::testing::PrintToString(e.who);
}

// A change of a text, as heard: "insert" or "delete" and the text the event
// carries.
struct Change {
    QString kind, text;
    Heard who;
};

void PrintTo(const Change& c, std::ostream* os) {
    *os << c.kind.toStdString() << " \"" << c.text.toStdString() << "\" in "
        << ::testing::PrintToString(c.who);
}

// A reader in another process that listens for the focus.
class FocusReader {
public:
    // `target`: this process by default, "child:PID" for a process it started.
    bool start(const QString& target = {}) {
        _process.start("atspi_focus.py", target, QStringLiteral("120"));
        return _process.waitReady(30000);
    }
    // The focus gained and the caret moves, in the order heard.
    QList<Event> events() {
        _process.take();
        return _events;
    }
    // The changes of texts, in the order heard.
    QList<Change> changes() {
        _process.take();
        return _changes;
    }
    // What gained the focus, in the order heard.
    QList<Heard> gained() {
        _process.take();
        return _gained;
    }
    bool heardLast(const Heard& h, int ms = 15000) {
        return waitUntil(
            [&] {
                const QList<Heard> all = gained();
                return !all.isEmpty() && all.last() == h;
            },
            ms);
    }
    // The last focus heard is named `name`.
    bool heardLastNamed(const QString& name, int ms = 15000) {
        return waitUntil(
            [&] {
                const QList<Heard> all = gained();
                return !all.isEmpty() && all.last().name == name;
            },
            ms);
    }
    bool heard(const Heard& h, int ms = 15000) {
        return waitUntil([&] { return gained().contains(h); }, ms);
    }
    // A key pressed through the accessibility registry, as a reader's user
    // does: it reaches whichever window has the keyboard.
    bool press(const QByteArray& key) {
        _pressed = false;
        _process.write("key " + key + "\n");
        return waitUntil(
            [&] {
                _process.take();
                return _pressed;
            },
            10000);
    }
    // Whether a window of the application was heard to lose the keyboard.
    bool heardDeactivate(int ms = 15000) {
        return waitUntil(
            [&] {
                _process.take();
                return _windows.contains(QStringLiteral("deactivate"));
            },
            ms);
    }
    void forget() {
        _process.take();
        _gained.clear();
        _events.clear();
        _changes.clear();
        _windows.clear();
    }
    QString errors() { return _process.errors(); }

private:
    QList<Heard> _gained;
    QList<Event> _events;
    QList<Change> _changes;
    QStringList _windows;
    bool _pressed = false;
    a11ytest::ReaderProcess _process{[this](const QJsonObject& o) {
        if (o.contains("pressed"))
            _pressed = true;
        else if (o.contains("window"))
            _windows << o.value("window").toString();
        else if (o.contains("changed"))
            _changes << Change{o.value("changed").toString(),
                               o.value("text").toString(),
                               {o.value("role").toString(), o.value("name").toString()}};
        else if (o.contains("caret"))
            _events << Event{false, {o.value("role").toString(), o.value("name").toString()}, {}};
        else if (o.value("focused").toBool()) {
            const Heard h{o.value("role").toString(), o.value("name").toString()};
            _gained << h;
            _events << Event{true, h, o.value("description").toString()};
        }
    }};
};

class AtSpiFocusTest : public a11ytest::AtSpiShellTest {
protected:
    bool still() {
        return waitUntil([&] {
            if (UIToast::isLoadingShown())
                return false;
            return animationsDone(window());
        });
    }
    // A reader listening from now on; skipped without pyatspi.
    std::unique_ptr<FocusReader> listen(const QString& target = {}) {
        auto reader = std::make_unique<FocusReader>();
        if (!reader->start(target)) {
            const QString why = reader->errors();
            if (why.contains("pyatspi"))
                return nullptr;
            ADD_FAILURE() << "the reader did not start: " << why.toStdString();
            return nullptr;
        }
        return reader;
    }
    // One listening before the program's window comes, so that it hears the
    // start: the program is on the accessibility bus first.
    std::unique_ptr<FocusReader> listenFromTheStart() {
        (void)QAccessible::isActive();
        return listen();
    }
    void hearTheConsole(const QString& language, const QString& cancel);
    // Nothing behind the page was heard: no caption button.
    void expectNoCaptionHeard(FocusReader& reader) {
        for (const Heard& behind : caption())
            EXPECT_FALSE(reader.gained().contains(behind))
                << "the caption: " << ::testing::PrintToString(reader.gained());
    }
    void hearTheSignInPages(const QString& language);
    // What has the keyboard, as a reader names it.
    static Heard heardAs(QWidget* w) {
        QAccessibleInterface* i = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
        const QAccessible::Role role = i ? i->role() : QAccessible::NoRole;
        const char* name = role == QAccessible::Link           ? "link"
                           : role != QAccessible::EditableText ? "push button"
                           : i->state().passwordEdit           ? "password text"
                                                               : "text";
        return {QString::fromLatin1(name), nameOf(w)};
    }
    // `page` came: the reader heard the focus go to the control that has
    // the keyboard, named, before any caret move in it (a reader that hears
    // the caret first moves there unheard and takes the focus for no news).
    // That first focus, heard.
    std::optional<Event> expectHeardOnArrival(FocusReader& reader, QWidget* page) {
        if (!waitUntil([&] { return UIFocus::within(focused(), page) && still(); })) {
            ADD_FAILURE() << "the page has no focus";
            return std::nullopt;
        }
        const Heard target = heardAs(focused());
        EXPECT_FALSE(target.name.isEmpty());
        EXPECT_TRUE(reader.heard(target)) << ::testing::PrintToString(reader.events());
        const QList<Event> all = reader.events();
        const auto first =
            std::find_if(all.cbegin(), all.cend(), [&](const Event& e) { return e.who == target; });
        if (first == all.cend())
            return std::nullopt;
        EXPECT_TRUE(first->focus) << "the caret first: " << ::testing::PrintToString(all);
        return *first;
    }
    // Focus on `w` as Tab puts it there, heard, then Enter.
    void enterOn(FocusReader& reader, QWidget* w) {
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(reader.heardLast(heardAs(w))) << ::testing::PrintToString(reader.events());
        reader.forget();
        key(Qt::Key_Return);
    }
    // The caption's buttons: behind any dialog, never to be heard while one is up.
    QList<Heard> caption() {
        QList<Heard> out;
        for (const char* name : {"CaptionMinimize", "CaptionMaximize"})
            if (QWidget* w = window()->findChild<QWidget*>(QString::fromLatin1(name)))
                out << Heard{QStringLiteral("push button"), nameOf(w)};
        return out;
    }
};

TEST_F(AtSpiFocusTest, TheRevealedDeleteIsHeardAndTheRemovalKeepsTheFocusInTheDialog) {
    TwoFaPage* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTrustedDevices(page));
    ASSERT_TRUE(still());
    const std::unique_ptr<FocusReader> reader = listen();
    if (!reader)
        GTEST_SKIP() << "needs python3-pyatspi (and at-spi2-core)";
    const S& s = S::current();
    const Heard work{"push button", s.base_delete() + " Work PC"};
    const Heard del{"push button", s.base_delete()};
    const Heard home{"push button", s.base_delete() + " Home PC"};

    page->cells().at(0)->deleteButton()->button()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(reader->heardLast(work)) << ::testing::PrintToString(reader->gained());
    // Enter: the pane slides out, and Delete is what the reader hears.
    key(Qt::Key_Return);
    EXPECT_TRUE(reader->heardLast(del)) << ::testing::PrintToString(reader->gained());
    // Delete: the row goes; the focus is on the row in its place.
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->cells().size() == 1; }, 10000));
    ASSERT_TRUE(still());
    EXPECT_TRUE(reader->heardLast(home)) << ::testing::PrintToString(reader->gained());
    for (const Heard& behind : caption())
        EXPECT_FALSE(reader->gained().contains(behind))
            << "behind the dialog: " << ::testing::PrintToString(reader->gained());
}

TEST_F(AtSpiFocusTest, TheLanguageMenuHandsTheFocusBackToLanguage) {
    // Entries: Auto, 中文, English; each language chooses its own.
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        AppSettingProvider::provider().setLanguage(QString::fromLatin1(language));
        LanguageDialog* dialog = nullptr;
        ASSERT_NO_FATAL_FAILURE(openLanguageDialog(dialog));
        ASSERT_TRUE(still());
        const std::unique_ptr<FocusReader> reader = listen();
        if (!reader)
            GTEST_SKIP() << "needs python3-pyatspi (and at-spi2-core)";
        const Heard selector{"combo box", S::current().account_language()};
        auto* box = dialog->findChild<QWidget*>(LanguageDialog::kSelectorName);
        ASSERT_TRUE(box);
        for (const bool choose : {false, true}) {
            SCOPED_TRACE(choose ? "an entry chosen" : "Escape in the list");
            box->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(reader->heardLast(selector)) << ::testing::PrintToString(reader->gained());
            reader->forget();
            key(Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] {
                const QList<Heard> all = reader->gained();
                return !all.isEmpty() && all.last().role == QLatin1String("menu item");
            })) << ::testing::PrintToString(reader->gained());
            if (choose) {
                key(QByteArray(language) == "en" ? Qt::Key_End : Qt::Key_Home);
                if (QByteArray(language) == "zh")
                    key(Qt::Key_Down);
            }
            key(choose ? Qt::Key_Return : Qt::Key_Escape);
            ASSERT_TRUE(still());
            EXPECT_TRUE(reader->heardLast(selector)) << ::testing::PrintToString(reader->gained());
            EXPECT_EQ(AppSettingProvider::provider().language(), QString::fromLatin1(language));
        }
        app.reset();
    }
}

// Device Info by keyboard: a rename leaves no field to be heard behind the
// edit control, and an unbind is heard on the grid's card now in its place.
TEST_F(AtSpiFocusTest, DeviceInfoIsHeardOnItsControlsThroughARenameAndAnUnbind) {
    int cards = 3; // the simulator keeps the first language's unbind
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        AppSettingProvider::provider().setLanguage(QString::fromLatin1(language));
        const S& s = S::current();
        DeskTabPage* desk = startSignedIn();
        HomePage* grid = desk ? desk->findChild<HomePage*>() : nullptr;
        ASSERT_TRUE(grid && waitUntil([&] { return grid->cards().size() == cards; }, 10000));
        ASSERT_TRUE(still());
        const std::unique_ptr<FocusReader> reader = listen();
        if (!reader)
            GTEST_SKIP() << "needs python3-pyatspi (and at-spi2-core)";
        DeviceInfoPage* info = openDeviceInfoByKeyboard(grid->cards().first());
        ASSERT_TRUE(info);
        ASSERT_NO_FATAL_FAILURE(renameByKeyboard(info));
        ASSERT_TRUE(still());
        ASSERT_TRUE(reader->heardLast({"push button", s.base_modify()}))
            << ::testing::PrintToString(reader->gained());
        const int renames = countOf(QStringLiteral("/sdwan/m-kvm/update"));

        // Back from the edit control: past the field, and a key renames nothing.
        // (Keys through the window arrive a turn later under X.)
        reader->forget();
        QWidget* modify = info->editButton();
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(waitUntil([&] { return focused() && focused() != modify; }));
        QWidget* back = focused();
        EXPECT_NE(back, info->nameInput()->editor()) << "a live field behind the rename";
        EXPECT_TRUE(reader->heardLastNamed(nameOf(back)))
            << ::testing::PrintToString(reader->gained());
        EXPECT_FALSE(reader->gained().contains(Heard{"text", s.bind_deviceName()}))
            << ::testing::PrintToString(reader->gained());
        type(QStringLiteral("X"));
        key(Qt::Key_Tab);
        ASSERT_TRUE(waitUntil([&] { return focused() != back; }));
        ASSERT_TRUE(still());
        EXPECT_EQ(countOf(QStringLiteral("/sdwan/m-kvm/update")), renames);

        // Unbind, Done: once the grid is renewed, its first card is heard.
        reader->forget();
        ASSERT_NO_FATAL_FAILURE(unbindByKeyboard(info, grid, cards));
        --cards;
        ASSERT_TRUE(waitUntil([] { return focused() != nullptr; })) << "the keyboard is nowhere";
        EXPECT_TRUE(within(focused(), grid->cards().first()));
        EXPECT_TRUE(reader->heardLastNamed(nameOf(focused())))
            << ::testing::PrintToString(reader->gained());
        expectNoCaptionHeard(*reader);
        app.reset();
    }
}

// The "No device available?" card closed by keyboard: the reader hears a
// control of Find Device next, never the caption.
TEST_F(AtSpiFocusTest, ClosingTheNoDeviceCardIsHeardOnFindDevice) {
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        AppSettingProvider::provider().setLanguage(QString::fromLatin1(language));
        const S& s = S::current();
        DeskTabPage* desk = startSignedIn();
        HomePage* grid = gridWithCards(desk);
        ASSERT_TRUE(grid);
        UIRouter::pushTo([] { return new AutoBindDevicePage({.noDeviceMs = 300}); },
                         {.context = grid});
        AutoBindDevicePage* find = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (find = visible<AutoBindDevicePage>(window())); }));
        FindDeviceDialog* notice = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (notice = FindDeviceDialog::current()); }, 15000))
            << "a device was found on this network";
        ASSERT_TRUE(still());
        const std::unique_ptr<FocusReader> reader = listen();
        if (!reader)
            GTEST_SKIP() << "needs python3-pyatspi (and at-spi2-core)";
        notice->closeButton()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(reader->heardLastNamed(s.base_close() + ", " + s.bind_noDeviceAvailable()))
            << ::testing::PrintToString(reader->gained());
        reader->forget();
        key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([] { return FindDeviceDialog::current() == nullptr; }));
        ASSERT_TRUE(still());
        ASSERT_TRUE(within(focused(), find));
        EXPECT_TRUE(reader->heardLastNamed(nameOf(focused())))
            << ::testing::PrintToString(reader->gained());
        expectNoCaptionHeard(*reader);
        app.reset();
    }
}

// With a newer release, Tab from the sidebar's Device item is heard on the
// update badge below it, then on the device pane.
TEST_F(AtSpiFocusTest, TheUpdateBadgeIsHeardInTheSidebarsOrder) {
    const std::unique_ptr<cloudsim::CloudSimulator> published = offerANewerRelease();
    ASSERT_TRUE(published);
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        AppSettingProvider::provider().setLanguage(QString::fromLatin1(language));
        const S& s = S::current();
        DeskTabPage* desk = nullptr;
        ASSERT_TRUE(startSignedInWithTheBadge(desk)) << "the newer release was not found";
        ASSERT_TRUE(still());
        const std::unique_ptr<FocusReader> reader = listen();
        if (!reader)
            GTEST_SKIP() << "needs python3-pyatspi (and at-spi2-core)";
        // The Device item has the keyboard since its Enter.
        ASSERT_EQ(focused(), desk->deviceItem()->button());
        for (const QString& next : {s.account_upgradeTip(), s.device_reloadList()}) {
            reader->forget();
            ASSERT_TRUE(reader->press("tab"));
            EXPECT_TRUE(reader->heardLastNamed(next)) << ::testing::PrintToString(reader->gained());
        }
        app.reset();
    }
}

// The console window, a program of its own, on its connecting page: the
// first focus a reader hears is the page's control, and so is every Tab.
void AtSpiFocusTest::hearTheConsole(const QString& language, const QString& cancel) {
    AppSettingProvider::provider().setLanguage(language);
    const auto closeConsoles = qScopeGuard([] { WebViewWindow::closeAll(); });
    ASSERT_NO_FATAL_FAILURE(openAConsole());
    const std::unique_ptr<FocusReader> reader =
        listen(QStringLiteral("child:%1").arg(QCoreApplication::applicationPid()));
    if (!reader)
        GTEST_SKIP() << "needs python3-pyatspi (and at-spi2-core)";
    const Heard control{QStringLiteral("push button"), cancel};
    const auto allNamed = [&] {
        for (const Heard& h : reader->gained())
            if (h.name.isEmpty())
                return false;
        return true;
    };
    // A window manager gives a new window the keyboard; there is none here,
    // so the program's own call to bring it to the front stands in.
    WebViewWindow* console = WebViewWindow::openWindows().first();
    console->bringToForeground(false);
    EXPECT_TRUE(reader->heardLast(control, 30000)) << ::testing::PrintToString(reader->gained());
    EXPECT_TRUE(allNamed()) << ::testing::PrintToString(reader->gained());
    // Away and back: the reader hears the control again, not the view around it.
    ASSERT_TRUE(waitUntil([&] { return !window()->isActiveWindow(); }, 15000))
        << "the console takes the keyboard";
    reader->forget();
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    ASSERT_TRUE(reader->heardDeactivate()) << "the console gives the keyboard up";
    reader->forget();
    console->bringToForeground(false);
    EXPECT_TRUE(reader->heardLast(control)) << ::testing::PrintToString(reader->gained());
    EXPECT_TRUE(allNamed()) << ::testing::PrintToString(reader->gained());
    // The page's one control: every Tab comes round to it, and says so.
    for (const char* k : {"tab", "tab", "shift+tab"}) {
        SCOPED_TRACE(k);
        reader->forget();
        ASSERT_TRUE(reader->press(k));
        EXPECT_TRUE(reader->heardLast(control)) << ::testing::PrintToString(reader->gained());
        EXPECT_TRUE(allNamed()) << ::testing::PrintToString(reader->gained());
    }
}

TEST_F(AtSpiFocusTest, TheConsoleIsHeardOnItsControlInEnglish) {
    hearTheConsole(QStringLiteral("en"), QStringLiteral("Cancel"));
}

TEST_F(AtSpiFocusTest, TheConsoleIsHeardOnItsControlInChinese) {
    hearTheConsole(QStringLiteral("zh"), QStringLiteral("取消"));
}

// Each sign-in page is heard as it comes, on the control that has the
// keyboard: at start, Reset Password, Email Sent (which says the mail went),
// Sign Up and the two-step check.
void AtSpiFocusTest::hearTheSignInPages(const QString& language) {
    AppSettingProvider::provider().setLanguage(language);
    const std::unique_ptr<FocusReader> reader = listenFromTheStart();
    if (!reader)
        GTEST_SKIP() << "needs python3-pyatspi (and at-spi2-core)";
    LoginPage* login = startSignedOut();
    ASSERT_TRUE(login);
    {
        SCOPED_TRACE("Log In");
        expectHeardOnArrival(*reader, login);
    }
    {
        SCOPED_TRACE("Reset Password");
        ASSERT_NO_FATAL_FAILURE(enterOn(*reader, login->forgetPasswordLink()));
        ResetPwdPage* reset = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (reset = visible<ResetPwdPage>(window())); }));
        expectHeardOnArrival(*reader, reset);
        type(QStringLiteral("demo@tessaro.local"));
        reader->forget();
        key(Qt::Key_Return);
    }
    {
        SCOPED_TRACE("Email Sent");
        OpenEmailPage* sent = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sent = visible<OpenEmailPage>(window())); }, 10000));
        const std::optional<Event> heard = expectHeardOnArrival(*reader, sent);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->description, sent->tip()->plainText())
            << "the mail was sent: " << ::testing::PrintToString(*heard);
        EXPECT_TRUE(heard->description.contains(QStringLiteral("demo@tessaro.local")));
        ASSERT_NO_FATAL_FAILURE(enterOn(*reader, sent->backButton()));
        ASSERT_TRUE(waitUntil([&] { return !visible<OpenEmailPage>(window()); }));
    }
    {
        SCOPED_TRACE("Sign Up");
        ASSERT_NO_FATAL_FAILURE(enterOn(
            *reader, login->signUpTip()->findChild<QWidget*>(QStringLiteral("UIRichTipLink"))));
        RegistPage* regist = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (regist = visible<RegistPage>(window())); }));
        expectHeardOnArrival(*reader, regist);
        UIRouter::pop(regist);
        ASSERT_TRUE(waitUntil([&] { return !visible<RegistPage>(window()) && still(); }));
    }
    {
        SCOPED_TRACE("2-Step Verification");
        login->userNameController()->setText(QStringLiteral("demo2fa"));
        login->passwordController()->setText(QStringLiteral("Demo1234!"));
        ASSERT_NO_FATAL_FAILURE(enterOn(*reader, login->passwordField()->textField()->editor()));
        Check2faPage* check = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (check = visible<Check2faPage>(window())); }, 10000));
        expectHeardOnArrival(*reader, check);
    }
}

TEST_F(AtSpiFocusTest, EachSignInPageIsHeardAsItComesInEnglish) {
    hearTheSignInPages(QStringLiteral("en"));
}

TEST_F(AtSpiFocusTest, EachSignInPageIsHeardAsItComesInChinese) {
    hearTheSignInPages(QStringLiteral("zh"));
}

// Typed, rubbed out or set by the program, a password reaches the reader as
// marks only, while the name beside it is heard as typed.
TEST_F(AtSpiFocusTest, APasswordReachesTheReaderAsMarksOnly) {
    AppSettingProvider::provider().setLanguage(QStringLiteral("en"));
    const std::unique_ptr<FocusReader> reader = listenFromTheStart();
    if (!reader)
        GTEST_SKIP() << "needs python3-pyatspi (and at-spi2-core)";
    LoginPage* login = startSignedOut();
    ASSERT_TRUE(login);
    QWidget* name = login->userNameField()->textField()->editor();
    QWidget* password = login->passwordField()->textField()->editor();
    const Heard nameHeard = heardAs(name);
    const Heard passwordHeard = heardAs(password);
    ASSERT_EQ(passwordHeard.role, QStringLiteral("password text"));

    name->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(reader->heardLast(nameHeard)) << ::testing::PrintToString(reader->events());
    type(QStringLiteral("demo"));
    password->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(reader->heardLast(passwordHeard)) << ::testing::PrintToString(reader->events());
    const auto of = [&](const Heard& who, const char* kind) {
        QList<Change> out;
        for (const Change& c : reader->changes())
            if (c.who == who && (!*kind || c.kind == QLatin1String(kind)))
                out << c;
        return out;
    };
    const auto marks = [&] {
        qsizetype n = 0;
        for (const Change& c : of(passwordHeard, "insert"))
            n += c.text.size();
        return n;
    };
    // Each step heard before the next: four typed, one rubbed out, then six
    // given by the program in place of the three left.
    type(QStringLiteral("Kq7!"));
    ASSERT_TRUE(waitUntil([&] { return marks() == 4; }))
        << ::testing::PrintToString(reader->changes());
    key(Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return of(passwordHeard, "delete").size() == 1; }))
        << ::testing::PrintToString(reader->changes());
    login->passwordController()->setText(QStringLiteral("Zt9#wv"));
    ASSERT_TRUE(waitUntil([&] { return marks() == 10; }))
        << ::testing::PrintToString(reader->changes());
    QString typedName;
    for (const Change& c : of(nameHeard, "insert"))
        typedName += c.text;
    EXPECT_EQ(typedName, QStringLiteral("demo")) << "the reader hears what a field shows";
    const QList<Change> heard = of(passwordHeard, "");
    for (const Change& c : heard) {
        EXPECT_FALSE(c.text.isEmpty()) << ::testing::PrintToString(c);
        EXPECT_EQ(c.text, QString(c.text.size(), QLatin1Char('*'))) << ::testing::PrintToString(c);
    }
    EXPECT_EQ(of(passwordHeard, "delete").size(), 2) << ::testing::PrintToString(heard);
}

} // namespace atspifocus
