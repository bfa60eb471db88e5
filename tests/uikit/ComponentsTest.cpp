/*
 * Exercises the kit's widgets (buttons, rows, switch, ring, activity indicator, app bar, group and
 * card, spaces and text, icons, tooltip) in real shown windows, driving them with synthetic mouse
 * and hover events and checking both their resolved styles and the pixels they actually render.
 * The fixture zeroes transition durations before each test, and `shown` places every widget in a
 * fresh holder window that owns it. `at` and `grab` read rendered colours, which `near` compares
 * with a tolerance. Several tests replace an earlier widget by calling `shown` again, so pointers
 * from a previous call must not be used afterwards.
 */
#include "tests/support/TestSupport.h"
#include "tests/uikit/UiKitTestUtil.h"
#include "uikit/icons/UIIconFont.h"
#include "uikit/icons/UIIcons.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/nav/UITransitions.h"
#include "uikit/theme/UIButtonStyles.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UIConstant.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIActivityIndicator.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UICard.h"
#include "uikit/widgets/UIGroup.h"
#include "uikit/widgets/UIRingProgress.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UISpace.h"
#include "uikit/widgets/UISwitch.h"
#include "uikit/widgets/UIText.h"
#include "uikit/widgets/UITooltipButton.h"

#include <QEnterEvent>
#include <QRawFont>
#include <QTest>
#include <QVBoxLayout>
#include <QtMath>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

class ComponentsTest : public ::testing::Test {
protected:
    // With durations scaled to zero, a colour read right after a press, hover or state change sees
    // the end state rather than a frame of an animation.
    void SetUp() override { UITransitions::setDurationScale(0); }

    // A widget shown alone at a size.
    template <typename W> W* shown(W* widget, QSize size) {
        // Replacing the holder deletes the previous one, and with it every widget it parents, so
        // each call to `shown` frees the widget of the call before.
        _holder = std::make_unique<QWidget>();
        // The extra 40 px leave a 20 px margin on every side, matching the widget's origin at (20,
        // 20).
        _holder->resize(size + QSize(40, 40));
        widget->setParent(_holder.get());
        widget->setGeometry(QRect(QPoint(20, 20), size));
        _holder->show();
        (void)QTest::qWaitForWindowExposed(_holder.get());
        return widget;
    }
    // Events go through sendEvent, so the widget has handled them when this returns; enter uses
    // the same point (5, 5) for local, scene and global position.
    static void hover(QWidget* w, bool in) {
        if (in) {
            QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(w, &e);
        } else {
            QEvent e(QEvent::Leave);
            QCoreApplication::sendEvent(w, &e);
        }
    }
    std::unique_ptr<QWidget> _holder;
};

// Grabs the whole widget on each call, so every pixel read renders it again.
QColor at(QWidget* w, int x, int y) {
    return grab(w).pixelColor(x, y);
}

} // namespace

TEST_F(ComponentsTest, PrimaryButtonNormalPressedDisabled) {
    int presses = 0;
    // At 200×38 the pill's end caps have radius 19, so (20, 19) lies at mid height just inside the
    // left cap, on the fill.
    auto* b = shown(UIButton::primary([&] { ++presses; }, "Sign In"), QSize(200, 38));
    EXPECT_EQ(b->sizeHint().height(), 38);
    EXPECT_TRUE(b->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
    EXPECT_TRUE(near(at(b, 20, 19), UIColor::primary()));
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(b->palette().color(QPalette::WindowText), UIColor::white());

    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(20, 19));
    EXPECT_TRUE(b->states().testFlag(UIState::pressed));
    EXPECT_TRUE(near(at(b, 20, 19), UIColor::primaryFontActive()));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(20, 19));
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(near(at(b, 20, 19), UIColor::primary()));

    // Clearing the callback disables the button: the cursor turns forbidden and the fill takes the
    // disabled colour, while the resolved foreground stays white.
    b->setOnPressed({});
    EXPECT_TRUE(near(at(b, 20, 19), UIColor::primaryFontDisable()));
    EXPECT_EQ(b->resolved().foregroundColor, UIColor::white());
    EXPECT_EQ(b->cursor().shape(), Qt::ForbiddenCursor);
    // A click on the disabled button neither sets the pressed state nor reaches the counter, which
    // stays at 1.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(20, 19));
    EXPECT_FALSE(b->states().testFlag(UIState::pressed));
    EXPECT_TRUE(near(at(b, 20, 19), UIColor::primaryFontDisable()));
    EXPECT_EQ(presses, 1);
}

