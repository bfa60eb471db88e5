// What a screen reader that keeps what it was told hears of names that
// change, and the names and roles of controls a reader could not tell
// apart: read over AT-SPI from another process (atspi_listen.py), on buses of
// the test's own (dbus-run-session, under xvfb-run).
#include "account/mine/AccountManagerPage.h"
#include "account/mine/ChangeEmailPage.h"
#include "account/mine/MineCommon.h"
#include "account/mine/MinePage.h"
#include "account/mine/TwoFaPage.h"
#include "account/signin/RegistPage.h"
#include "account/signin/ResetPwdPage.h"
#include "app/DeskTabPage.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "device/HomePage.h"
#include "device/discovery/AutoBindDevicePage.h"
#include "device/discovery/FindDeviceDialog.h"
#include "l10n/S.h"
#include "remote/WebViewManager.h"
#include "remote/WebViewWindow.h"
#include "settings/LanguageDialog.h"
#include "state/AppSettingProvider.h"
#include "tests/a11y/AtSpiShellTest.h"
#include "tests/support/TestSupport.h"
#include "tunnel/GrpcServer.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/WireGuardUtil.h"
#include "uikit/app_style/CustomPopupMenu.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/form/AppTextField.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UISwitch.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <functional>

using namespace shelltest;
using testsupport::waitUntil;

namespace {

// One object as the reader reports it. Role, name and description are empty strings when the JSON
// lacks them, and the states are kept as plain words. Depth is the object's level in the reader's
// walk of the tree, which childrenAt uses to rebuild who sits under whom. The value stays empty
// unless the reply carries one, which readConnectingPage checks for.
struct Known {
    QString role, name, description;
    QStringList states;
    int depth = 0;
    std::optional<double> value;
    // Every lookup here (counted, indexOf, shown, and the loop in readConnectingPage) skips
    // objects without "showing", so an object the reader still holds but that is off screen never
    // counts as known.
    bool showing() const { return states.contains(QStringLiteral("showing")); }
};

// A reader of this process that listens as a screen reader does: it asks
// once and then keeps what it was told, up to date only by the events the
// program sends.
class Reader {
public:
    // This process, or with "child:" a process it started.
    explicit Reader(const QString& target = {}) {
        // The process starts as soon as the Reader is built, so it listens from then on. Callers
        // must still pass ready() before reading.
        _p.start("atspi_listen.py", target, QStringLiteral("240"));
    }
    // Blocks for up to a minute until the process reports that it is ready. Every test asserts
    // this and puts errors() in the failure message.
    bool ready() { return _p.waitReady(60000); }
    QString errors() { return _p.errors(); }

