/*
 * Checks the app_style widgets in windows from formstest::makeWindow. For DeskDialogContainer it
 * covers the fixed 380 by 400 frame, centring, shrinking for short bodies, the close button and
 * title padding, Escape being ignored, scroll bar use and painted colours. For CustomPopupMenu it
 * covers placement under its anchor, outside-click dismissal, replacement and stacking under a
 * later dialog. It also checks the terms dialog layout, WarpButtonStyle's resolved values, and the
 * painting of LogiWidget and BaseScaffold. Dialogs open through UIRouter::deskDialogTo, and
 * processEvents or waitUntil lets layout and transitions settle before geometry is read.
 */
#include "tests/support/TestSupport.h"
#include "tests/uikit_forms/FormsTestUtil.h"
#include "uikit/app_style/AppDialog.h"
#include "uikit/app_style/BaseScaffold.h"
#include "uikit/app_style/CustomPopupMenu.h"
#include "uikit/app_style/DeskDialogContainer.h"
#include "uikit/app_style/LogiWidget.h"
#include "uikit/app_style/WarpButtonStyle.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace formstest;

namespace {
// A body whose minimum height decides how tall it wants to be, with no content.
QWidget* tallBody(int height) {
    auto* w = new QWidget;
    w->setMinimumHeight(height);
    return w;
}
} // namespace

TEST(DeskDialogContainer, FrameIs380By400AndCentred) {
    Window w = makeWindow(nullptr, QSize(800, 600));
    DeskDialogContainer* frame = nullptr;
    UIRouter::deskDialogTo([&] {
        // A width of 500 and a height of 900 are passed, yet the frame comes out 380 by 400.
        frame = new DeskDialogContainer(QStringLiteral("Change E-mail"), tallBody(1200), 500, 900,
                                        [] { UIRouter::pop(UIRouter::rcontext()); });
        return frame;
    });
    QCoreApplication::processEvents();
    ASSERT_NE(frame, nullptr);
    // Whatever width and height are passed, the frame is 380 x 400 and a tall body scrolls.
    EXPECT_EQ(frame->size(), QSize(380, 400));
    const QPoint at = frame->mapTo(w.root, QPoint(0, 0));
    // Centred in the root: ((800 - 380) / 2, (600 - 400) / 2) = (210, 100).
    EXPECT_EQ(at, QPoint((800 - 380) / 2, (600 - 400) / 2));
}

TEST(DeskDialogContainer, ShortBodyMakesAShorterFrame) {
    // A 100-high body asks for a frame shorter than 400 and at least as tall as the body.
    DeskDialogContainer frame(QStringLiteral("Title"), tallBody(100));
    EXPECT_EQ(frame.sizeHint().width(), 380);
    EXPECT_LT(frame.sizeHint().height(), 400);
    EXPECT_GE(frame.sizeHint().height(), 100);
}

TEST(DeskDialogContainer, CloseButtonOnlyWithACloseAction) {
    DeskDialogContainer with(QStringLiteral("T"), new QWidget, 380, 400, [] {});
    ASSERT_NE(with.closeButton(), nullptr);
    // With a close button, the title's top and right padding shrink from 16 to 10.
    EXPECT_EQ(with.titlePadding(), QMargins(24, 10, 10, 0));
    DeskDialogContainer without(QStringLiteral("T"), new QWidget);
    EXPECT_EQ(without.closeButton(), nullptr);
    EXPECT_EQ(without.titlePadding(), QMargins(24, 16, 16, 0));
    EXPECT_EQ(with.titleWidget()->textStyle()->fontSize, 16);
    EXPECT_EQ(with.titleWidget()->textStyle()->weight, 500);
}

