/*
 * Tests rich tips: text split by a marker string into plain and active spans, how the split text
 * renders, and how active spans react to mouse, keyboard and accessibility. dollars() gives the
 * application markers with a no-op action, and the parameterised cases pin splitMarked on edge
 * inputs. Interaction tests show the tip in a window, locate spans with spanRect and click through
 * the window. That way the tip's own hit testing decides whether a click is taken or passed to
 * what lies beneath.
 */
#include "tests/support/TestSupport.h"
#include "tests/uikit_forms/FormsTestUtil.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/richtip/UIRichTip.h"
#include "uikit/theme/UIColor.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace formstest;

namespace {
// A span as text: "[word]" for an active span, the text itself for a plain one.
QStringList describe(const QList<TipInfo>& spans) {
    QStringList out;
    for (const TipInfo& s : spans)
        out << (s.isActive() ? QStringLiteral("[") + s.text + QStringLiteral("]") : s.text);
    return out;
}

// Counts the presses that reach a widget (those a child left to it).
struct PressCounter : QObject {
    // Counts every press the watched widget receives.
    int presses = 0;
    explicit PressCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress)
            ++presses;
        // Returning false lets each press continue on to the widget.
        return false;
    }
};

// Takes every link the program would open in the browser or a file manager.
struct LinkRecorder : QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    // QDesktopServices::openUrl on these schemes now calls the slot named "open" on this object,
    // which is why the class needs Q_OBJECT and the moc include at the end of the file.
    LinkRecorder() {
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // Unset on destruction, so URL handling goes back to normal after the test.
    ~LinkRecorder() override {
        for (const char* scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
public slots:
    void open(const QUrl& url) { opened << url; }
};

UIRichTipMarkers dollars() {
    // Application markers whose action ignores the word, for tests that only split or render.
    return AppRichTip::markers([](const QString&) {});
}

struct SplitCase {
    // Used as the generated test name for each case.
    const char* name;
    QString text;
    QStringList spans;
};
} // namespace

class MarkerSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(MarkerSplit, Spans) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(describe(UIRichTip::splitMarked(c.text, dollars())), c.spans);
}

