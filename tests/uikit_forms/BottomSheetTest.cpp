/*
 * Drives the bottom sheet through real input on a shown window and checks its result, how it
 * blocks the page behind it, its height limits, its look and its scroll-linked header. Each test
 * builds a page with makeBehind and opens a sheet from one of the page's widgets. It then finds
 * the sheet's view with openSheet, which polls the window's children because the show call returns
 * only a UIRouteResult. That result carries the outcome: an index or value, or an invalid QVariant
 * when the sheet is dismissed.
 */
#include "tests/support/TestSupport.h"
#include "tests/uikit_forms/FormsTestUtil.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/nav/UITransitions.h"
#include "uikit/sheet/UIBottomSheet.h"
#include "uikit/sheet/UIBottomSheetView.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIRowItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace formstest;

namespace {
// A page with a button and a line edit that a modal sheet must shield.
struct Behind {
    // Parent page built by makeBehind; the layout puts the button and the edit inside it.
    QWidget* page = nullptr;
    UIButton* button = nullptr;
    QLineEdit* edit = nullptr;
    // Shared rather than a plain int because the button's callback keeps its own copy of the
    // pointer. Every copy of Behind, including the one makeBehind returns by value, then reads the
    // same count.
    std::shared_ptr<int> pressCount = std::make_shared<int>(0);
    int presses() const { return *pressCount; }
};

// The stretch after the two widgets keeps them at the top of the page, where a sheet's barrier can
// cover them.
Behind makeBehind() {
    Behind b;
    b.page = new QWidget;
    auto* l = new QVBoxLayout(b.page);
    b.button = UIButton::text([count = b.pressCount] { ++*count; }, QStringLiteral("Behind"));
    b.edit = new QLineEdit;
    l->addWidget(b.button);
    l->addWidget(b.edit);
    l->addStretch(1);
    return b;
}

// Polls with waitUntil until the view is a child of `window`. If the wait times out, the last
// lookup found nothing and null is returned, which the callers assert against.
UIBottomSheetView* openSheet(QWidget* window) {
    UIBottomSheetView* view = nullptr;
    testsupport::waitUntil([&] {
        view = window->findChild<UIBottomSheetView*>();
        return view != nullptr;
    });
    return view;
}

// The row of a single-choice sheet for `index`, in list order.
QList<UIRowItem*> rowsOf(UIBottomSheetView* view) {
    // Only rows visible to the view are kept. They are sorted by y so that index 0 is the top row;
    // stable_sort keeps findChildren order for rows at the same height.
    QList<UIRowItem*> rows;
    for (UIRowItem* r : view->findChildren<UIRowItem*>())
        if (r->isVisibleTo(view))
            rows << r;
    std::stable_sort(rows.begin(), rows.end(),
                     [](UIRowItem* a, UIRowItem* b) { return a->y() < b->y(); });
    return rows;
}

// A row counts as checked when any font icon under it shows the check glyph.
bool hasCheck(UIRowItem* row) {
    for (auto* icon : row->findChildren<QNFontIcon*>())
        if (icon->icon().glyph == UIGlyph::check)
            return true;
    return false;
}
} // namespace

// The check must move as soon as the row is clicked, while the result completes only after the
// sheet has stayed open for a while, carrying the clicked index.
TEST(UIBottomSheet, SingleChoiceMovesTheCheckAtOnceAndClosesWithTheIndex) {
    Behind behind = makeBehind();
    Window w = makeWindow(behind.page, QSize(800, 700));
    const QStringList items{QStringLiteral("All"), QStringLiteral("Local"),
                            QStringLiteral("Crash")};
    UIRouteResult result =
        UIBottomSheet::showSingleStringSelect(behind.button, 0, items, QStringLiteral("Type"));
    UIBottomSheetView* view = openSheet(w.window.get());
    ASSERT_NE(view, nullptr);
    QList<UIRowItem*> rows = rowsOf(view);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(hasCheck(rows[0]));
    EXPECT_FALSE(hasCheck(rows[2]));

    // Started before the click, so elapsed() covers the whole delay up to completion; 190 leaves a
    // 10 ms margin under the 200 ms stay.
    QElapsedTimer clock;
    clock.start();
    // Delivered straight to the row, then only the posted events (the new
    // rows) are handled, no timer: the sheet's close timer cannot have fired
    // yet, however slow the machine.
    UIButton* row = rows[2]->button();
    // Sent straight to the row's button rather than through clickAt, because clickAt calls
    // processEvents, which could also run timers.
    QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    QTest::mouseRelease(row, Qt::LeftButton, {}, row->rect().center());
    QCoreApplication::sendPostedEvents();
    // Fetched again, because the check is read from the rows as they stand after the click.
    rows = rowsOf(view);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(hasCheck(rows[2]));
    EXPECT_FALSE(hasCheck(rows[0]));
    EXPECT_FALSE(result.isCompleted()); // the sheet stays 200 ms with the new check

    // Up to 3 s for the delayed close to complete the result.
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.isCompleted(); }, 3000));
    EXPECT_GE(clock.elapsed(), 190);
    EXPECT_EQ(result.value(), QVariant(2));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        // processEvents alone does not run deferred deletions, so the view would still be found as
        // a child until flushDeletes sends them.
        flushDeletes();
        return w.window->findChild<UIBottomSheetView*>() == nullptr;
    }));
}