TEST(DeskDialogContainer, EscapeDoesNothingCloseActionCloses) {
    Window w = makeWindow(nullptr, QSize(800, 600));
    int closes = 0;
    DeskDialogContainer* frame = nullptr;
    UIRouteResult result = UIRouter::deskDialogTo([&] {
        frame = new DeskDialogContainer(QStringLiteral("T"), new QWidget, 380, 400, [&] {
            ++closes;
            UIRouter::pop(frame);
        });
        return frame;
    });
    QCoreApplication::processEvents();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(w.root->routes().size(), 2);
    frame->setFocus();
    // Escape is sent both to the frame and to the route host, and neither closes the dialog.
    pressKey(frame, Qt::Key_Escape);
    pressKey(w.root->topRoute()->host(), Qt::Key_Escape);
    EXPECT_EQ(w.root->routes().size(), 2);
    EXPECT_FALSE(result.isCompleted());
    // Only the close action pops the route; the pop may animate, so the route count is polled.
    click(frame->closeButton());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return w.root->routes().size() == 1; }));
    EXPECT_TRUE(result.isCompleted());
}

namespace {
struct MenuPage {
    QWidget* page = nullptr;
    UIButton* anchor = nullptr;
    UIButton* below = nullptr;
    // Shared so that the button's lambda keeps counting into the same int after the MenuPage is
    // returned by value.
    std::shared_ptr<int> belowPresses = std::make_shared<int>(0);
};

MenuPage menuPage() {
    MenuPage m;
    m.page = new QWidget;
    auto* l = new QVBoxLayout(m.page);
    l->setContentsMargins(0, 0, 0, 0);
    l->addSpacing(40);
    m.anchor = UIButton::text([] {}, QStringLiteral("Settings"), {.width = 60, .height = 30});
    // 40 pixels from the top, the 60 by 30 anchor sits against the right edge.
    l->addWidget(m.anchor, 0, Qt::AlignRight); // the card opens to the anchor's left
    // 300 pixels of space put the Below button well under the menu card.
    l->addSpacing(300);
    m.below = UIButton::text([c = m.belowPresses] { ++*c; }, QStringLiteral("Below"),
                             {.width = 100, .height = 30});
    l->addWidget(m.below);
    l->addStretch(1);
    return m;
}
} // namespace

TEST(CustomPopupMenu, SitsUnderTheAnchorAndKeepsTheCaptionReachable) {
    MenuPage m = menuPage();
    Window w = makeWindow(m.page, QSize(800, 600));
    int dismissed = 0;
    auto* item = UIButton::text([] {}, QStringLiteral("About"), {.height = 44});
    CustomPopupMenu::show(m.anchor, {item}, m.page, [&] { ++dismissed; });
    CustomPopupMenuEntry* menu = CustomPopupMenu::current();
    ASSERT_NE(menu, nullptr);
    QCoreApplication::processEvents();

    const QRect anchor(m.anchor->mapTo(w.root, QPoint(0, 0)), m.anchor->size());
    const QRect card = menu->cardGeometry();
    EXPECT_EQ(card.width(), 194);
    // The card's right edge lies 6 pixels past the anchor's right, so left = anchor.left + 60 + 6
    // - 194 = anchor.left - 128.
    EXPECT_EQ(card.left(), anchor.left() + anchor.width() + 6 - 194);
    // The top is 24 pixels below the anchor's last row.
    EXPECT_EQ(card.top(), anchor.bottom() + 1 + 24);
    // One 44-high entry plus 6 pixels of padding above and below gives 56.
    EXPECT_EQ(card.height(), 44 + 2 * 6);

    // The caption strip (top 30) stays with the page and does not close the menu.
    clickAt(w.root, QPoint(400, 10));
    EXPECT_EQ(CustomPopupMenu::current(), menu);
    EXPECT_EQ(dismissed, 0);

    // Below it, a click outside the card closes the menu once; the page does not get it.
    click(m.below);
    EXPECT_EQ(*m.belowPresses, 0);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(CustomPopupMenu::current(), nullptr);
    QCoreApplication::processEvents();
    // With the menu gone, a second click reaches Below.
    click(m.below);
    EXPECT_EQ(*m.belowPresses, 1);
    EXPECT_EQ(dismissed, 1);
}