TEST_F(ComponentsTest, PillCornersAreRoundAndAntialiased) {
    auto* b = shown(UIButton::primary([] {}, "Go"), QSize(200, 38));
    const QImage img = grab(b);
    // The cap circle is centred at (19, 19); (3, 3) is about 22.6 px from it, beyond the radius of
    // 19, so it stays transparent like the corners.
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(img.pixelColor(199, 37).alpha(), 0);
    EXPECT_EQ(img.pixelColor(3, 3).alpha(), 0);
    // Inside the left half-circle and on the straight part.
    EXPECT_TRUE(near(img.pixelColor(19, 19), UIColor::primary()));
    EXPECT_TRUE(near(img.pixelColor(100, 1), UIColor::primary()));
    // The edge of the circle is blended, not stepped.
    bool partial = false;
    // On row 6 the circle's edge sits at x = 19 − √(19² − 13²) ≈ 5.1, so some pixel near x = 5
    // must carry partial alpha.
    for (int x = 0; x < 19 && !partial; ++x) {
        const int a = img.pixelColor(x, 6).alpha();
        partial = a > 0 && a < 255;
    }
    EXPECT_TRUE(partial);
    // mainStyle without a radius is square.
    auto* square = shown(new UIButton([] {}, new UIText("x"),
                                      {.style =
                                           []() {
                                               // The immediately invoked lambda copies mainStyle
                                               // and sets one background for every state, leaving
                                               // its radius untouched, so the corner pixel at (0,
                                               // 0) is filled.
                                               UIButtonStyle s = UIButtonStyles::mainStyle();
                                               s.backgroundColor = uiAllStates(UIColor::primary());
                                               return s;
                                           }()}),
                         QSize(80, 36));
    EXPECT_TRUE(near(at(square, 0, 0), UIColor::primary()));
}

TEST_F(ComponentsTest, OutlinedStylesByState) {
    // Pressed secondary: light background, dark text, primary border.
    auto* s = shown(UIButton::secodary([] {}, "Secondary"), QSize(200, 38));
    // Holding the press without releasing keeps the pressed state for the resolved-style and pixel
    // checks; row 0 at x = 100 is the top border line.
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(100, 19));
    auto r = s->resolved();
    EXPECT_EQ(r.backgroundColor, UIColor::primaryBgActive());
    EXPECT_EQ(r.foregroundColor, UIColor::primaryFontActive());
    EXPECT_EQ(r.side->color, UIColor::primary());
    EXPECT_TRUE(near(at(s, 30, 19), UIColor::primaryBgActive()));
    EXPECT_TRUE(near(at(s, 100, 0), UIColor::primary(), 8));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(100, 19));

    // Disabled normal keeps its grey border.
    auto* n = shown(UIButton::normal({}, UIButtonStyles::normalStyle(), "Normal"), QSize(86, 36));
    EXPECT_EQ(n->sizeHint(), QSize(86, 36));
    EXPECT_EQ(n->resolved().side->color, UIColor::secondryBoder());
    EXPECT_EQ(n->resolved().foregroundColor, UIColor::hint());
    EXPECT_TRUE(near(at(n, 43, 0), UIColor::secondryBoder(), 8));

    // The state order: pressed beats disabled.
    auto primary = UIButtonStyles::primaryStyle().resolve(UIState::pressed | UIState::disabled);
    EXPECT_EQ(primary.backgroundColor, UIColor::primaryFontActive());
    auto secondary = UIButtonStyles::secondaryStyle().resolve(UIState::pressed | UIState::disabled);
    EXPECT_EQ(secondary.foregroundColor, UIColor::primaryFontDisable());
    EXPECT_EQ(UIButtonStyles::deskSecondarySmallStyle().resolve(UIState::pressed).foregroundColor,
              UIColorConfig::blackAt(0.85));
    EXPECT_EQ(UIButtonStyles::appBarIconStyle().resolve(UIState::hovered).overlayColor,
              UIColor::hover());
    EXPECT_EQ(UIButtonStyles::appBarIconStyle().resolve({}).overlayColor, QColor(Qt::transparent));
}

