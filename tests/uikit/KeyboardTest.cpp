// Keyboard use and what assistive technology is told about the kit's
// painted controls.
#include "core/util/ScopedConnection.h"
#include "l10n/S.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/UiKitTestUtil.h"
#include "uikit/app_style/DeskDialogContainer.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/form/AppTextField.h"
#include "uikit/icons/UIIcons.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/inputs/UIInput.h"
#include "uikit/inputs/UISingletInput.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/nav/UITransitions.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UISwitch.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <string_view>
#include <tuple>

using namespace uitest;

namespace {

// Fixture for keyboard and accessibility tests. Transitions are instant, and column() builds a
// fresh top-level window on each call.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { UITransitions::setDurationScale(0); }

    // Widgets in a column of a shown, active window.
    QWidget* column(const QList<QWidget*>& widgets) {
        // Assigning a new window deletes the previous one and every widget in it. This is why the
        // loops below can call column() each round without the old widgets getting in the way.
        _window = std::make_unique<QWidget>();
        auto* l = new QVBoxLayout(_window.get());
        for (QWidget* w : widgets)
            l->addWidget(w);
        _window->resize(300, 300);
        _window->show();
        // Tab and key clicks go to the active window. The result of the wait is ignored because
        // tests then poll for the focus they need.
        _window->activateWindow();
        (void)QTest::qWaitForWindowActive(_window.get());
        return _window.get();
    }
    // Sends one key event straight to w, so the autoRepeat flag can be set by hand. Space carries
    // the text " " as a real key press would; other keys carry none.
    static void sendKey(QWidget* w, QEvent::Type type, Qt::Key key, bool autoRepeat) {
        QKeyEvent e(type, key, Qt::NoModifier,
                    key == Qt::Key_Space ? QStringLiteral(" ") : QString(), autoRepeat);
        QCoreApplication::sendEvent(w, &e);
    }
    std::unique_ptr<QWidget> _window;
};

// Returns Qt's accessibility interface for w. Tests assert it is non-null before use where that
// matters.
QAccessibleInterface* accessible(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

// A widget that watches the application's focus with itself as context, as
// the device card and the menus do; `ended` is set when its own part is gone.
class FocusWatcher : public QWidget {
public:
    // Connects to the application's focusChanged with itself as context. If scoped, the connection
    // is moved into _watch, a member of the widget. The handler counts only calls that arrive
    // after *ended is set.
    FocusWatcher(bool scoped, bool* ended, int* lateCalls) : _ended(ended) {
        auto* child = new QLineEdit(this);
        // Constructing a QVBoxLayout with this as parent installs it as the widget's layout, so
        // layout() below returns it.
        new QVBoxLayout(this);
        layout()->addWidget(child);
        // [=] copies the ended and lateCalls pointers, so the handler reads the caller's flag and
        // counter.
        QMetaObject::Connection c = connect(qApp, &QApplication::focusChanged, this, [=] {
            if (*ended)
                ++*lateCalls;
        });
        if (scoped)
            _watch = std::move(c);
    }
    // The destructor body runs before the members and the QWidget base are destroyed, including
    // the child QLineEdit. A focus change caused by deleting the focused child therefore arrives
    // with *ended already true.
    ~FocusWatcher() override { *_ended = true; }
    QLineEdit* field() const { return findChild<QLineEdit*>(); }

private:
    // Points at the caller's flag; the destructor sets it.
    bool* _ended;
    // Holds the connection only in the scoped form; the test expects it to let no late calls
    // through.
    ScopedConnection _watch;
};

} // namespace