    // Everything of the program as the reader knows it now.
    std::optional<QList<Known>> read() {
        // The old answer is dropped first, so the wait below ends only on a reply to this request
        // and not on a snapshot from an earlier read.
        _objects.reset();
        _p.write("read\n");
        // take() drains the process output and feeds each JSON message to take(o). The wait also
        // ends when the process has ended, so a dead reader yields an empty result at once instead
        // of after sixty seconds.
        if (!waitUntil(
                [&] {
                    _p.take();
                    return _objects.has_value() || _p.ended();
                },
                60000))
            return std::nullopt;
        // Empty on timeout, or when the process ended without answering.
        return _objects;
    }
    // The reader knows a showing object of `role` named `name`; it reads
    // again until it does, or its time is up.
    bool knows(const QString& role, const QString& name, int count = 1) {
        // Each poll sends a fresh read, so the test passes as soon as any snapshot within ten
        // seconds shows at least `count` matching objects, however it got there.
        return waitUntil(
            [&] {
                const std::optional<QList<Known>> all = read();
                return all && counted(*all, role, name) >= count;
            },
            10000);
    }
    // Counts only showing objects whose role and name match exactly; each match adds the bool as 0
    // or 1. For example, two showing "Close" push buttons and a hidden third give 2.
    static int counted(const QList<Known>& all, const QString& role, const QString& name) {
        int n = 0;
        for (const Known& k : all)
            n += k.showing() && k.role == role && k.name == name;
        return n;
    }
    // What the last read showed, for a failure's message.
    std::string shown() const {
        // Built from the last snapshot only, and empty if no read has answered yet. Nameless
        // objects are left out to keep the failure message readable.
        QStringList out;
        if (_objects)
            for (const Known& k : *_objects)
                if (k.showing() && !k.name.isEmpty())
                    out << k.role + " \"" + k.name + "\"";
        return out.join(", ").toStdString();
    }
    // Whether it heard an object of `role` named `name` change its name
    // ("name") or come ("shown").
    bool heard(const QString& kind, const QString& role, const QString& name) {
        // Pending output is drained first so that events already sent are counted. The key has the
        // "role|name" form that take() builds, and an unknown kind gives an empty list, which
        // means false.
        _p.take();
        return _heard.value(kind).contains(role + QLatin1Char('|') + name);
    }

private:
    // Handles two kinds of message: an "objects" array replaces the whole snapshot, and an "event"
    // is added under its kind. Any other message is ignored.
    void take(const QJsonObject& o) {
        if (o.contains("objects")) {
            QList<Known> all;
            for (const QJsonValue& v : o.value("objects").toArray()) {
                const QJsonObject k = v.toObject();
                Known known{k.value("role").toString(), k.value("name").toString(),
                            k.value("description").toString()};
                for (const QJsonValue& s : k.value("states").toArray())
                    known.states << s.toString();
                // A missing depth reads as 0, the top level.
                known.depth = k.value("depth").toInt();
                if (k.contains("value"))
                    known.value = k.value("value").toDouble();
                all << known;
            }
            // The snapshot is assigned only once the whole array is parsed, so the wait in read()
            // never ends on a half-filled list.
            _objects = all;
        } else if (o.contains("event")) {
            // Events pile up and are never cleared, so heard() reports anything since the Reader
            // was built.
            _heard[o.value("event").toString()]
                << o.value("role").toString() + QLatin1Char('|') + o.value("name").toString();
        }
    }
    std::optional<QList<Known>> _objects;
    QHash<QString, QStringList> _heard;
    // Declared after the containers its callback fills, so they exist before any message can
    // arrive, and are destroyed only after the process is destroyed.
    a11ytest::ReaderProcess _p{[this](const QJsonObject& o) { take(o); }};
};

class AtSpiNamesTest : public a11ytest::AtSpiShellTest {
protected:
    // The account management page, shown in the account pane.
    AccountManagerPage* openManager() {
        // Any failed step returns nullptr. The last wait's result is not checked, so a page that
        // never shows also gives nullptr, and callers assert on that.
        DeskTabPage* desk = startSignedIn();
        if (!gridWithCards(desk))
            return nullptr;
        // The account pane must be chosen first so that a MinePage exists to push the manager page
        // from.
        desk->chooseSetting(SettingActionM::Action::account);
        MinePage* mine = desk->findChild<MinePage*>();
        if (!mine)
            return nullptr;
        UIRouter::pushTo([] { return new AccountManagerPage; }, {.context = mine});
        AccountManagerPage* manager = nullptr;
        waitUntil([&] { return (manager = visible<AccountManagerPage>(window())); });
        return manager;
    }
    void turnTwoFactorOn(const QString& language);
    void changeEmail(const QString& language);
    void readConnectingPage(const QString& language, const QString& title);
    static bool typeInto(AppTextFormField* field, const QString& text) {
        UIEditLine* editor = field->textField()->editor();
        // The focus is asked for again on each poll, because the editor may not be visible yet, or
        // may lose the focus before it settles. The function returns false if the editor never
        // gets it.
        if (!waitUntil([&] {
                if (editor->isVisible() && !editor->hasFocus())
                    editor->setFocus(Qt::TabFocusReason);
                return editor->hasFocus();
            }))
            return false;
        QTest::keyClicks(editor, text);
        // Lets the events from the clicks be delivered before the caller checks what the page did
        // with the text.
        QCoreApplication::processEvents();
        return true;
    }
};

} // namespace

