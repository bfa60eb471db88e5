// The gallery's checks themselves: each one sees the fault it is for on real
// shown widgets, and none on a sound row.
#include "LayoutCheck.h"

#include "KitWindow.h"
#include "widgets/UIButton.h"
#include "widgets/UIText.h"

#include <QHBoxLayout>
#include <gtest/gtest.h>

namespace {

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

TEST(LayoutCheckTest, SoundRowHasNoFault) {
    Row r;
    EXPECT_TRUE(layoutcheck::all(r.window.get()).isEmpty())
        << layoutcheck::all(r.window.get()).join('\n').toStdString();
}

TEST(LayoutCheckTest, EachCheckSeesItsFault) {
    {
        Row r;
        r.right->move(r.left->pos() + QPoint(10, 0));
        EXPECT_EQ(layoutcheck::overlappingRows(r.window.get()).size(), 1);
    }
    {
        Row r;
        r.right->move(280, r.right->y());
        EXPECT_FALSE(layoutcheck::outsideWindow(r.window.get()).isEmpty());
    }
    {
        Row r;
        r.left->resize(30, r.left->height());
        EXPECT_FALSE(layoutcheck::clippedTexts(r.window.get()).isEmpty());
        r.right->resize(r.right->width(), 4);
        EXPECT_EQ(layoutcheck::clippedTexts(r.window.get()).size(), 2);
    }
}
