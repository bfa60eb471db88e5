// The hidden log-view combination: a timing table on a fake clock, then the
// real thing on the start page with mouse and keyboard.
#include "app/AppWindow.h"
#include "app/ComboClock.h"
#include "app/HiddenLogToggle.h"
#include "app/LogLayer.h"
#include "app/StartPage.h"
#include "state/LogProvider.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <map>

namespace {

using Key = HiddenLogToggle::Key;
using Variant = HiddenLogToggle::Variant;

// Time that moves only when told; due timers fire as it passes them.
class FakeClock : public ComboClock {
public:
    // Time stands still except through advanceTo, so a case's outcome depends only on the step
    // times in its table and not on how fast the test runs.
    qint64 nowMs() const override { return now_; }
    // No real timer is made: the deadline is stored with its callback under a new id, and ids only
    // grow, so a cancelled id is never handed out again.
    int startTimer(int ms, std::function<void()> fire) override {
        const int id = ++lastId_;
        timers_[id] = {now_ + ms, std::move(fire)};
        return id;
    }
    // Erasing an id that already fired or was never issued does nothing, because map::erase by key
    // just removes nothing.
    void cancelTimer(int id) override { timers_.erase(id); }

    // Fires every timer due at or before t in order of due time, moving now_ to each deadline
    // first so the callback sees its own time. Each timer is erased before its callback runs, so
    // the callback can start or cancel timers, and the search restarts because a new timer may
    // also fall before t. A timer due exactly at t fires, since only due > t stops the loop. With
    // timers at +100 and +50, advanceTo(+200) fires +50, then +100, then leaves now_ at +200.
    void advanceTo(qint64 t) {
        for (;;) {
            auto next = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
                return a.second.due < b.second.due;
            });
            if (next == timers_.end() || next->second.due > t)
                break;
            now_ = next->second.due;
            auto fire = std::move(next->second.fire);
            timers_.erase(next);
            fire();
        }
        now_ = t;
    }
    size_t pending() const { return timers_.size(); }

private:
    struct Timer {
        qint64 due;
        std::function<void()> fire;
    };
    // The starting time is a fixed value, so steps are given relative to it.
    qint64 now_ = 1'700'000'000'000;
    int lastId_ = 0;
    std::map<int, Timer> timers_;
};

// tap drives tapDown; down and up drive keyDown and keyUp with the step's key.
enum class Act { tap, down, up };
struct Step {
    int atMs; // from the start of the case
    Act act;
    // Tap steps leave this as other, and the test reads it only for key steps.
    Key key = Key::other;
};

// toggles and focusRequests are how many times the onToggle and onFocusRequest callbacks should
// have run once every step is done.
struct ToggleCase {
    const char* name;
    Variant variant;
    std::vector<Step> steps;
    int toggles;
    int focusRequests;
};

Step tap(int t) {
    return {t, Act::tap};
}
Step down(int t, Key k) {
    return {t, Act::down, k};
}
Step up(int t, Key k) {
    return {t, Act::up, k};
}
// Space, Arrow Down and 0 pressed 10 ms apart, starting at t.
std::vector<Step> combo(int t) {
    return {down(t, Key::space), down(t + 10, Key::arrowDown), down(t + 20, Key::digit0)};
}
// Keys are let go in the order they were pressed, 10 ms apart.
std::vector<Step> release(int t) {
    return {up(t, Key::space), up(t + 10, Key::arrowDown), up(t + 20, Key::digit0)};
}
// Parts are joined in order. Their times must not go down, because each step moves the clock to
// its own time.
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Lets gtest print a case by its name.
void PrintTo(const ToggleCase& c, std::ostream* os) {
    *os << c.name;
}

class ToggleTiming : public ::testing::TestWithParam<ToggleCase> {};

} // namespace

// Before each action, the clock moves to that step's time, so any timeout due at that moment fires
// first. This decides the boundary rows: combo(2979) ends with 0 at 2999 and toggles, while
// combo(2980) ends at 3000, just after the 3 s window has emptied.
TEST_P(ToggleTiming, TogglesAsTheTableSays) {
    const ToggleCase& c = GetParam();
    FakeClock clock;
    const qint64 start = clock.nowMs();
    HiddenLogToggle toggle(c.variant, &clock);
    int toggles = 0;
    int focus = 0;
    toggle.setOnToggle([&] { ++toggles; });
    toggle.setOnFocusRequest([&] { ++focus; });
    for (const Step& s : c.steps) {
        clock.advanceTo(start + s.atMs);
        switch (s.act) {
        case Act::tap:
            toggle.tapDown();
            break;
        case Act::down:
            toggle.keyDown(s.key);
            break;
        case Act::up:
            toggle.keyUp(s.key);
            break;
        }
    }
    EXPECT_EQ(toggles, c.toggles);
    EXPECT_EQ(focus, c.focusRequests);
}