// With items "A", "B", "A", a click on the third row reports 0, the index of the first "A", not 2.
TEST(UIBottomSheet, RepeatedStringReturnsItsFirstIndex) {
    Behind behind = makeBehind();
    Window w = makeWindow(behind.page, QSize(800, 700));
    UIRouteResult result = UIBottomSheet::showSingleStringSelect(
        behind.page, -1, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}, "T");
    UIBottomSheetView* view = openSheet(w.window.get());
    ASSERT_NE(view, nullptr);
    click(rowsOf(view)[2]->button());
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.isCompleted(); }, 3000));
    EXPECT_EQ(result.value(), QVariant(0));
}

TEST(UIBottomSheet, BlocksInputBehindAndDismissesWithoutAValue) {
    Behind behind = makeBehind();
    Window w = makeWindow(behind.page, QSize(800, 700));
    // The edit holds focus first, so the test can show that opening the sheet takes it away.
    ASSERT_TRUE(focus(behind.edit));
    UIRouteResult result = UIBottomSheet::showSingleStringSelect(
        behind.page, 0, {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("T"));
    UIBottomSheetView* view = openSheet(w.window.get());
    ASSERT_NE(view, nullptr);

    // Keys typed at the page, and a direct click on its button, go nowhere.
    EXPECT_FALSE(behind.edit->hasFocus());
    // Keys go straight to the edit, yet its text stays empty while the sheet is open.
    typeText(behind.edit, QStringLiteral("abc"));
    EXPECT_EQ(behind.edit->text(), QString());
    // QTest::mouseClick on the widget itself, bypassing the window's hit testing; the press still
    // does not reach the button's callback.
    QTest::mouseClick(behind.button, Qt::LeftButton);
    EXPECT_EQ(behind.presses(), 0);
    EXPECT_FALSE(result.isCompleted());

    // A click on the barrier (where the button lies) dismisses the sheet only.
    clickAt(behind.button, behind.button->rect().center());
    EXPECT_EQ(behind.presses(), 0);
    ASSERT_TRUE(result.isCompleted());
    // An invalid QVariant marks a dismissal, as opposed to a completion with a value.
    EXPECT_FALSE(result.value().isValid());
    ASSERT_TRUE(testsupport::waitUntil([&] {
        flushDeletes();
        return w.window->findChild<UIBottomSheetView*>() == nullptr;
    }));
    // Once the view is gone, the same button works again: the count goes from 0 to 1, so the
    // barrier left with the sheet.
    click(behind.button);
    EXPECT_EQ(behind.presses(), 1);
}

TEST(UIBottomSheet, EscapeDismissesWithoutAValue) {
    Behind behind = makeBehind();
    Window w = makeWindow(behind.page, QSize(800, 700));
    UIRouteResult result = UIBottomSheet::showBottomSheet(behind.page, new QWidget);
    UIBottomSheetView* view = openSheet(w.window.get());
    ASSERT_NE(view, nullptr);
    // The key is sent to the view, so the test first waits until the opened sheet has taken focus.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->hasFocus(); }));
    pressKey(view, Qt::Key_Escape);
    // Checked without a wait: Escape completes the result before pressKey returns, unlike the
    // single-choice close.
    ASSERT_TRUE(result.isCompleted());
    EXPECT_FALSE(result.value().isValid());
}

TEST(UIBottomSheet, ContentClosesItWithAValue) {
    Behind behind = makeBehind();
    Window w = makeWindow(behind.page, QSize(800, 700));
    auto* content = new QWidget;
    auto* l = new QVBoxLayout(content);
    auto* done = UIButton::text({}, QStringLiteral("Done"));
    // close() is given the Done button, a widget inside the sheet's content, together with the
    // value to complete with.
    done->setOnPressed([done] { UIBottomSheet::close(done, QStringLiteral("picked")); });
    l->addWidget(done);
    UIRouteResult result = UIBottomSheet::showBottomSheet(behind.page, content);
    ASSERT_NE(openSheet(w.window.get()), nullptr);
    click(done);
    ASSERT_TRUE(result.isCompleted());
    EXPECT_EQ(result.value(), QVariant(QStringLiteral("picked")));
}

// An empty content gives the 100 px minimum, and 40 rows give the 600 px maximum with a scrollable
// body.
TEST(UIBottomSheet, HeightBetween100And600AndTheSheetLook) {
    Behind behind = makeBehind();
    Window w = makeWindow(behind.page, QSize(800, 760));
    UIBottomSheet::showBottomSheet(behind.page, new QWidget);
    UIBottomSheetView* small = openSheet(w.window.get());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->sheet()->height(), 100);
    // QRect::bottom() is height()-1, so this places the sheet flush with the view's lower edge.
    EXPECT_EQ(small->sheet()->geometry().bottom(), small->height() - 1);
    const QImage img = small->grab().toImage();
    // Square bottom corners, rounded top ones, #FCFCFC inside.
    const QRect s = small->sheet()->geometry();
    EXPECT_EQ(img.pixelColor(s.center()).rgb(), QColor(0xFC, 0xFC, 0xFC).rgb());
    EXPECT_EQ(img.pixelColor(s.left(), s.bottom()).rgb(), QColor(0xFC, 0xFC, 0xFC).rgb());
    EXPECT_NE(img.pixelColor(s.left(), s.top()).rgb(), QColor(0xFC, 0xFC, 0xFC).rgb());
    // The first sheet must be deleted before the second opens, or openSheet could return the old
    // view.
    small->close();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        flushDeletes();
        return w.window->findChild<UIBottomSheetView*>() == nullptr;
    }));

    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("Entry %1").arg(i);
    UIBottomSheet::showSingleStringSelect(behind.page, 0, many, QStringLiteral("Many"));
    UIBottomSheetView* big = openSheet(w.window.get());
    ASSERT_NE(big, nullptr);
    // Lets the layout of 40 rows settle before the height is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(big->sheet()->height(), 600);
    // qobject_cast gives null if the sheet's child is not the select body, which the next
    // assertion catches.
    auto* body = qobject_cast<UIBottomSelectBody*>(big->child());
    ASSERT_NE(body, nullptr);
    EXPECT_GT(body->scrollArea()->verticalScrollBar()->maximum(), 0);
}