TEST(CustomPopupMenu, SecondShowReplacesTheFirstWithoutItsCallback) {
    MenuPage m = menuPage();
    Window w = makeWindow(m.page, QSize(800, 600));
    int firstDismissed = 0, clicked = 0;
    CustomPopupMenu::show(m.anchor, {UIButton::text([] {}, "One")}, m.page,
                          [&] { ++firstDismissed; });
    // The second show replaces the first menu; the first's dismiss callback never runs, neither
    // now nor on the later dismiss.
    CustomPopupMenu::show(m.anchor, {UIButton::text([&] { ++clicked; }, "Two", {.height = 44})},
                          m.page);
    QCoreApplication::processEvents();
    int shown = 0;
    // Only one menu entry widget is visible after the two shows.
    for (auto* e : w.root->findChildren<CustomPopupMenuEntry*>())
        shown += e->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(firstDismissed, 0);
    // A click on the card's entry reaches it and leaves the menu up.
    auto* entry = CustomPopupMenu::current()->card()->findChild<UIButton*>();
    ASSERT_NE(entry, nullptr);
    click(entry);
    EXPECT_EQ(clicked, 1);
    // Clicking an entry runs it and leaves the menu open.
    EXPECT_NE(CustomPopupMenu::current(), nullptr);
    CustomPopupMenu::dismiss();
    EXPECT_EQ(CustomPopupMenu::current(), nullptr);
    EXPECT_EQ(firstDismissed, 0);
}

// A dialog that opens while the menu is still up covers it with its dim layer,
// as it covers the page: the menu's card is dimmed and takes no click.
TEST(CustomPopupMenu, ADialogOpenedLaterLiesAboveIt) {
    MenuPage m = menuPage();
    Window w = makeWindow(m.page, QSize(800, 600));
    int clicked = 0;
    CustomPopupMenu::show(m.anchor, {UIButton::text([&] { ++clicked; }, "About", {.height = 44})},
                          m.page);
    CustomPopupMenuEntry* menu = CustomPopupMenu::current();
    ASSERT_NE(menu, nullptr);
    QCoreApplication::processEvents();
    auto* entry = menu->card()->findChild<UIButton*>();
    const QPoint at = entry->mapTo(w.window.get(), entry->rect().center());
    // A pixel 14 below the entry's centre, sampled before the dialog opens as the undimmed
    // reference.
    const QColor open = w.window->grab().toImage().pixelColor(at + QPoint(0, 14));

    UIRouter::deskDialogTo(
        [] { return new DeskDialogContainer(QStringLiteral("Title"), tallBody(100)); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.root->routes().size() == 2; }));
    QCoreApplication::processEvents();
    const QColor covered = w.window->grab().toImage().pixelColor(at + QPoint(0, 14));
    // The dialog's dim layer lowers that pixel's lightness by more than 20.
    EXPECT_LT(covered.lightness(), open.lightness() - 20) << covered.name().toStdString();
    // A click on the entry's centre reaches nothing under the dialog.
    clickAt(w.window.get(), at);
    EXPECT_EQ(clicked, 0);
    CustomPopupMenu::dismiss();
}

TEST(AppDialog, TermsShowsFirstAndLastActionsAtTheRight) {
    Window w = makeWindow(nullptr, QSize(800, 600));
    auto* disagree = UIButton::deskSecodarySmall({}, QStringLiteral("Disagree"));
    auto* agree = UIButton::deskPrimarySmall({}, QStringLiteral("Agree"));
    // Each action pops its own dialog with a value: false for Disagree, true for Agree.
    disagree->setOnPressed([disagree] { UIRouter::pop(disagree, false); });
    agree->setOnPressed([agree] { UIRouter::pop(agree, true); });
    auto* tip =
        new AppRichTip(QStringLiteral("Read the $$$$Terms of Service$$$$."), AppRichTip::markers());
    UIRouteResult result = AppDialog::showTerms(w.page ? w.page : w.root, {disagree, agree}, tip,
                                                QStringLiteral("Terms"));
    QCoreApplication::processEvents();
    auto* dialog = w.root->findChild<AppTermsDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->width(), 300);
    EXPECT_LE(dialog->height(), 500);
    // Both actions are shown in the given order.
    ASSERT_EQ(dialog->shownActions(), (QList<QWidget*>{disagree, agree}));
    // 12 pixels between the two buttons and 16 from Agree to the dialog's right edge.
    EXPECT_EQ(agree->x() - (disagree->x() + disagree->width()), 12);
    EXPECT_EQ(dialog->width() - (agree->x() + agree->width()), 16);
    // The body shows the dialog's white, not a page fill of its own.
    QWidget* body = tip->parentWidget()->parentWidget();
    const QPoint blank = body->mapTo(dialog, QPoint(5, body->height() - 5));
    // The image is in device pixels, so the logical point is scaled by the device pixel ratio.
    EXPECT_EQ(dialog->grab().toImage().pixelColor(blank * dialog->devicePixelRatioF()),
              QColor(Qt::white));

    // Escape leaves the result open; only Agree completes it, with true.
    pressKey(dialog, Qt::Key_Escape);
    EXPECT_FALSE(result.isCompleted());
    click(agree);
    ASSERT_TRUE(testsupport::waitUntil([&] { return result.isCompleted(); }));
    EXPECT_EQ(result.value(), QVariant(true));
}