// Tab from the window must reach first, then skip `off`, which was built with an empty callback,
// and land on last. Only the focused button shows a primary-coloured ring at its left edge. A
// mouse click on first must not take the focus from last.
TEST_F(KeyboardTest, TabReachesOnlyButtonsThatCanActAndTheFocusedOneShowsARing) {
    auto* first = UIButton::deskSecodarySmall([] {}, QStringLiteral("First"));
    auto* off = UIButton::deskSecodarySmall({}, QStringLiteral("Off"));
    auto* last = UIButton::deskSecodarySmall([] {}, QStringLiteral("Last"));
    QWidget* window = column({first, off, last});
    // Grabbed before last has focus, to show the ring colour is absent when unfocused.
    const QImage before = grab(last);
    // Tab is repeated until first has the focus, because early presses may land before the window
    // has settled.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        keyClick(window, Qt::Key_Tab);
        return first->hasFocus();
    }));
    keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(last->hasFocus());
    EXPECT_FALSE(off->hasFocus());
    // The ring: brand colour at the edge of the focused button only.
    const QPoint edge(1, last->height() / 2);
    // Samples x 1 at mid height, inside the button's edge, and compares it with the primary colour
    // using near's tolerance of 40.
    EXPECT_TRUE(near(grab(last).pixelColor(edge), UIColor::primary(), 40))
        << grab(last).pixelColor(edge).name().toStdString();
    EXPECT_FALSE(near(before.pixelColor(edge), UIColor::primary(), 40));
    // A click does not move the focus onto a button.
    clickAt(first, first->rect().center());
    EXPECT_TRUE(last->hasFocus());
}

// For each of Space, Return and Enter, a press, two auto-repeated press and release events, and a
// final release must act only once. A full key click afterwards must act a second time.
TEST_F(KeyboardTest, SpaceAndEnterPressAFocusedButtonOnce) {
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(int(key));
        int presses = 0;
        auto* button = UIButton::primary([&] { ++presses; }, QStringLiteral("Go"));
        // column() deletes the previous round's button here, so no earlier lambda holding a
        // reference to its own `presses` can still run.
        QWidget* window = column({button});
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testsupport::waitUntil([&] { return button->hasFocus(); }));
        // Held down: the key repeats, the button still acts once.
        sendKey(button, QEvent::KeyPress, key, false);
        sendKey(button, QEvent::KeyPress, key, true);
        sendKey(button, QEvent::KeyRelease, key, true);
        sendKey(button, QEvent::KeyPress, key, true);
        sendKey(button, QEvent::KeyRelease, key, false);
        EXPECT_EQ(presses, 1);
        keyClick(window, key);
        EXPECT_EQ(presses, 2);
    }
}

// Space and then Return on the focused switch both report true. The switch's value stays false
// until the caller sets it, so each press reports the same flip.
TEST_F(KeyboardTest, SpaceAndEnterToggleAFocusedSwitch) {
    QList<bool> reported;
    auto* on = new UISwitch(false, [&](bool v) { reported << v; });
    // The third argument false makes this switch disabled, as the Tab check at the end relies on.
    auto* off = new UISwitch(
        false, [&](bool v) { reported << v; }, false);
    QWidget* window = column({on, off});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        keyClick(window, Qt::Key_Tab);
        return on->hasFocus();
    }));
    keyClick(window, Qt::Key_Space);
    keyClick(window, Qt::Key_Return);
    EXPECT_EQ(reported, (QList<bool>{true, true})); // the value is the caller's
    keyClick(window, Qt::Key_Tab);
    EXPECT_FALSE(off->hasFocus()); // a disabled switch is no Tab stop
}

