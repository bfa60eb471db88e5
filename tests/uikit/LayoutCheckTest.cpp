// The gallery's checks themselves: each one sees the fault it is for on real
// shown widgets, and none on a sound row.
#include "tests/support/LayoutCheck.h"

#include "tests/support/KitWindow.h"
#include "uikit/richtip/UIRichTip.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Row builds a 300 by 100 window with the two small buttons side by side in a horizontal layout,
// then shows and activates it so the checks see real geometry; the layout reparents both buttons
// to the window, so the unique_ptr frees all three when the Row leaves scope.
struct Row {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    UIButton* left = UIButton::deskPrimarySmall([] {}, QStringLiteral("Confirm"));
    UIButton* right = UIButton::deskSecodarySmall([] {}, QStringLiteral("Cancel"));
    Row() {
        window->resize(300, 100);
        auto* row = new QHBoxLayout(window.get());
        row->addWidget(left);
        row->addWidget(right);
        kittest::activate(window.get());
    }
};

} // namespace

// all() is called a second time only to build the failure message, joining each reported fault on
// its own line.
TEST(LayoutCheckTest, SoundRowHasNoFault) {
    Row r;
    EXPECT_TRUE(layoutcheck::all(r.window.get()).isEmpty())
        << layoutcheck::all(r.window.get()).join('\n').toStdString();
}

TEST(LayoutCheckTest, EachCheckSeesItsFault) {
    {
        Row r;
        // Ten pixels right of the left button's position the right button lies mostly over it, so
        // exactly one overlapping pair is reported.
        r.right->move(r.left->pos() + QPoint(10, 0));
        EXPECT_EQ(layoutcheck::overlappingRows(r.window.get()).size(), 1);
    }
    {
        Row r;
        // At x = 280 in a 300-wide window the button crosses the right edge unless it is 20 pixels
        // wide or less.
        r.right->move(280, r.right->y());
        EXPECT_FALSE(layoutcheck::outsideWindow(r.window.get()).isEmpty());
    }
    {
        Row r;
        // Thirty pixels is too narrow for the "Confirm" label, so at least one clipped text is
        // reported.
        r.left->resize(30, r.left->height());
        EXPECT_FALSE(layoutcheck::clippedTexts(r.window.get()).isEmpty());
        // A four-pixel-high right button cuts "Cancel" as well; the left button is still narrow,
        // so the count is two, one per button.
        r.right->resize(r.right->width(), 4);
        EXPECT_EQ(layoutcheck::clippedTexts(r.window.get()).size(), 2);
    }
}

// A sentence in a box one line high (the address and the instruction of a
// wrapped tip cut away), and two lines of a column drawn over each other.
TEST(LayoutCheckTest, SeesATipTooShortAndLinesOfAColumnOnTopOfEachOther) {
    // A column of a wrapped tip with zero left, top and right padding and two UIText lines, with a
    // stretch below so the rows keep their natural heights.
    QWidget window;
    window.resize(300, 200);
    auto* column = new QVBoxLayout(&window);
    auto* tip = UIRichTip::autoTip(
        QStringLiteral("We sent an email to $$$$demo@example.com$$$$. Click the link in it."), {},
        std::nullopt, {.paddingLeft = 0, .paddingTop = 0, .paddingRight = 0});
    auto* first = new UIText(QStringLiteral("Between 10 to 32 characters"));
    auto* second = new UIText(QStringLiteral("At least two kinds of characters"));
    column->addWidget(tip);
    column->addWidget(first);
    column->addWidget(second);
    column->addStretch(1);
    kittest::activate(&window);
    // Comparing with an empty list, rather than testing isEmpty, prints every reported fault if
    // the laid-out column is not sound.
    EXPECT_EQ(layoutcheck::all(&window), QStringList());

    // The width is fixed first so that heightForWidth(150) is asked for the same width the tip
    // then has; half that height leaves the wrapped lines cut.
    tip->setFixedWidth(150);
    tip->resize(150, tip->heightForWidth(150) / 2);
    const QStringList cut = layoutcheck::clippedTexts(&window);
    ASSERT_EQ(cut.size(), 1);
    // The report names the widget's class, so the single cut text must be the tip and not one of
    // the UIText lines.
    EXPECT_TRUE(cut.first().contains(QStringLiteral("UIRichTip"))) << cut.first().toStdString();

    // Moving the second line's top to the middle of the first makes them share half the first
    // line's height, one overlapping pair.
    second->move(second->x(), first->y() + first->height() / 2);
    EXPECT_EQ(layoutcheck::overlappingRows(&window).size(), 1);
}