TEST(WarpButtonStyle, PrimaryIs46HighAsWideAsItsSpaceWithWhite20Text) {
    auto* holder = new QWidget;
    // A 300-wide holder with no margins, so the button's width shows it fills its space.
    holder->setFixedWidth(300);
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    auto* button = UIButton::primary([] {}, QStringLiteral("Sign In"),
                                     {.style = WarpButtonStyle::primaryStyle()});
    l->addWidget(button);
    auto window = showInWindow(holder);
    EXPECT_EQ(button->height(), 46);
    EXPECT_EQ(button->width(), 300);
    const auto r = button->resolved();
    EXPECT_EQ(r.foregroundColor, QColor(Qt::white));
    EXPECT_EQ(r.textStyle.fontSize, 20);
    EXPECT_EQ(r.textStyle.weight, 400);
    EXPECT_EQ(r.radius, 42);
    EXPECT_EQ(r.backgroundColor, QColor(0x36, 0xA6, 0xB3));
    // Clearing the press handler disables the button, and the resolved background keeps its colour
    // at alpha 100.
    button->setOnPressed({});
    EXPECT_EQ(button->resolved().backgroundColor, QColor(0x36, 0xA6, 0xB3, 100));
}

TEST(WarpButtonStyle, SecondaryAndTextStyles) {
    const auto s = WarpButtonStyle::secondaryStyle();
    EXPECT_EQ(s.resolve({}).side->color, QColor(0xEA, 0xEA, 0xEA));
    // The border colour differs between the default and disabled states.
    EXPECT_EQ(s.resolve(UIState::disabled).side->color, QColor(0xD8, 0xE6, 0xE5));
    EXPECT_EQ(s.resolve({}).minimumSize.height(), 46);
    EXPECT_EQ(s.resolve({}).padding, QMarginsF(7, 7, 7, 7));
    EXPECT_EQ(s.resolve({}).textStyle.fontSize, 14);
    const auto t = WarpButtonStyle::textStyle(QColor(0xE0, 0x4C, 0x7E));
    // After merging with the main style, the text style keeps the given foreground colour in the
    // default, pressed and disabled states.
    for (UIStates st : {UIStates{}, UIStates(UIState::pressed), UIStates(UIState::disabled)})
        EXPECT_EQ(t.merge(UIButtonStyles::mainStyle()).resolve(st).foregroundColor,
                  QColor(0xE0, 0x4C, 0x7E));
    EXPECT_EQ(t.merge(UIButtonStyles::mainStyle()).resolve({}).textStyle.weight, 500);
}

TEST(AppArtwork, LogoAndBackgroundRender) {
    LogiWidget logo;
    EXPECT_EQ(logo.size(), QSize(60, 60));
    const QImage mark = logo.grab().toImage();
    // The logo is 60 by 60, and the pixel at its top centre has the given colour.
    EXPECT_EQ(mark.pixelColor(30, 5).rgb(), QColor(0x36, 0xA6, 0xB3).rgb());
    BaseScaffold scaffold(new QWidget);
    scaffold.resize(300, 500);
    const QImage bg = scaffold.grab().toImage();
    // The scaffold paints a non-transparent background, and opposite corners differ.
    EXPECT_GT(bg.pixelColor(150, 250).alpha(), 0);
    EXPECT_FALSE(bg.pixelColor(2, 2) == bg.pixelColor(297, 497)); // a wash, not a flat fill
}