// An alert opened over a page with its own button must take the focus on Cancel. Tab must then
// cycle only between its two answers, never reaching `below` on the page beneath.
TEST_F(KeyboardTest, AnAlertKeepsTabOnItsButtonsInOrder) {
    RootWindow w = makeRoot();
    auto* below = UIButton::deskSecodarySmall([] {}, QStringLiteral("Below"));
    below->setParent(w.root->routes().first()->page());
    below->show();
    int confirmed = 0;
    UIDialog::showDeskAlertDiaLog(
        UIRouter::rcontext(), QStringLiteral("Cancel"), QStringLiteral("Are you sure?"),
        QStringLiteral("Quit"), [&] { ++confirmed; }, QStringLiteral("Quit"));
    auto* cancel = w.root->findChild<UIButton*>(QStringLiteral("UIAlertCancel"));
    auto* confirm = w.root->findChild<UIButton*>(QStringLiteral("UIAlertConfirm"));
    ASSERT_TRUE(cancel && confirm);
    // The buttons are looked up as soon as they exist; the checks wait until they are shown.
    ASSERT_TRUE(testsupport::waitUntil([&] { return confirm->isVisible(); }));

    // The alert takes the focus on its first answer; Tab goes between the
    // two answers only.
    EXPECT_EQ(QApplication::focusWidget(), cancel);
    QList<QWidget*> seen;
    for (int i = 0; i < 4; ++i) {
        keyClick(w.window.get(), Qt::Key_Tab);
        seen << QApplication::focusWidget();
    }
    // Starting from Cancel, four Tabs alternate Confirm, Cancel, Confirm, Cancel.
    EXPECT_EQ(seen, (QList<QWidget*>{confirm, cancel, confirm, cancel}));
    // Backtab with Shift, as a real keyboard sends it, must go back from Cancel to Confirm.
    QTest::keyClick(w.window->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), confirm);
    // Escape still leaves it open; Space on the focused button answers it.
    keyClick(w.window.get(), Qt::Key_Escape);
    EXPECT_EQ(w.root->routes().size(), 2);
    // Escape is ignored, but Space on the focused Confirm answers the alert. Its route is popped
    // afterwards, so the test polls for one route.
    keyClick(w.window.get(), Qt::Key_Space);
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return w.root->routes().size() == 1; }));
}

// Checks what assistive technology reads from each painted control. A button with a callback
// reports Button, its name, focusable and enabled, and its press action runs the callback. A
// button with an empty callback reads as disabled and not focusable. An icon button exposes only
// its given name, with its icon hidden.
TEST_F(KeyboardTest, AssistiveTechnologyReadsRoleNameAndState) {
    int presses = 0;
    auto* button = UIButton::primary([&] { ++presses; }, QStringLiteral("Log In"));
    auto* idle = UIButton::primary({}, QStringLiteral("Send"));
    auto* iconButton = UIButton::icon(UIIcons::check(), [] {});
    iconButton->setAccessibleName(QStringLiteral("Done"));
    auto* toggle = new UISwitch(true, [](bool) {});
    toggle->setAccessibleName(QStringLiteral("Enable"));
    auto* frozen = new UISwitch(
        false, [](bool) {}, false);
    UITextController text(QStringLiteral("secret"));
    auto* field = new UIInput({.hintText = QStringLiteral("Password"), .controller = &text});
    field->editor()->setObscured(true);
    column({button, idle, iconButton, toggle, frozen, field});

    QAccessibleInterface* b = accessible(button);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->role(), QAccessible::Button);
    EXPECT_EQ(b->text(QAccessible::Name), "Log In");
    EXPECT_TRUE(b->state().focusable);
    EXPECT_FALSE(b->state().disabled);
    ASSERT_TRUE(b->actionInterface());
    b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(accessible(idle)->state().disabled);
    EXPECT_FALSE(accessible(idle)->state().focusable);
    // An icon is part of its button, not read on its own.
    EXPECT_EQ(accessible(iconButton)->text(QAccessible::Name), "Done");
    EXPECT_EQ(accessible(iconButton)->childCount(), 0);
    EXPECT_TRUE(accessible(iconButton->child())->state().invisible);

    // A switch reads as a checkable CheckBox whose checked state follows setValue. A switch built
    // with false as its third argument reads as disabled.
    QAccessibleInterface* s = accessible(toggle);
    EXPECT_EQ(s->role(), QAccessible::CheckBox);
    EXPECT_EQ(s->text(QAccessible::Name), "Enable");
    EXPECT_TRUE(s->state().checkable);
    EXPECT_TRUE(s->state().checked);
    toggle->setValue(false);
    EXPECT_FALSE(s->state().checked);
    EXPECT_TRUE(accessible(frozen)->state().disabled);

    // An obscured editor reads as a password field named by its hint, and its Value must not be
    // the typed text.
    QAccessibleInterface* f = accessible(field->editor());
    EXPECT_EQ(f->role(), QAccessible::EditableText);
    EXPECT_EQ(f->text(QAccessible::Name), "Password");
    EXPECT_TRUE(f->state().passwordEdit);
    EXPECT_NE(f->text(QAccessible::Value), "secret");
}