// The language switched in Settings and back: the Language box and the
// dialog's Close, and once the dialog is gone the caption's buttons, read to
// a reader that keeps what it was told in the language on screen.
TEST_F(AtSpiNamesTest, ALanguageSwitchRenamesWhatAListeningReaderKnows) {
    AppSettingProvider::provider().setLanguage(QStringLiteral("en"));
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(gridWithCards(desk));
    // Built after the desk is up, so the reader's first read already finds the signed-in window.
    Reader reader;
    ASSERT_TRUE(reader.ready()) << reader.errors().toStdString();
    // Starts from English, switches to Chinese, then back, so both directions of the switch are
    // checked.
    for (const QString& language : {QStringLiteral("zh"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        const S& s = S::current();
        // Copied as strings before the switch, so this list still holds the names in the language
        // on screen until then. The final check requires that none of them is still showing.
        const QStringList before{s.base_minimize(), s.base_maximize(), s.base_close(),
                                 s.account_language()};
        // What the reader knows before the switch: the caption, then the
        // dialog over it (which puts the caption out of reach).
        for (const QString& name : {s.base_minimize(), s.base_maximize(), s.base_close()})
            ASSERT_TRUE(reader.knows("push button", name)) << reader.shown();
        desk->chooseSetting(SettingActionM::Action::settings);
        LanguageDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = visible<LanguageDialog>(window())); }));
        ASSERT_TRUE(reader.knows("combo box", s.account_language())) << reader.shown();
        ASSERT_TRUE(reader.knows("push button", s.base_close())) << reader.shown();

        dialog->openMenu();
        // The menu entry is found by the dialog's object-name prefix plus the language code, and
        // is clicked through its row's button.
        UIPopupMenuItem* entry = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            entry =
                window()->findChild<UIPopupMenuItem*>(LanguageDialog::kMenuItemPrefix + language);
            return entry && entry->isVisible();
        }));
        entry->row()->button()->click();
        // The switch counts as done once the locale starts with the code, for example "zh_CN" for
        // "zh".
        ASSERT_TRUE(waitUntil([&] { return S::currentLocale().startsWith(language); }));
        // Both the Language box and Close must be renamed in place, while their dialog is still
        // the same one.
        ASSERT_EQ(visible<LanguageDialog>(window()), dialog) << "the dialog stays";

        EXPECT_TRUE(reader.knows("combo box", s.account_language())) << reader.shown();
        EXPECT_TRUE(reader.knows("push button", s.base_close())) << reader.shown();
        UIRouter::pop(dialog);
        ASSERT_TRUE(waitUntil([&] { return !visible<LanguageDialog>(window()); }));
        for (const QString& name : {s.base_minimize(), s.base_maximize(), s.base_close()})
            EXPECT_TRUE(reader.knows("push button", name)) << reader.shown();
        const std::optional<QList<Known>> after = reader.read();
        ASSERT_TRUE(after);
        // Each old name is checked in both roles, so a stale caption button or a stale Language
        // box both fail here.
        for (const QString& old : before)
            for (const char* role : {"push button", "combo box"})
                EXPECT_EQ(Reader::counted(*after, role, old), 0)
                    << "left in the old language: " << old.toStdString();
        // Asks for a "name" event, not just a new snapshot: a reader that keeps what it was told
        // learns of the rename only if the change is sent.
        EXPECT_TRUE(reader.heard("name", "push button", s.base_minimize()))
            << "the change was told";
    }
}