namespace {
// A body as the account dialogs build it: margins round a wrapped text.
QWidget* textBody(const QString& text, UIText** label) {
    auto* body = new QWidget;
    auto* l = new QVBoxLayout(body);
    // Margins of 24 left and right leave the text 380 - 48 = 332 pixels.
    l->setContentsMargins(24, 16, 24, 24);
    *label = new UIText(text);
    l->addWidget(*label);
    return body;
}

// A text of at least `minLines` lines in the body's 332 that needs one more
// line once a scroll bar narrows it.
QString textWrappingLaterThanWithABar(int minLines) {
    // The text width with the full frame, matching textBody's horizontal margins.
    const int full = DeskDialogContainer::frameWidth - 48;
    // The width left once a vertical scroll bar of the style's extent takes its share.
    const int narrow = full - QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QString text = QStringLiteral("Verify");
    UIText probe(text);
    // The height of one line at full width, used to count lines.
    const int line = probe.heightForWidth(full);
    for (int i = 0; i < 2000; ++i) {
        probe.setText(text);
        if (probe.heightForWidth(full) >= minLines * line &&
            probe.heightForWidth(narrow) > probe.heightForWidth(full))
            return text;
        // Words are appended in turn: " account" when i is a multiple of 3, " email" otherwise.
        text += i % 3 ? QStringLiteral(" email") : QStringLiteral(" account");
    }
    // An empty result means no text in 2000 tries met both conditions; callers assert it is not
    // empty.
    return {};
}

// Held through a unique_ptr so the dialog factory can fill its fields while the window it points
// into stays owned by `w`.
struct ShownFrame {
    Window w;
    DeskDialogContainer* frame = nullptr;
    UIText* label = nullptr;
    QScrollArea* scroll = nullptr;
};

std::unique_ptr<ShownFrame> showTextFrame(const QString& text) {
    auto s = std::make_unique<ShownFrame>();
    s->w = makeWindow(nullptr, QSize(800, 600));
    UIRouter::deskDialogTo([&] {
        s->frame = new DeskDialogContainer(QStringLiteral("Change Email Address"),
                                           textBody(text, &s->label), 380, 400, [] {});
        return s->frame;
    });
    QCoreApplication::processEvents();
    if (s->frame)
        s->scroll = s->frame->findChild<QScrollArea*>();
    return s;
}
} // namespace

TEST(DeskDialogContainer, BodyThatFitsShowsWholeWithoutAScrollBar) {
    // Short and multi-line texts that each wrap into one more line at the
    // width a scroll bar leaves.
    for (int lines : {1, 3}) {
        SCOPED_TRACE(lines);
        // Each text would take one more line if a scroll bar narrowed the body, so a needless bar
        // would show up as extra wrapping.
        const QString text = textWrappingLaterThanWithABar(lines);
        ASSERT_FALSE(text.isEmpty());
        auto s = showTextFrame(text);
        ASSERT_NE(s->scroll, nullptr);
        EXPECT_TRUE(testsupport::waitUntil([&] { return s->frame->isVisible(); }));
        // The frame shrinks below its 400 cap, the bar stays hidden and the body lies wholly
        // inside the viewport.
        EXPECT_LT(s->frame->height(), 400);
        EXPECT_FALSE(s->scroll->verticalScrollBar()->isVisible());
        QWidget* body = s->frame->child();
        const QRect inViewport(body->mapTo(s->scroll->viewport(), QPoint(0, 0)), body->size());
        EXPECT_TRUE(s->scroll->viewport()->rect().contains(inViewport)) << inViewport.height();
        // The body keeps the full 380 width, with none given up to a bar.
        EXPECT_EQ(body->width(), 380);
        // The label is at least as tall as its text needs at its width, so no line is cut off.
        EXPECT_GE(s->label->height(), s->label->heightForWidth(s->label->width()));
    }
}