// Paragraphs and the whole text, which Qt's bridges of other systems ask
// for, and the offsets that stand for the end (-1) and the caret (-2).  The
// word and line questions are asked from another process (tests/a11y).
TEST_F(KeyboardTest, AFieldAnswersForItsParagraphItsWholeTextAndItsCaret) {
    UITextController name(QStringLiteral("Office KVM"));
    auto* field = new UIInput({.hintText = QStringLiteral("Device Name"), .controller = &name});
    UITextController password(QStringLiteral("secret"));
    auto* hidden = new UIInput({.hintText = QStringLiteral("Password"), .controller = &password});
    hidden->editor()->setObscured(true);
    column({field, hidden});
    using Answer = std::tuple<QString, int, int>;
    // side chooses textBeforeOffset, textAtOffset or textAfterOffset. The answer is the text plus
    // the start and end offsets the interface wrote.
    const auto ask = [](QWidget* w, const char* side, int offset, QAccessible::TextBoundaryType k) {
        QAccessibleTextInterface* t = accessible(w)->textInterface();
        int start = 0;
        int end = 0;
        const QString s =
            side == std::string_view("before") ? t->textBeforeOffset(offset, k, &start, &end)
            : side == std::string_view("at")   ? t->textAtOffset(offset, k, &start, &end)
                                               : t->textAfterOffset(offset, k, &start, &end);
        return Answer{s, start, end};
    };
    UIEditLine* edit = field->editor();
    // "Office KVM" is 10 characters. For paragraph and no-boundary questions, any offset from 0 to
    // 10 answers with the whole text as [0, 10). Before it is empty at 0, and after it is empty at
    // 10.
    for (const auto kind : {QAccessible::ParagraphBoundary, QAccessible::NoBoundary}) {
        SCOPED_TRACE(int(kind));
        for (int offset = 0; offset <= 10; ++offset) {
            SCOPED_TRACE(offset);
            EXPECT_EQ(ask(edit, "at", offset, kind), (Answer{"Office KVM", 0, 10}));
            EXPECT_EQ(ask(edit, "before", offset, kind), (Answer{"", 0, 0}));
            EXPECT_EQ(ask(edit, "after", offset, kind), (Answer{"", 10, 10}));
        }
        // Offset 11 is past the end and gets an empty answer with -1, -1. Offset -1 stands for the
        // end and gets the whole text. An obscured editor answers empty with -1, -1 at any offset.
        EXPECT_EQ(ask(edit, "at", 11, kind), (Answer{"", -1, -1})) << "past the end";
        EXPECT_EQ(ask(edit, "at", -1, kind), (Answer{"Office KVM", 0, 10})) << "the end";
        EXPECT_EQ(ask(hidden->editor(), "at", 0, kind), (Answer{"", -1, -1})) << "a password";
    }
    // With the caret at 3, -2 asks about the caret: "i" at [3, 4), the fourth letter of "Office".
    // -1 at the end gives an empty [10, 10), and before the end gives "M" at [9, 10).
    edit->setCursorPosition(3);
    EXPECT_EQ(ask(edit, "at", -2, QAccessible::CharBoundary), (Answer{"i", 3, 4}));
    EXPECT_EQ(ask(edit, "at", -1, QAccessible::CharBoundary), (Answer{"", 10, 10}));
    EXPECT_EQ(ask(edit, "before", -1, QAccessible::CharBoundary), (Answer{"M", 9, 10}));
}

