#include "FormsTestUtil.h"
#include "richtip/AppRichTip.h"
#include "richtip/UIRichTip.h"
#include "theme/UIColor.h"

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

UIRichTipMarkers dollars() {
    return AppRichTip::markers([](const QString&) {});
}

struct SplitCase {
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
    EXPECT_EQ(tip->cursor().shape(), Qt::ArrowCursor);
    moveTo(tip, terms.center().toPoint());
    EXPECT_EQ(tip->cursor().shape(), Qt::PointingHandCursor);
}

TEST(UIRichTip, MarkedWordsWithoutAnActionStillLookActive) {
    UIRichTipMarkers markers{{QStringLiteral("$$$$"), KeyInfo{}}};
    auto* tip = UIRichTip::autoTip(QStringLiteral("See $$$$help$$$$"), markers);
    auto window = showInWindow(tip, QSize(400, 100));
    ASSERT_EQ(tip->tips().size(), 2);
    EXPECT_TRUE(tip->tips()[1].isActive());
    EXPECT_EQ(tip->styleOf(1).color, UIColor::primary()); // tipPrimary by default
    EXPECT_EQ(tip->styleOf(0).color, UIColor::secondaryText());
    moveTo(tip, tip->spanRect(1).center().toPoint());
    EXPECT_EQ(tip->cursor().shape(), Qt::PointingHandCursor);
    clickAt(tip, tip->spanRect(1).center().toPoint()); // no action: nothing happens
}

TEST(AppRichTip, ApplicationDefaults) {
    AppRichTip tip(QStringLiteral("a $$$$b$$$$"), dollars());
    EXPECT_EQ(tip.padding(), QMargins(13, 5, 13, 13));
    EXPECT_EQ(tip.styleOf(0).fontSize, 14);
    EXPECT_EQ(tip.styleOf(0).color, UIColor::secondaryText());
    EXPECT_EQ(tip.styleOf(1).fontSize, 14);
    EXPECT_EQ(tip.styleOf(1).color, QColor(0x36, 0xA6, 0xB3));
    UIRichTip kit({TipInfo{QStringLiteral("x"), std::nullopt, {}}}, std::nullopt);
    EXPECT_EQ(kit.padding(), QMargins(13, 5, 13, 0));
    EXPECT_EQ(kit.styleOf(0).fontSize, 13);
}