TEST_F(ComponentsTest, RowStylesSelectedAndHovered) {
    struct Case {
        bool selectedFlag;
        bool hovered;
        QColor expected;
    };
    // Each case pairs the selected flag and the hover state with the fill expected near the right
    // edge of the 300×40 row, at mid height.
    for (const Case c :
         {Case{true, false, UIColor::primaryBgActive()},
          Case{true, true, UIColor::primaryBgActive()}, Case{false, false, UIColor::white()},
          Case{false, true, uitest::over(UIColor::hover(), QColor(Qt::white))}}) {
        auto* row =
            shown(new UIRowItem({.titleText = "Row", .onTap = [] {}, .selected = c.selectedFlag}),
                  QSize(300, 40));
        // Hover goes to the row's button, not the row itself, since the button tracks the hover
        // state.
        hover(row->button(), c.hovered);
        // Hover paints the half-transparent hover colour; grab over white.
        QImage img(row->size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        row->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(near(img.pixelColor(290, 20), c.expected))
            << c.selectedFlag << c.hovered << img.pixelColor(290, 20).name().toStdString();
    }
}

TEST_F(ComponentsTest, SwitchColoursAndToggles) {
    struct Case {
        bool value, enabled;
        QColor track;
        int thumbAlpha;
    };
    for (const Case c : {Case{true, true, UIColor::primary(), 255},
                         Case{false, true, UIColor::tertiaryBoder(), 255},
                         Case{true, false, UIColor::primaryFontDisable(), 220},
                         Case{false, false, UIColor::mainBg(), 220}}) {
        QList<bool> reported;
        // A fresh switch per case; its callback only records the values it is told about.
        auto* s = shown(new UISwitch(
                            c.value, [&](bool v) { reported << v; }, c.enabled),
                        QSize(50, 30));
        // In the 50×30 box the track is 30×18, flush right and vertically centred (6 + 18 + 6 =
        // 30).
        EXPECT_EQ(s->switchRect(), QRectF(20, 6, 30, 18));
        const QImage img = grab(s);
        // The track away from the thumb, and the thumb's centre.
        const QPoint trackAt = c.value ? QPoint(24, 15) : QPoint(46, 15);
        const QPoint thumbAt = c.value ? QPoint(41, 15) : QPoint(29, 15);
        EXPECT_TRUE(near(img.pixelColor(trackAt), c.track))
            << img.pixelColor(trackAt).name().toStdString();
        EXPECT_TRUE(near(img.pixelColor(thumbAt),
                         uitest::over(QColor(255, 255, 255, c.thumbAlpha), c.track), 4));
        // Outside the scaled switch the box stays empty.
        EXPECT_EQ(img.pixelColor(5, 15).alpha(), 0);
        // (35, 15) is the middle of the track; an enabled switch reports the negated value once, a
        // disabled one reports nothing.
        QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(35, 15));
        EXPECT_EQ(reported, c.enabled ? QList<bool>{!c.value} : QList<bool>{});
        EXPECT_EQ(s->value(), c.value); // the caller owns the value
    }
}