// Two-factor authentication turned on: the account page's row reads the
// state it now shows.
void AtSpiNamesTest::turnTwoFactorOn(const QString& language) {
    AppSettingProvider::provider().setLanguage(language);
    AccountManagerPage* manager = openManager();
    ASSERT_TRUE(manager);
    const S& s = S::current();
    // The reader is built only after the row shows its starting state, so what it first knows is
    // the row in that state.
    ASSERT_TRUE(waitUntil([&] { return manager->twoFactorText() == s.account_Disable(); }, 15000));
    const QString title = s.account_2FAAuthentication();
    Reader reader;
    ASSERT_TRUE(reader.ready()) << reader.errors().toStdString();
    // The row is heard as one button whose name joins the title and the state with a space.
    ASSERT_TRUE(reader.knows("push button", title + " " + s.account_Disable())) << reader.shown();

    // Checked before opening the two-factor page, which the page needs to proceed.
    ASSERT_TRUE(identityChecked());
    manager->openTwoFactor();
    TwoFaPage* twoFa = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (twoFa = visible<TwoFaPage>(window())); }));
    // The switch is clicked only once it accepts input.
    ASSERT_TRUE(waitUntil([&] { return twoFa->enableSwitch()->isSwitchEnabled(); }, 15000));
    click(twoFa->enableSwitch());
    Open2faPage* open = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (open = visible<Open2faPage>(window())); }, 15000));
    click(open->nextButton());
    ASSERT_TRUE(waitUntil([&] { return open->codeView(); }));
    // The simulator's current code for the "demo" account, typed as a user would.
    const std::optional<QString> code = sim.authenticatorCode("demo");
    ASSERT_TRUE(code);
    ASSERT_TRUE(typeInto(open->codeField(), *code));
    // The code turns it on; a fresh two-factor page shows it on.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Fetched again on each poll, so the pop below acts on whichever two-factor page is
            // showing at the end.
            twoFa = visible<TwoFaPage>(window());
            return !visible<Open2faPage>(window()) && twoFa && twoFa->isOn();
        },
        15000));
    ASSERT_TRUE(waitUntil([&] { return manager->twoFactorText() == s.account_enable(); }));
    UIRouter::pop(twoFa);
    ASSERT_TRUE(waitUntil([&] { return visible<AccountManagerPage>(window()) == manager; }));

    // Both halves: the new state is known, and no showing button keeps the old state.
    EXPECT_TRUE(reader.knows("push button", title + " " + s.account_enable())) << reader.shown();
    const std::optional<QList<Known>> after = reader.read();
    ASSERT_TRUE(after);
    EXPECT_EQ(Reader::counted(*after, "push button", title + " " + s.account_Disable()), 0);
}

// An e-mail change: the row reads the new address.
void AtSpiNamesTest::changeEmail(const QString& language) {
    AppSettingProvider::provider().setLanguage(language);
    AccountManagerPage* manager = openManager();
    ASSERT_TRUE(manager);
    const S& s = S::current();
    const QString title = s.account_registerEmail();
    // Waits until the row shows the old address before the Reader is built.
    ASSERT_TRUE(waitUntil([&] { return manager->emailText() == "demo@tessaro.local"; }, 15000));
    Reader reader;
    ASSERT_TRUE(reader.ready()) << reader.errors().toStdString();
    ASSERT_TRUE(reader.knows("push button", title + " demo@tessaro.local")) << reader.shown();

    ASSERT_TRUE(identityChecked());
    mine::openDeskDialog(s.account_changeEmailTile(), [] { return new ChangeEmailPage; });
    ChangeEmailPage* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = visible<ChangeEmailPage>(window())); }));
    // First step: a code sent to the old address is read back from the simulator and entered, and
    // Next is clicked only once it has an action.
    click(page->send1());
    ASSERT_TRUE(waitUntil([&] { return sim.lastMailCode("demo@tessaro.local").has_value(); }));
    page->code1()->setText(*sim.lastMailCode("demo@tessaro.local"));
    ASSERT_TRUE(waitUntil([&] { return page->nextButton()->hasAction(); }));
    click(page->nextButton());
    ASSERT_TRUE(waitUntil([&] { return page->step() == 2; }, 15000));
    // Second step: the new address gets its own code, and Apply waits until it can act.
    page->newEmail()->setText(QStringLiteral("fresh@tessaro.local"));
    click(page->send2());
    ASSERT_TRUE(waitUntil([&] { return sim.lastMailCode("fresh@tessaro.local").has_value(); }));
    page->code2()->setText(*sim.lastMailCode("fresh@tessaro.local"));
    ASSERT_TRUE(waitUntil([&] { return page->applyButton()->hasAction(); }));
    click(page->applyButton());
    // The wait ends only once the manager's row holds the new address and the change page is gone,
    // before the reader is asked.
    ASSERT_TRUE(waitUntil([&] { return manager->emailText() == "fresh@tessaro.local"; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return !visible<ChangeEmailPage>(window()); }, 15000));

    EXPECT_TRUE(reader.knows("push button", title + " fresh@tessaro.local")) << reader.shown();
    const std::optional<QList<Known>> after = reader.read();
    ASSERT_TRUE(after);
    EXPECT_EQ(Reader::counted(*after, "push button", title + " demo@tessaro.local"), 0);
}