TEST_F(KeyboardTest, IconOnlyButtonsAreNamedInTheCurrentLanguage) {
    UITextController password(QStringLiteral("secret"));
    auto* field = new AppTextField(&password, QStringLiteral("Password"),
                                   {.obscureText = true, .showEye = true});
    UITextController name(QStringLiteral("Desk"));
    auto* plain = new AppTextField(&name, QStringLiteral("Name"));
    UITextController row(QStringLiteral("Desk"));
    auto* kitRow = new UISingletInput(&row, {}, {.hintText = QStringLiteral("Name")});
    auto* back = new UIAppBarBack([] {});
    auto* dialog = new DeskDialogContainer(QStringLiteral("Title"), new QWidget, 300, 200, [] {});
    column({field, plain, kitRow, back, dialog});
    field->editor()->setFocus(Qt::TabFocusReason);
    // The eye is there while the field has focus, made again on every toggle.
    const auto eye = [field]() -> QWidget* {
        for (auto* b : field->findChildren<UIButton*>(QStringLiteral("eyeButton")))
            if (b->isVisible())
                return b;
        return nullptr;
    };
    // `want` is whether the text should be shown. The eye is clicked only when isObscured() equals
    // want. The lambda then waits until isObscured() differs from want and a fresh eye is shown.
    const auto revealed = [&](bool want) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return eye() != nullptr; }));
        if (field->isObscured() == want)
            static_cast<UIButton*>(eye())->click();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return eye() && field->isObscured() != want && !eye()->isHidden(); }));
    };

    struct Row {
        const char* what;
        std::function<QWidget*()> button;
        const char *english, *chinese;
    };
    // Each row's lambda moves focus or toggles the eye as needed to make its button exist, then
    // returns it. The eye names join the action with the field's hint.
    const QList<Row> rows{
        {"back", [&] { return back; }, "Back", "返回"},
        {"dialog close",
         [&] { return dialog->findChild<QWidget*>(QStringLiteral("deskDialogClose")); }, "Close",
         "关闭"},
        {"eye on hidden text",
         [&]() -> QWidget* {
             revealed(false);
             return eye();
         },
         "Show password, Password", "显示密码, Password"},
        {"eye on shown text",
         [&]() -> QWidget* {
             revealed(true);
             return eye();
         },
         "Hide password, Password", "隐藏密码, Password"},
        {"clear of a text field",
         [&]() -> QWidget* {
             plain->editor()->setFocus(Qt::TabFocusReason);
             testsupport::waitUntil([&] { return plain->suffixButton() != nullptr; });
             return plain->suffixButton();
         },
         "Clear", "清除"},
        {"clear of a kit input row",
         [&]() -> QWidget* {
             kitRow->editor()->setFocus(Qt::TabFocusReason);
             testsupport::waitUntil([&] { return kitRow->clearButton() != nullptr; });
             return kitRow->clearButton();
         },
         "Clear", "清除"},
    };
    for (const Row& row : rows) {
        // Each button is fetched once, then asked for its name in both languages without being
        // rebuilt.
        QWidget* button = row.button();
        ASSERT_NE(button, nullptr) << row.what;
        for (const char* language : {"en", "zh"}) {
            SCOPED_TRACE(std::string(language) + " " + row.what);
            // Loading a language must change the name the accessible interface reads, with no new
            // widget.
            S::load(QString::fromLatin1(language));
            QAccessibleInterface* a = accessible(button);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->role(), QAccessible::Button);
            EXPECT_EQ(a->text(QAccessible::Name),
                      QString::fromUtf8(std::string(language) == "en" ? row.english : row.chinese));
        }
        // English is restored after each row so later rows and tests start in the default
        // language.
        S::load(QStringLiteral("en"));
    }
}