TEST(DeskDialogContainer, BodyTallerThanTheFrameScrolls) {
    QString text;
    // 400 repeats of "email " make the body far taller than the frame.
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("email ");
    auto s = showTextFrame(text);
    ASSERT_NE(s->scroll, nullptr);
    // The frame stops at 400, and the rest scrolls.
    EXPECT_EQ(s->frame->height(), 400);
    EXPECT_TRUE(s->scroll->verticalScrollBar()->isVisible());
    EXPECT_GT(s->frame->child()->height(), s->scroll->viewport()->height());
    EXPECT_GE(s->label->height(), s->label->heightForWidth(s->label->width()));
}

TEST(DeskDialogContainer, RoundAllRoundAndItsButtonsKeepTheirColours) {
    Window w = makeWindow(nullptr, QSize(800, 600));
    DeskDialogContainer* frame = nullptr;
    UIButton* next = nullptr;
    UIButton* send = nullptr;
    UIRouter::deskDialogTo([&] {
        // A body as the account dialogs give it: white, with two disabled buttons.
        auto* body = new QWidget;
        QPalette pal = body->palette();
        pal.setColor(QPalette::Window, Qt::white);
        body->setPalette(pal);
        auto* l = new QHBoxLayout(body);
        l->setContentsMargins(24, 16, 24, 24);
        // Both buttons get no handler, so they are drawn disabled.
        send = UIButton::deskSecodarySmall({}, QStringLiteral("57s"), {.width = 110, .height = 40});
        next = UIButton::deskPrimarySmall({}, QStringLiteral("Next"));
        l->addWidget(send);
        l->addWidget(next);
        frame = new DeskDialogContainer(QStringLiteral("Change Email Address"), body);
        return frame;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return frame && frame->isVisible(); }));
    QCoreApplication::processEvents();

    // The text as painted: white on the pale brand fill, grey on white.
    auto extremes = [](UIButton* b, int* lightest, int* darkest) {
        const QImage img = b->grab().toImage();
        *lightest = 0;
        *darkest = 255;
        // Scans inside an 8-pixel top and bottom border and a 12-pixel side border, taking each
        // pixel's lowest channel.
        for (int y = 8; y < img.height() - 8; ++y)
            for (int x = 12; x < img.width() - 12; ++x) {
                const QColor c = img.pixelColor(x, y);
                const int low = qMin(c.red(), qMin(c.green(), c.blue()));
                *lightest = qMax(*lightest, low);
                *darkest = qMin(*darkest, low);
            }
    };
    int lightest = 0, darkest = 0;
    extremes(next, &lightest, &darkest);
    // The disabled primary button has near-white text and nothing darker than 0xC0.
    EXPECT_GE(lightest, 0xF8) << "no white text on the disabled primary button";
    EXPECT_GE(darkest, 0xC0) << "dark text on the disabled primary button";
    extremes(send, &lightest, &darkest);
    // The count's darkest ink falls between 0x90 and 0xF0, so it is drawn, but light.
    EXPECT_GE(darkest, 0x90) << "the disabled count is drawn darker than black at 25 %";
    EXPECT_LT(darkest, 0xF0) << "the disabled count is not drawn";

    // The bottom corners show what lies under the frame, as the top ones do.
    const QImage shot = w.window->grab().toImage();
    const QPoint tl = frame->mapTo(w.window.get(), QPoint(0, 0));
    const QColor white(Qt::white);
    // All four corners show what lies beneath the frame, so the bottom corners are rounded like
    // the top ones.
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(frame->width() - 1, 0), QPoint(0, frame->height() - 1),
          QPoint(frame->width() - 1, frame->height() - 1)})
        EXPECT_NE(shot.pixelColor(tl + corner), white) << corner.x() << "," << corner.y();
    // Two pixels above the bottom edge, at the middle, the frame is still white.
    EXPECT_EQ(shot.pixelColor(tl + QPoint(frame->width() / 2, frame->height() - 2)), white);
}