TEST_F(ComponentsTest, RingProgressDrawsTrackAndClockwiseArc) {
    const QColor track = UIColor::shadow();
    auto ring = [&](qreal v) {
        // A fresh ring per value; each `shown` call deletes the ring of the previous one.
        auto* r = shown(new UIRingProgress(65, 13, UIColor::primary(), track, v), QSize(130, 130));
        return grab(r);
    };
    // Points on the ring's centre line: just right of 12 o'clock, 3, 6 and 9 o'clock.
    const QPoint top(70, 6), right(123, 65), bottom(65, 123), left(6, 65);
    // 0.3 of a turn spans 108°, past 3 o'clock at 90° but short of 6 o'clock at 180°.
    QImage quarter = ring(0.3);
    EXPECT_TRUE(near(quarter.pixelColor(top), UIColor::primary()));
    EXPECT_TRUE(near(quarter.pixelColor(right), UIColor::primary()));
    EXPECT_TRUE(near(quarter.pixelColor(bottom), track, 4));
    EXPECT_TRUE(near(quarter.pixelColor(left), track, 4));
    // Out-of-range values are expected to clamp: 1.2 draws the full arc and −0.1 draws only the
    // track.
    QImage full = ring(1.2);
    for (QPoint p : {top, right, bottom, left})
        EXPECT_TRUE(near(full.pixelColor(p), UIColor::primary()));
    QImage none = ring(-0.1);
    for (QPoint p : {top, right, bottom, left})
        EXPECT_TRUE(near(none.pixelColor(p), track, 4));
    // Nothing outside the box's circle or in the middle.
    EXPECT_EQ(none.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(none.pixelColor(65, 65).alpha(), 0);
}

TEST_F(ComponentsTest, ActivityIndicatorBrightestTickMovesClockwise) {
    auto* ind = shown(new UIActivityIndicator(false), QSize(52, 52));
    auto tickAlpha = [&](int tick) {
        // Middle of tick `tick`, 45 degrees apart clockwise from 12 o'clock.
        const qreal a = qDegreesToRadians(45.0 * tick);
        // Halfway between the outer radius 26 and 26 / 2.2 ≈ 11.8 gives d ≈ 18.9; tick 2, for
        // example, samples (45, 26).
        const qreal d = (26 + 26 / 2.2) / 2;
        const QImage img = grab(ind);
        return img.pixelColor(qRound(26 + d * std::sin(a)), qRound(26 - d * std::cos(a))).alpha();
    };
    // At value 0 the brightest tick is 7, and at 0.125, one eighth of a turn, it moves on to tick
    // 0, so the highlight steps clockwise one tick per eighth.
    ind->setAnimationValue(0);
    EXPECT_EQ(ind->activeTick(), 7);
    EXPECT_NEAR(tickAlpha(7), 255, 3);
    for (int t : {0, 1, 2, 3})
        EXPECT_NEAR(tickAlpha(t), 47, 3);
    ind->setAnimationValue(0.125);
    EXPECT_EQ(ind->activeTick(), 0);
    EXPECT_NEAR(tickAlpha(0), 255, 3);
    EXPECT_EQ(ind->indicatorColor(), QColor(Qt::white));
    // It animates while shown.
    auto* live = shown(new UILoading, QSize(200, 200));
    const qreal before = live->indicator()->animationValue();
    // Polls for up to 2000 ms; any change of the animation value shows that a shown indicator runs
    // by itself.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return live->indicator()->animationValue() != before; }, 2000));
}

TEST_F(ComponentsTest, AppBarBorderAndBackButton) {
    auto w = makeRoot();
    UIAppBar* bar = nullptr;
    UIAppBar* white = nullptr;
    QWidget* p = nullptr;
    // Every call builds a new page and repoints `bar`, `white` and `p` at it, so after the second
    // push they refer to the pushed page.
    auto makePage = [&] {
        p = new QWidget;
        auto* l = new QVBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
        bar = new UIAppBar({.titleText = "Title"});
        white = new UIAppBar({.titleText = "White", .backgroundColor = QColor(Qt::white)});
        l->addWidget(bar);
        l->addWidget(white);
        l->addStretch();
        return p;
    };
    // The first page cannot pop: no back button.
    UIRouter::pushTo(makePage, {.clearStack = true});
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->height(), 53);
    EXPECT_EQ(bar->backButton(), nullptr);
    EXPECT_TRUE(near(at(bar, 5, 5), UIColor::mainBg()));
    // The bottom row of the default bar is its border line; the white bar's bottom row stays white
    // because it has no border.
    EXPECT_TRUE(near(at(bar, 5, bar->height() - 1), UIColor::tertiaryBoder()));
    EXPECT_FALSE(white->hasBottomBorder());
    EXPECT_TRUE(near(at(white, 5, white->height() - 1), QColor(Qt::white)));
    // A pushed page can pop: the back button shows and closes it.
    UIRouter::pushTo(makePage);
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar->backButton());
    EXPECT_EQ(bar->backButton()->size(), QSize(36, 36));
    EXPECT_EQ(w.root->routes().size(), 2);
    // Clicking back pops the pushed page, so the route count drops from 2 to 1.
    bar->backButton()->click();
    EXPECT_EQ(w.root->routes().size(), 1);
    // The title is centred on the bar.
    UIAppBar* first = w.root->topRoute()->page()->findChild<UIAppBar*>();
    EXPECT_NEAR(first->titleWidget()->geometry().center().x(), first->width() / 2, 1);
}