// Walks Tab through a plain field, a password field with an eye, a kit input row and a button. It
// checks which suffix buttons are Tab stops and that they appear and vanish with the focus.
TEST_F(KeyboardTest, AFieldsEyeIsTheTabStopAfterItsEditorAndItsClearButtonIsNone) {
    UITextController name(QStringLiteral("Desk"));
    auto* field = new AppTextField(&name, QStringLiteral("Name"));
    UITextController secret(QStringLiteral("secret"));
    auto* password = new AppTextField(&secret, QStringLiteral("Password"),
                                      {.obscureText = true, .showEye = true});
    UITextController row(QStringLiteral("Desk"));
    auto* kitRow = new UISingletInput(&row, {}, {.hintText = QStringLiteral("Name")});
    auto* after = UIButton::deskSecodarySmall([] {}, QStringLiteral("After"));
    QWidget* window = column({field, password, kitRow, after});
    const auto focused = [] { return QApplication::focusWidget(); };

    // The clear button of a text field shows while it has the focus, but Tab
    // goes past it to the next field; a click on it still clears, and the
    // keyboard stays in the editor.
    field->editor()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testsupport::waitUntil([&] { return field->editor()->hasFocus(); }));
    ASSERT_NE(field->suffixButton(), nullptr);
    EXPECT_TRUE(field->suffixButton()->isVisible());
    // Clicking the clear button empties the controller's text while the editor keeps the keyboard.
    clickAt(field->suffixButton(), field->suffixButton()->rect().center());
    EXPECT_EQ(name.text(), QString());
    EXPECT_TRUE(field->editor()->hasFocus());
    // Tab goes past the clear button straight to the password editor.
    keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(password->editor()->hasFocus());

    // The eye: Tab reaches it, Space turns it over and it keeps the focus.
    keyClick(window, Qt::Key_Tab);
    ASSERT_NE(password->suffixButton(), nullptr);
    EXPECT_EQ(focused(), password->suffixButton());
    // Space on the eye reveals the text. The eye is then rebuilt, so the test waits until the
    // focus is on the new suffixButton.
    keyClick(window, Qt::Key_Space);
    EXPECT_FALSE(password->isObscured());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return password->suffixButton() && focused() == password->suffixButton(); }));
    // Return on the eye obscures the text again.
    keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(password->isObscured());

    // The kit input row's clear button likewise is no stop.
    keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(kitRow->editor()->hasFocus());
    // Once the focus leaves the password field, its eye is removed, not just hidden.
    EXPECT_EQ(password->suffixButton(), nullptr); // gone with the focus
    ASSERT_NE(kitRow->clearButton(), nullptr);
    // Tab skips the kit row's clear button to reach After, and the clear button is removed.
    keyClick(window, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    EXPECT_EQ(kitRow->clearButton(), nullptr);
}

TEST_F(KeyboardTest, AWidgetEndedWithTheFocusInsideHearsNoFocusChangeAfterItsOwnPart) {
    // Unscoped first: the deletion of the focused child does reach a handler
    // of a half-ended widget (what the scoped connection is there for).
    for (const bool scoped : {false, true}) {
        // Fresh per round; the handler of each round's watcher points at these.
        bool ended = false;
        int lateCalls = 0;
        auto* watcher = new FocusWatcher(scoped, &ended, &lateCalls);
        auto* other = new QLineEdit;
        column({watcher, other});
        watcher->field()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(testsupport::waitUntil([&] { return watcher->field()->hasFocus(); }));
        // Deleted explicitly while the focus is in its field, so deleting that field moves the
        // focus after the destructor body has set ended.
        delete watcher;
        EXPECT_TRUE(ended);
        // The plain connection must hear at least one late focus change, and the scoped one none.
        EXPECT_EQ(lateCalls > 0, !scoped) << (scoped ? "scoped" : "plain");
        // Deletes the window and `other` before the next round.
        _window.reset();
    }
}