TEST_F(AtSpiNamesTest, TheTwoFactorRowReadsItsNewStateInEnglish) {
    turnTwoFactorOn(QStringLiteral("en"));
}

TEST_F(AtSpiNamesTest, TheTwoFactorRowReadsItsNewStateInChinese) {
    turnTwoFactorOn(QStringLiteral("zh"));
}

TEST_F(AtSpiNamesTest, TheEmailRowReadsTheNewAddressInEnglish) {
    changeEmail(QStringLiteral("en"));
}

TEST_F(AtSpiNamesTest, TheEmailRowReadsTheNewAddressInChinese) {
    changeEmail(QStringLiteral("zh"));
}

// ---- controls a reader tells apart ----

namespace {

// The index of the first showing match, or -1 when there is none.
int indexOf(const QList<Known>& all, const QString& role, const QString& name) {
    for (int i = 0; i < all.size(); ++i)
        if (all[i].showing() && all[i].role == role && all[i].name == name)
            return int(i);
    return -1;
}

// The objects directly below the one at `at`, in order.
QList<Known> childrenAt(const QList<Known>& all, int at) {
    // Relies on the snapshot listing each object followed by all that lie below it. The scan stops
    // at the first object no deeper than the parent and keeps only those exactly one level below.
    // Example: depths 0,1,2,2,1 with at=1 give the objects at 2 and 3, and the scan stops at the
    // object of depth 1.
    QList<Known> out;
    for (int i = at + 1; i < all.size() && all[i].depth > all[at].depth; ++i)
        if (all[i].depth == all[at].depth + 1)
            out << all[i];
    return out;
}

// True once the locale has caught up with the setting.
bool switchTo(const QString& language) {
    AppSettingProvider::provider().setLanguage(language);
    return waitUntil([&] { return S::currentLocale().startsWith(language); });
}

// `body` in English, then in Chinese, each switched to first.
void inEachLanguage(const std::function<void()>& body) {
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(switchTo(language));
        body();
        // An ASSERT inside body leaves only the lambda, so the failure is checked here to skip the
        // second language.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace

// The account row's arrow opens the settings menu as the row does: a stop of
// its own, named, read as a part of the row.
TEST_F(AtSpiNamesTest, TheAccountRowsArrowIsANamedPartOfTheRow) {
    DeskTabPage* desk = startSignedIn();
    ASSERT_TRUE(gridWithCards(desk));
    // The arrow shows only while the row is selected, so the row is selected before the reader is
    // built.
    desk->chooseSetting(SettingActionM::Action::account); // the row selected: the arrow shows
    ASSERT_TRUE(waitUntil([&] { return desk->menuAnchor()->isVisible(); }));
    Reader reader;
    ASSERT_TRUE(reader.ready()) << reader.errors().toStdString();
    inEachLanguage([&] {
        const S& s = S::current();
        const QString arrow = s.device_deviceMenu(s.account_accunt());
        ASSERT_TRUE(reader.knows("push button", arrow)) << reader.shown();
        const std::optional<QList<Known>> all = reader.read();
        ASSERT_TRUE(all);
        // The row is found by its joined name, and its children must be exactly the arrow: named,
        // a push button, and focusable, so that it is a stop of its own.
        const int row = indexOf(*all, "push button", QStringLiteral("demo demo@tessaro.local"));
        ASSERT_GE(row, 0) << reader.shown();
        const QList<Known> parts = childrenAt(*all, row);
        ASSERT_EQ(parts.size(), 1) << reader.shown();
        EXPECT_EQ(parts.first().role, QStringLiteral("push button"));
        EXPECT_EQ(parts.first().name, arrow);
        EXPECT_TRUE(parts.first().states.contains(QStringLiteral("focusable")));
    });
}

// "Email Sent": the bar's back control and the page's Back lead to the same
// place, and the page's says where.
TEST_F(AtSpiNamesTest, TheEmailSentPageTellsItsBacksApart) {
    LoginPage* login = startSignedOut();
    ASSERT_TRUE(login);
    UIRouter::pushTo([] { return new OpenEmailPage(QStringLiteral("demo@example.com")); },
                     {.context = login});
    ASSERT_TRUE(waitUntil([&] { return visible<OpenEmailPage>(window()) != nullptr; }));
    Reader reader;
    ASSERT_TRUE(reader.ready()) << reader.errors().toStdString();
    inEachLanguage([&] {
        const S& s = S::current();
        EXPECT_TRUE(reader.knows("push button", s.base_back() + ", " + s.account_login()))
            << reader.shown();
        ASSERT_TRUE(reader.knows("push button", s.base_back())) << reader.shown();
        const std::optional<QList<Known>> all = reader.read();
        ASSERT_TRUE(all);
        // Only the bar's control may be named a plain Back; the page's Back carries where it goes,
        // so it does not count here.
        EXPECT_EQ(Reader::counted(*all, "push button", s.base_back()), 1) << reader.shown();
    });
}

// Find Device: the scan is a busy indicator; the card that comes when
// nothing is found is heard as it comes, and its Close says what it closes.
TEST_F(AtSpiNamesTest, FindDeviceReadsItsScanAndAnnouncesTheCard) {
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    Reader reader;
    ASSERT_TRUE(reader.ready()) << reader.errors().toStdString();
    const S& s = S::current();
    // The caption's Close is known first, so the later count of one bare Close shows that the
    // card's Close is named differently.
    ASSERT_TRUE(reader.knows("push button", s.base_close())) << "the caption's";
    UIRouter::pushTo([] { return new AutoBindDevicePage({.noDeviceMs = 300}); }, {.context = grid});
    ASSERT_TRUE(waitUntil([&] { return visible<AutoBindDevicePage>(window()) != nullptr; }));
    ASSERT_TRUE(reader.knows("progress bar", s.bind_findDevice())) << reader.shown();
    std::optional<QList<Known>> all = reader.read();
    ASSERT_TRUE(all);
    const int scan = indexOf(*all, "progress bar", s.bind_findDevice());
    ASSERT_GE(scan, 0);
    // A scan without a known end is reported through the busy state.
    EXPECT_TRUE((*all)[scan].states.contains(QStringLiteral("busy")));
    EXPECT_EQ(Reader::counted(*all, "progress bar", s.bind_findDevice()), 1) << "one scan";

    ASSERT_TRUE(waitUntil([] { return FindDeviceDialog::current() != nullptr; }, 15000))
        << "a device was found on this network";
    // A "shown" event for the card: the card must be told as it comes, not only found on a later
    // read.
    EXPECT_TRUE(waitUntil(
        [&] { return reader.heard("shown", "notification", s.bind_noDeviceAvailable()); }, 15000))
        << "the card came unheard";
    const QString closeCard = s.base_close() + ", " + s.bind_noDeviceAvailable();
    ASSERT_TRUE(reader.knows("push button", closeCard)) << reader.shown();
    all = reader.read();
    ASSERT_TRUE(all);
    EXPECT_EQ(Reader::counted(*all, "push button", s.base_close()), 1) << "the caption's";
    const int card = indexOf(*all, "notification", s.bind_noDeviceAvailable());
    ASSERT_GE(card, 0);
    // The card's explanation is its description, so it is read with the card.
    EXPECT_EQ((*all)[card].description, s.bind_noDeviceAvailableTip());
}

// Sign Up's two password fields: each eye says its field.
TEST_F(AtSpiNamesTest, SignUpsEyesSayTheirFields) {
    LoginPage* login = startSignedOut();
    ASSERT_TRUE(login);
    Reader reader;
    ASSERT_TRUE(reader.ready()) << reader.errors().toStdString();
    inEachLanguage([&] {
        // Opens Sign Up from the login page, again for each language.
        LoginPageHooks::current().registerHandler(login, {});
        RegistPage* page = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (page = visible<RegistPage>(window())); }));
        const S& s = S::current();
        const QList<QPair<AppTextFormField*, QString>> fields{
            {page->passwordField(), s.account_password()},
            {page->confirmField(), s.account_registerConfirmPassword()}};
        // Each eye is looked up by its name after text has been typed into its field, and must
        // name that field.
        for (const auto& [field, label] : fields) {
            ASSERT_TRUE(typeInto(field, QStringLiteral("Abc12345!")));
            EXPECT_TRUE(reader.knows("push button", s.base_showPassword() + ", " + label))
                << reader.shown();
        }
        // Popped so that the next language starts again from the login page.
        UIRouter::pop(page);
        ASSERT_TRUE(waitUntil([&] { return !visible<RegistPage>(window()); }));
    });
}