// Three taps each within 500 ms of the one before ask for focus once: taps 500 apart count, but
// taps 501 apart do not, and a fourth tap asks nothing more. One tap is enough to arm the keys.
// The start page needs a fresh tap for each toggle, while the tab page keeps toggling until a tap
// restarts its window.
INSTANTIATE_TEST_SUITE_P(
    FakeClock, ToggleTiming,
    ::testing::Values(
        ToggleCase{"ThreeTapsThenCombo", Variant::startPage,
                   join({{tap(0), tap(400), tap(800)}, combo(1500)}), 1, 1},
        ToggleCase{"ComboThreeAndAHalfSecondsLate", Variant::startPage,
                   join({{tap(0), tap(400), tap(800)}, combo(4300)}), 0, 1},
        ToggleCase{"ComboEndingJustInsideTheWindow", Variant::startPage,
                   join({{tap(0)}, combo(2979)}), 1, 0},
        ToggleCase{"ComboEndingAtTheWindowsEnd", Variant::startPage, join({{tap(0)}, combo(2980)}),
                   0, 0},
        // Taps 600 ms apart never reach three, but one tap arms the keys.
        ToggleCase{"SlowTapsStillToggle", Variant::startPage,
                   join({{tap(0), tap(600), tap(1200)}, combo(2000)}), 1, 0},
        ToggleCase{"TapsExactly500Apart", Variant::startPage, {tap(0), tap(500), tap(1000)}, 0, 1},
        ToggleCase{"Taps501Apart", Variant::startPage, {tap(0), tap(501), tap(1002)}, 0, 0},
        ToggleCase{"FourthTapAsksNoMoreFocus",
                   Variant::startPage,
                   {tap(0), tap(100), tap(200), tap(300)},
                   0,
                   1},
        ToggleCase{"NoTapNoToggle", Variant::startPage, combo(100), 0, 0},
        // Space and 0 held, then Arrow Down: once; Arrow Down again: nothing.
        ToggleCase{"HoldTwoThenArrowStartPage",
                   Variant::startPage,
                   {tap(0), down(100, Key::space), down(200, Key::digit0),
                    down(300, Key::arrowDown), up(400, Key::arrowDown), down(500, Key::arrowDown)},
                   1,
                   0},
        ToggleCase{"HoldTwoThenArrowTabPage",
                   Variant::tabPage,
                   {tap(0), down(100, Key::space), down(200, Key::digit0),
                    down(300, Key::arrowDown), up(400, Key::arrowDown), down(500, Key::arrowDown)},
                   1,
                   0},
        ToggleCase{"SecondComboWithoutTapStartPage", Variant::startPage,
                   join({{tap(0)}, combo(100), release(200), combo(300)}), 1, 0},
        ToggleCase{"SecondComboWithoutTapTabPage", Variant::tabPage,
                   join({{tap(0)}, combo(100), release(200), combo(300)}), 2, 0},
        // The tab page keeps its count after a toggle, past the 3 s.
        ToggleCase{
            "TabPageKeepsTogglingLater", Variant::tabPage,
            join({{tap(0)}, combo(100), release(200), combo(5000), release(5100), combo(9000)}), 3,
            0},
        // ...until a new tap restarts the count and its timer.
        ToggleCase{"TabPageNewTapRestartsTheWindow", Variant::tabPage,
                   join({{tap(0)}, combo(100), release(200), {tap(1000)}, combo(4500)}), 1, 0},
        ToggleCase{
            "OtherKeysDoNothing",
            Variant::startPage,
            {tap(0), down(100, Key::space), down(110, Key::other), down(120, Key::arrowDown)},
            0,
            0}),
    [](const ::testing::TestParamInfo<ToggleCase>& info) { return std::string(info.param.name); });

// Only the main keyboard's 0 maps to digit0, and the same key with KeypadModifier maps to other.
// The key code is printed when a row fails.
TEST(ToggleKeys, OnlyTheMainKeyboardsZeroCounts) {
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        Key expected;
    };
    const Row rows[] = {
        {Qt::Key_Space, Qt::NoModifier, Key::space}, {Qt::Key_Down, Qt::NoModifier, Key::arrowDown},
        {Qt::Key_0, Qt::NoModifier, Key::digit0},    {Qt::Key_0, Qt::KeypadModifier, Key::other},
        {Qt::Key_1, Qt::NoModifier, Key::other},     {Qt::Key_Up, Qt::NoModifier, Key::other},
    };
    for (const Row& r : rows) {
        const QKeyEvent e(QEvent::KeyPress, r.key, r.modifiers);
        EXPECT_EQ(HiddenLogToggle::keyOf(&e), r.expected) << r.key;
    }
}