TEST_F(ComponentsTest, GroupLinesFollowVisibleChildren) {
    auto* a = new UIRowItem({.titleText = "a"});
    auto* b = new UIRowItem({.titleText = "b"});
    auto* c = new UIRowItem({.titleText = "c"});
    b->setVisible(false);
    // A line is expected between each pair of visible children: a and c give 1, all three give 2,
    // a and b give 1, and a single row gives none.
    auto* g = shown(new UIGroup({a, b, c}), QSize(300, 200));
    EXPECT_EQ(g->visibleLines().size(), 1);
    b->setVisible(true);
    EXPECT_EQ(g->visibleLines().size(), 2);
    c->setVisible(false);
    EXPECT_EQ(g->visibleLines().size(), 1);
    auto* single = shown(new UIGroup({new UIRowItem({.titleText = "only"})}), QSize(300, 60));
    EXPECT_TRUE(single->visibleLines().isEmpty());
    // The card's corner is round: transparent outside, white inside.
    auto* card = shown(new UICard(new QWidget), QSize(100, 60));
    EXPECT_EQ(at(card, 0, 0).alpha(), 0);
    EXPECT_TRUE(near(at(card, 50, 30), QColor(Qt::white)));
}

TEST_F(ComponentsTest, SpacesAndTextLineLimits) {
    EXPECT_EQ(UISpace::V()->sizeHint(), QSize(0, 12));
    EXPECT_EQ(UISpace::V(20)->sizeHint(), QSize(0, 20));
    EXPECT_EQ(UISpace::H()->sizeHint(), QSize(8, 0));
    EXPECT_EQ(UISpace::groupV()->sizeHint(), QSize(0, 8));
    const QString longText = "A rather long text that needs several lines in a narrow button";
    auto* multi = UIButton::text([] {}, longText, {.width = 120});
    auto* single = UIButton::primary([] {}, longText, {.width = 120});
    auto* multiText = qobject_cast<UIText*>(multi->child());
    auto* singleText = qobject_cast<UIText*>(single->child());
    // Giving the text the button's font makes the line measurement match what the button lays out.
    multiText->setFont(multi->font());
    // The text-style button wraps the long label onto several lines while the primary button keeps
    // it on one, hence the taller size hint.
    EXPECT_GT(multiText->visibleLines(106).size(), 1);
    EXPECT_EQ(singleText->visibleLines(106).size(), 1);
    EXPECT_GT(multi->sizeHint().height(), single->sizeHint().height());
    // Row titles end with an ellipsis on one line.
    auto* row = shown(new UIRowItem({.titleText = longText}), QSize(120, 40));
    auto* title = qobject_cast<UIText*>(row->titleWidget());
    ASSERT_TRUE(title);
    // Measured at the title's own laid-out width, the long title is cut to one line ending in
    // U+2026, the ellipsis.
    const QStringList lines = title->visibleLines(title->width());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QChar(0x2026)));
    EXPECT_EQ(UITextStyles::dialogTitle().lineHeight(), 20);
}