TEST(UIBottomSheet, HeaderShadowGrowsWithScrolling) {
    Behind behind = makeBehind();
    Window w = makeWindow(behind.page, QSize(800, 760));
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("Entry %1").arg(i);
    UIBottomSheet::showSingleStringSelect(behind.page, 0, many, QStringLiteral("Many"));
    UIBottomSheetView* view = openSheet(w.window.get());
    ASSERT_NE(view, nullptr);
    auto* body = qobject_cast<UIBottomSelectBody*>(view->child());
    ASSERT_NE(body, nullptr);
    QScrollBar* bar = body->scrollArea()->verticalScrollBar();
    // At scroll position 0 the header has no fraction and a fully transparent shadow.
    EXPECT_EQ(body->headerFraction(), 0);
    EXPECT_EQ(body->headerShadowColor().alpha(), 0);

    // The test pins these pairs: scroll value 25 gives fraction 0.5 with shadow alpha 60; value 10
    // gives 0.2; a far scroll holds at 0.9 with alpha 108.
    bar->setValue(25);
    EXPECT_DOUBLE_EQ(body->headerFraction(), 0.5);
    EXPECT_EQ(body->headerShadowColor(), QColor(0xEA, 0xEA, 0xEA, 60));
    EXPECT_EQ(body->headerBackground(), QColor(0xFC, 0xFC, 0xFC));

    bar->setValue(45);
    // At 45 the background is already white, where at 25 it was still #FCFCFC.
    EXPECT_EQ(body->headerBackground(), QColor(Qt::white));
    bar->setValue(300);
    EXPECT_DOUBLE_EQ(body->headerFraction(), 0.9); // nearly full: it stays
    EXPECT_EQ(body->headerShadowColor().alpha(), 108);
    // Scrolling back lowers the fraction again, so it follows the scroll position both ways.
    bar->setValue(10);
    EXPECT_DOUBLE_EQ(body->headerFraction(), 0.2);
}

TEST(UIBottomSheet, WindowWithoutOverlayHostIsCoveredToo) {
    Behind behind = makeBehind();
    // A plain top-level with no overlay host or navigator, built by showInWindow.
    auto window = showInWindow(behind.page, QSize(600, 500));
    // Set here because makeWindow, which normally zeroes the durations, is not used in this test.
    UITransitions::setDurationScale(0);
    UIRouteResult result = UIBottomSheet::showBottomSheet(behind.page, new QWidget);
    UIBottomSheetView* view = openSheet(window.get());
    ASSERT_NE(view, nullptr);
    typeText(behind.edit, QStringLiteral("abc"));
    EXPECT_EQ(behind.edit->text(), QString());
    clickAt(behind.button, behind.button->rect().center());
    EXPECT_EQ(behind.presses(), 0);
    ASSERT_TRUE(result.isCompleted());
    EXPECT_FALSE(result.value().isValid());
}