// Markers pair in order, so an unpaired marker stays as text ("thirdMarkerStays"), eight dollars
// in a row make one empty active span, and markup in either kind of span is kept as literal text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerSplit,
    ::testing::Values(
        SplitCase{"none", "No links here", {"No links here"}},
        SplitCase{"one", "Read the $$$$Terms$$$$ first", {"Read the ", "[Terms]", " first"}},
        SplitCase{"two",
                  "I Agree to $$$$Privacy Policy$$$$ & $$$$Terms of Service$$$$",
                  {"I Agree to ", "[Privacy Policy]", " & ", "[Terms of Service]"}},
        SplitCase{"loneMarker", "Costs $$$$ 5", {"Costs $$$$ 5"}},
        SplitCase{"thirdMarkerStays", "a $$$$b$$$$ c $$$$ d", {"a ", "[b]", " c $$$$ d"}},
        SplitCase{"emptySpan", "$$$$$$$$", {"[]"}},
        SplitCase{"sameWordTwice", "$$$$x$$$$ or $$$$x$$$$", {"[x]", " or ", "[x]"}},
        SplitCase{"markupLike",
                  "<b>bold</b> &amp; $$$$<a href=\"https://x\">link</a>$$$$",
                  {"<b>bold</b> &amp; ", "[<a href=\"https://x\">link</a>]"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UIRichTip, OutsideTextIsShownAsCharactersNeverAsMarkup) {
    const QString text = QStringLiteral(
        "<b>bold</b> &amp; <img src=\"x\"> $$$$<a href=\"https://x\">link</a>$$$$ \n<br/>");
    AppRichTip tip(text, dollars());
    // The markers are removed, but the tags and entities stay literal, so no HTML anchors are
    // produced.
    EXPECT_EQ(tip.renderedText(),
              QStringLiteral("<b>bold</b> &amp; <img src=\"x\"> <a href=\"https://x\">link</a> "
                             "\n<br/>"));
    EXPECT_FALSE(tip.hasAnchors());
}

TEST(UIRichTip, ClickOnAMarkedWordReportsThatWord) {
    QStringList tapped;
    auto* tip = new AppRichTip(
        QStringLiteral("I Agree to $$$$Privacy Policy$$$$ & $$$$Terms of Service$$$$"),
        AppRichTip::markers([&](const QString& w) { tapped << w; }));
    auto window = showInWindow(tip, QSize(500, 200));
    // Spans are "I Agree to ", "Privacy Policy", " & " and "Terms of Service"; 1 and 3 are the
    // active ones.
    ASSERT_EQ(tip->tips().size(), 4);

    const QRectF terms = tip->spanRect(3);
    ASSERT_FALSE(terms.isEmpty());
    EXPECT_EQ(tip->spanAt(terms.center()), 3);
    clickAt(tip, terms.center().toPoint());
    EXPECT_EQ(tapped, QStringList{QStringLiteral("Terms of Service")});

    clickAt(tip, tip->spanRect(1).center().toPoint());
    EXPECT_EQ(tapped.last(), QStringLiteral("Privacy Policy"));

    // Plain text does nothing and keeps the cursor of what lies beneath.
    clickAt(tip, tip->spanRect(0).center().toPoint());
    EXPECT_EQ(tapped.size(), 2);
    moveTo(tip, tip->spanRect(0).center().toPoint());
    // Over plain text the cursor stays an arrow; over an active span it turns into a pointing
    // hand.
    EXPECT_EQ(tip->cursor().shape(), Qt::ArrowCursor);
    moveTo(tip, terms.center().toPoint());
    EXPECT_EQ(tip->cursor().shape(), Qt::PointingHandCursor);
}

TEST(UIRichTip, EveryLinkIsATabStopInOrderThatEnterAndSpaceActivate) {
    QStringList tapped;
    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    auto* before = new QLineEdit;
    auto* tip = new AppRichTip(
        QStringLiteral("I Agree to $$$$Privacy Policy$$$$ & $$$$Terms of Service$$$$"),
        AppRichTip::markers([&](const QString& w) { tapped << w; }));
    auto* after = new QLineEdit;
    l->addWidget(before);
    l->addWidget(tip);
    l->addWidget(after);
    auto window = showInWindow(column, QSize(500, 200));
    ASSERT_TRUE(focus(before));

    // The focused link: where it is in the tip and what it tells assistive
    // technology.
    const auto focusedLink = [tip]() -> std::pair<QRect, QString> {
        // Empty pair when focus is outside the tip or the focused widget is not an accessible
        // Link.
        QWidget* f = QApplication::focusWidget();
        if (!f || !tip->isAncestorOf(f))
            return {};
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f);
        if (!a || a->role() != QAccessible::Link)
            return {};
        return {QRect(f->mapTo(tip, QPoint()), f->size()), a->text(QAccessible::Name)};
    };
    struct Stop {
        int span;
        Qt::Key key;
    };
    // Tab from the edit before the tip reaches link 1, which Return activates, then link 3, which
    // Space activates; tapped grows to 1 and then 2.
    for (const Stop stop : {Stop{1, Qt::Key_Return}, Stop{3, Qt::Key_Space}}) {
        const QString word = tip->tips()[stop.span].text;
        SCOPED_TRACE(word.toStdString());
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        const auto [area, name] = focusedLink();
        EXPECT_EQ(name.toStdString(), word.toStdString());
        EXPECT_TRUE(area.contains(tip->spanRect(stop.span).center().toPoint()));
        pressKey(QApplication::focusWidget(), stop.key);
        EXPECT_EQ(tapped.size(), stop.span == 1 ? 1 : 2);
        EXPECT_EQ(tapped.value(tapped.size() - 1).toStdString(), word.toStdString());
    }
    // One more Tab leaves the tip for the edit after it, and Backtab returns to the last link.
    pressKey(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    pressKey(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedLink().second.toStdString(), "Terms of Service");

    // A screen reader finds both links inside the tip's text.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tip);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), tip->plainText());
    QStringList links;
    for (int i = 0; i < a->childCount(); ++i)
        if (a->child(i)->role() == QAccessible::Link)
            links << a->child(i)->text(QAccessible::Name);
    EXPECT_EQ(links.join('|').toStdString(), "Privacy Policy|Terms of Service");
}

TEST(UIRichTip, MarkedWordsWithoutAnActionStillLookActive) {
    // A marker with an empty KeyInfo, so the marked word has no action.
    UIRichTipMarkers markers{{QStringLiteral("$$$$"), KeyInfo{}}};
    auto* tip = UIRichTip::autoTip(QStringLiteral("See $$$$help$$$$"), markers);
    auto window = showInWindow(tip, QSize(400, 100));
    ASSERT_EQ(tip->tips().size(), 2);
    EXPECT_TRUE(tip->tips()[1].isActive());
    EXPECT_EQ(tip->styleOf(1).color, UIColor::primary()); // tipPrimary by default
    EXPECT_EQ(tip->styleOf(0).color, UIColor::secondaryText());
    moveTo(tip, tip->spanRect(1).center().toPoint());
    EXPECT_EQ(tip->cursor().shape(), Qt::PointingHandCursor);

    // A click on it is the tip's (it does not fall through to what lies
    // beneath, as one on plain text does), opens nothing and changes nothing.
    PressCounter beneath(window.get());
    LinkRecorder links;
    const QString before = tip->renderedText();
    const QRectF span = tip->spanRect(1);
    clickAt(tip, tip->spanRect(0).center().toPoint());
    EXPECT_EQ(beneath.presses, 1);
    clickAt(tip, span.center().toPoint());
    EXPECT_EQ(beneath.presses, 1);
    EXPECT_TRUE(links.opened.isEmpty());
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(describe(tip->tips()), QStringList({"See ", "[help]"}));
    EXPECT_EQ(tip->renderedText(), before);
    EXPECT_EQ(tip->spanRect(1), span);
    EXPECT_EQ(tip->styleOf(1).color, UIColor::primary());
    EXPECT_EQ(tip->cursor().shape(), Qt::PointingHandCursor);
    // Nor is it a keyboard stop or a link.
    EXPECT_TRUE(tip->findChildren<QWidget*>(QStringLiteral("UIRichTipLink")).isEmpty());
    EXPECT_EQ(tip->focusPolicy(), Qt::NoFocus);
}

TEST(AppRichTip, ApplicationDefaults) {
    AppRichTip tip(QStringLiteral("a $$$$b$$$$"), dollars());
    // The application tip's padding adds a 13 px bottom and 14 px text, against the kit default of
    // 0 bottom and 13 px text shown below.
    EXPECT_EQ(tip.padding(), QMargins(13, 5, 13, 13));
    EXPECT_EQ(tip.styleOf(0).fontSize, 14);
    EXPECT_EQ(tip.styleOf(0).color, UIColor::secondaryText());
    EXPECT_EQ(tip.styleOf(1).fontSize, 14);
    EXPECT_EQ(tip.styleOf(1).color, QColor(0x36, 0xA6, 0xB3));
    // A kit tip built directly from one plain span and no markers.
    UIRichTip kit({TipInfo{QStringLiteral("x"), std::nullopt, {}}}, std::nullopt);
    EXPECT_EQ(kit.padding(), QMargins(13, 5, 13, 0));
    EXPECT_EQ(kit.styleOf(0).fontSize, 13);
}

#include "RichTipTest.moc"