TEST_F(ComponentsTest, IconsMapToGlyphsOfTheBundledFont) {
    ASSERT_FALSE(UIIconFont::family().isEmpty());
    const QRawFont raw = QRawFont::fromFont(UIIconFont::font(24));
    // Walks every enum value from angleDown to toastError as consecutive integers, and each code
    // point must exist in the bundled icon font.
    for (int g = int(UIGlyph::angleDown); g <= int(UIGlyph::toastError); ++g) {
        const char32_t cp = UIIconData{UIGlyph(g)}.codePoint();
        EXPECT_TRUE(raw.supportsCharacter(uint(cp))) << "glyph " << g;
    }
    // Icons created below with `&owner` are deleted with it at the end of the test.
    QWidget owner; // the icons below are its children
    QNFontIcon* down = UIIcons::angleDown({}, &owner);
    EXPECT_EQ(down->iconSize(), 18);
    EXPECT_EQ(down->effectiveColor(), UIColor::tertiaryIcon());
    EXPECT_EQ(UIIcons::eye(true, &owner)->icon(), UiKitIconFont::eyeSlash);
    EXPECT_EQ(UIIcons::eye(false, &owner)->icon(), UiKitIconFont::eye);
    EXPECT_EQ(UIIcons::check(&owner)->iconSize(), 22);
    EXPECT_EQ(FASolidIcons::circleUser(Qt::red, &owner)->iconSize(), 50);
    // Without a colour an icon takes the ambient icon theme, at its opacity.
    auto* themed = new QWidget(&owner);
    UIIconTheme::apply(themed, QColor(0, 0, 255), 0.5);
    // Passing no colour lets the icon take the blue and the 0.5 opacity applied to its parent by
    // the icon theme.
    auto* icon = new QNFontIcon(UiKitIconFont::check, 24, std::nullopt, themed);
    EXPECT_EQ(icon->effectiveColor().blue(), 255);
    EXPECT_NEAR(icon->effectiveColor().alphaF(), 0.5, 0.01);
    // The check glyph really draws pixels in its colour.
    auto* check = shown(UIIcons::check(), QSize(22, 22));
    const QImage img = grab(check);
    int inked = 0;
    // Counts pixels that are mostly opaque and close to the primary colour once alpha is dropped;
    // more than 20 means the glyph really drew.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).alpha() > 100 &&
                near(QColor(img.pixelColor(x, y).rgb()), UIColor::primary(), 10))
                ++inked;
    EXPECT_GT(inked, 20);
    // Deleting `themed` also deletes the icon created as its child.
    delete themed;
}

TEST_F(ComponentsTest, TooltipShowsBelowWhileHovered) {
    auto w = makeRoot();
    auto* tip = new UITooltipButton(UIIcons::check(), "Online", 40);
    // The button is placed on the current route's page, so the tooltip is positioned within the
    // host window.
    tip->setParent(w.root->topRoute()->page());
    tip->move(100, 100);
    tip->show();
    EXPECT_EQ(tip->size(), QSize(40, 40));
    hover(tip, true);
    ASSERT_TRUE(tip->tipWidget());
    // The tip's rectangle in host coordinates; its top must lie more than 20 px below the top of
    // the 40 px button, that is, beneath it.
    const QRect g(tip->tipWidget()->mapTo(w.host, QPoint(0, 0)), tip->tipWidget()->size());
    EXPECT_GT(g.top(), tip->mapTo(w.host, QPoint(0, 0)).y() + 20);
    auto* text = tip->tipWidget()->findChild<UIText*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("Online"));
    EXPECT_EQ(text->effectiveColor(), QColor(Qt::white));
    // Leaving removes the tip at once, so the button no longer holds a tip widget.
    hover(tip, false);
    EXPECT_EQ(tip->tipWidget(), nullptr);
}