// Advancing exactly to the window's length fires its timer, since advanceTo fires deadlines equal
// to t. This shows that one timeout clears both the tap count and the held keys, and stops the
// timer.
TEST(ToggleTimer, TimeoutEmptiesTheCountAndTheKeys) {
    FakeClock clock;
    const qint64 start = clock.nowMs();
    HiddenLogToggle toggle(Variant::startPage, &clock);
    toggle.setOnFocusRequest([] {});
    toggle.tapDown();
    toggle.keyDown(Key::space);
    EXPECT_EQ(toggle.tapCount(), 1);
    EXPECT_TRUE(toggle.timerRunning());
    clock.advanceTo(start + HiddenLogToggle::kComboWindowMs);
    EXPECT_EQ(toggle.tapCount(), 0);
    EXPECT_TRUE(toggle.pressedKeys().isEmpty());
    EXPECT_FALSE(toggle.timerRunning());
}

namespace {
class StartPageToggle : public shelltest::ShellTest {};

// Sends the key through the widget's window, so it reaches whatever has focus. Processing events
// right away means the effect can be checked on the next line.
void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyPress(w->windowHandle(), key, mods);
    QCoreApplication::processEvents();
}
void releaseKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyRelease(w->windowHandle(), key, mods);
    QCoreApplication::processEvents();
}
// Space, Arrow Down and 0 held together, then let go.
void pressCombination(QWidget* w) {
    press(w, Qt::Key_Space);
    press(w, Qt::Key_Down);
    press(w, Qt::Key_0);
    releaseKey(w, Qt::Key_0);
    releaseKey(w, Qt::Key_Down);
    releaseKey(w, Qt::Key_Space);
}
} // namespace

// The fake clock makes the three clicks count as quick taps and keeps the window open, whatever
// the real time between them. Three taps give the page focus, as the table's focus request does.
// The keypad 0 leaves the log off, and the main 0, while Space and Arrow Down are still held,
// turns it on. A combination without a new tap changes nothing. After a tap, the next combination
// turns the log off, and the log button then disappears, so the test waits for it.
TEST_F(StartPageToggle, ThreeTapsAndTheKeysSwitchTheLogViewOnAndOff) {
    startApp();
    StartPage* page = nullptr;
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return (page = shelltest::visible<StartPage>(window())); }));
    FakeClock clock;
    page->logToggle()->setClock(&clock);
    LogProvider& log = LogProvider::provider();
    ASSERT_FALSE(log.showLog());

    // Three quick taps on the page (the third a part of a double click).
    const QPoint spot(5, page->height() - 5);
    clickAt(page, spot);
    clickAt(page, spot);
    clickAt(page, spot);
    EXPECT_EQ(page->logToggle()->tapCount(), 3);
    EXPECT_TRUE(page->hasFocus());

    // The keypad's 0 does not count.
    press(window(), Qt::Key_Space);
    press(window(), Qt::Key_Down);
    press(window(), Qt::Key_0, Qt::KeypadModifier);
    EXPECT_FALSE(log.showLog());
    releaseKey(window(), Qt::Key_0, Qt::KeypadModifier);
    press(window(), Qt::Key_0);
    EXPECT_TRUE(log.showLog());
    ASSERT_TRUE(app->logLayer()->button());
    EXPECT_TRUE(app->logLayer()->button()->isVisible());
    releaseKey(window(), Qt::Key_0);
    releaseKey(window(), Qt::Key_Down);
    releaseKey(window(), Qt::Key_Space);

    // The start page needs a new tap for the next combination.
    pressCombination(window());
    EXPECT_TRUE(log.showLog());

    clickAt(page, spot);
    pressCombination(window());
    EXPECT_FALSE(log.showLog());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !app->logLayer()->button(); }));
}

// Focus is cleared first, so a single tap leaves the page without the keys, matching the table,
// where one tap asks for no focus. The clock is then moved past the tap interval, so the click in
// the field starts a new count of 1 and is not a second quick tap. Keys typed into the focused
// field still reach the page's toggle.
TEST_F(StartPageToggle, OneTapIsEnoughOnlyWhileATextFieldHasFocus) {
    startApp();
    StartPage* page = nullptr;
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return (page = shelltest::visible<StartPage>(window())); }));
    FakeClock clock;
    page->logToggle()->setClock(&clock);
    LogProvider& log = LogProvider::provider();
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();

    // One tap on the background: the page does not take the keys.
    clickAt(page, QPoint(5, page->height() - 5));
    EXPECT_EQ(page->logToggle()->tapCount(), 1);
    EXPECT_FALSE(page->hasFocus());
    pressCombination(window());
    EXPECT_FALSE(log.showLog());

    // A tap into a text field of the page: the keys reach the page through it.
    auto* field = page->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    clock.advanceTo(clock.nowMs() + HiddenLogToggle::kTapIntervalMs + 1);
    clickAt(field, field->rect().center());
    ASSERT_TRUE(testsupport::waitUntil([&] { return field->hasFocus(); }));
    EXPECT_EQ(page->logToggle()->tapCount(), 1);
    pressCombination(window());
    EXPECT_TRUE(log.showLog());
}