// The console's connecting page in `language`, titled `title`: its progress
// is a progress bar named by the title, with a value, and no bare figure
// beside it.
void AtSpiNamesTest::readConnectingPage(const QString& language, const QString& title) {
    AppSettingProvider::provider().setLanguage(language);
    // Closes the consoles on every exit, including an ASSERT that returns early.
    const auto closeConsoles = qScopeGuard([] { WebViewWindow::closeAll(); });
    ASSERT_NO_FATAL_FAILURE(openAConsole());
    // The console runs as a process this one started, so the reader targets it with the "child:"
    // form and this process's id.
    Reader reader(QStringLiteral("child:%1").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(reader.ready()) << reader.errors().toStdString();
    // Each knows() polls for up to ten seconds, and the outer wait retries it for up to thirty
    // seconds while the console comes up.
    EXPECT_TRUE(waitUntil([&] { return reader.knows("progress bar", title); }, 30000))
        << reader.shown();
    const std::optional<QList<Known>> all = reader.read();
    ASSERT_TRUE(all);
    const int bar = indexOf(*all, "progress bar", title);
    ASSERT_GE(bar, 0) << reader.shown();
    // The bar must report a value, and it must lie between 0 and 100 inclusive.
    ASSERT_TRUE((*all)[bar].value) << "a progress bar without a value";
    EXPECT_GE(*(*all)[bar].value, 0);
    EXPECT_LE(*(*all)[bar].value, 100);
    // The title also appears as a heading.
    EXPECT_GE(indexOf(*all, "heading", title), 0) << reader.shown();
    // No showing object may be named by a bare percentage, and no showing section may be left
    // without a name.
    for (const Known& k : *all) {
        if (!k.showing())
            continue;
        EXPECT_FALSE(k.name.endsWith(QLatin1Char('%')))
            << "a bare figure: " << k.name.toStdString();
        EXPECT_FALSE(k.role == QLatin1String("section") && k.name.isEmpty())
            << "an unnamed section";
    }
}

TEST_F(AtSpiNamesTest, TheConnectingPageShowsItsProgressInEnglish) {
    // The title must match the English text the page shows.
    readConnectingPage(QStringLiteral("en"), QStringLiteral("Connecting to your device"));
}

TEST_F(AtSpiNamesTest, TheConnectingPageShowsItsProgressInChinese) {
    // The same page with the Chinese title.
    readConnectingPage(QStringLiteral("zh"), QStringLiteral("正在连接设备"));
}
