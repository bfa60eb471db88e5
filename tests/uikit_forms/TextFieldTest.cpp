/*
 * Drives the form text field through real focus changes, typing, pasting, clicks and key presses
 * in a shown window, and checks what it displays. Most tests build a field around a
 * UITextController and place it with pageWith next to a plain line edit. They then move focus
 * between the field's editor and that line edit, because the error text, the suffix button and the
 * border colour all depend on focus. The controller text, the editor text, the form field's value
 * and the onChanged callback are compared together to show they stay in step. The last test checks
 * AppInputBorder's geometry, scaling, equality and interpolation on its own.
 */
#include "tests/support/TestSupport.h"
#include "tests/uikit_forms/FormsTestUtil.h"
#include "uikit/app_style/DeskDialogContainer.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/widgets/UIText.h"

#include <QLineEdit>
#include <QPainterPathStroker>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace formstest;

namespace {
// The colour that the error border and the error label both use; the tests compare against it with
// and without focus.
const QColor kError(0xE0, 0x4C, 0x7E);

// Validator shared by several tests. It fails the same way for a missing value and for an empty
// one, so an untouched field and a cleared field both count as errors.
std::optional<QString> required(const std::optional<QString>& v) {
    if (!v || v->isEmpty())
        return QStringLiteral("Please enter your e-mail");
    return std::nullopt;
}

// A page with a form of the given fields and a plain line edit to move focus to.
struct Page {
    // Owns the widget tree. The state and the line edit are raw pointers into it and are valid
    // only while window is alive.
    std::unique_ptr<QWidget> window;
    AppFormState* state = nullptr;
    QLineEdit* elsewhere = nullptr;
};

// Lays out the fields in the given order, then the focus target last, then builds the state and
// the form over the column. addWidget reparents each field into the column, so the fields end up
// inside the window.
Page pageWith(const QList<QWidget*>& fields) {
    Page p;
    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    for (QWidget* f : fields)
        l->addWidget(f);
    p.elsewhere = new QLineEdit;
    l->addWidget(p.elsewhere);
    p.state = new AppFormState(column);
    // The form wraps the column and shares the state, which is why validate() on the state reaches
    // the fields' validators in the tests below.
    auto* form = new AppForm(p.state, column);
    p.window = showInWindow(form, QSize(400, 400));
    // The window gives the first field the focus; start from elsewhere.
    focus(p.elsewhere);
    return p;
}
} // namespace

// A failed validation shows only on the border while the field is unfocused. The message appears
// below the field only while the editor has focus. A valid value brings back the normal focused
// and unfocused border colours.
TEST(AppTextField, ErrorTextShowsOnlyWhileFocused) {
    UITextController c;
    auto* field = new AppTextFormField(&c, QStringLiteral("E-mail"), {.validator = required});
    Page page = pageWith({field});
    AppTextField* tf = field->textField();

    // The controller starts empty, so required fails and the state records exactly one error.
    EXPECT_FALSE(page.state->validate());
    ASSERT_EQ(page.state->errors().size(), 1);
    // Without focus the message is never shown; the border carries the state.
    EXPECT_EQ(tf->shownError(), nullptr);
    EXPECT_EQ(tf->currentBorder().borderSide().color, kError);

    // Focusing the editor is what brings the message up, as a UIText in the error colour, size 14,
    // wrapping to at most 5 lines.
    ASSERT_TRUE(focus(tf->editor()));
    auto* label = qobject_cast<UIText*>(tf->shownError());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Please enter your e-mail"));
    EXPECT_EQ(label->textStyle()->color, kError);
    EXPECT_EQ(label->textStyle()->fontSize, 14);
    EXPECT_EQ(label->maxLines(), 5);
    EXPECT_EQ(tf->currentBorder().borderSide().color, kError);

    // Losing focus hides the message again, but the error border stays because the error is still
    // recorded.
    ASSERT_TRUE(focus(page.elsewhere));
    EXPECT_EQ(tf->shownError(), nullptr);
    EXPECT_EQ(tf->currentBorder().borderSide().color, kError);

    // Valid again: the focused border, nothing below.
    ASSERT_TRUE(focus(tf->editor()));
    // Typing a valid address re-validates and clears the error. The focused border becomes the
    // 0xBF grey and, once focus leaves, the quieter 0xD9 grey.
    typeText(tf->editor(), QStringLiteral("a@b.c"));
    EXPECT_EQ(tf->shownError(), nullptr);
    EXPECT_EQ(tf->currentBorder().borderSide().color, QColor(0xBF, 0xBF, 0xBF));
    ASSERT_TRUE(focus(page.elsewhere));
    EXPECT_EQ(tf->currentBorder().borderSide().color, QColor(0xD9, 0xD9, 0xD9));
}

// When the field is given its own error widget, shownError returns that widget in place of a text
// label while focused, and hides it again when focus leaves.
TEST(AppTextField, PageErrorComponentReplacesTheTextWhileFocused) {
    UITextController c;
    auto* rules = new QWidget;
    auto* field =
        new AppTextFormField(&c, QStringLiteral("Password"),
                             {.error = rules, .validator = [](const std::optional<QString>&) {
                                  return std::optional<QString>(QStringLiteral("error"));
                              }});
    Page page = pageWith({field});
    AppTextField* tf = field->textField();
    page.state->validate();
    EXPECT_EQ(page.state->errors(), QList<QString>{QStringLiteral("error")});
    EXPECT_EQ(tf->shownError(), nullptr);
    ASSERT_TRUE(focus(tf->editor()));
    EXPECT_EQ(tf->shownError(), rules);
    ASSERT_TRUE(focus(page.elsewhere));
    EXPECT_EQ(tf->shownError(), nullptr);
    // The widget is actually hidden, not merely no longer returned by shownError.
    EXPECT_FALSE(rules->isVisible());
}

// A validator result of exactly "error" is shown as no text below the field, only as the error
// border. The previous test shows the same string is still recorded in the form's errors.
TEST(AppTextField, TheErrorMarkerIsNeverShownAsText) {
    UITextController c;
    auto* field = new AppTextFormField(&c, {}, {.validator = [](const std::optional<QString>&) {
        return std::optional<QString>(QStringLiteral("error"));
    }});
    Page page = pageWith({field});
    page.state->validate();
    ASSERT_TRUE(focus(field->textField()->editor()));
    EXPECT_EQ(field->textField()->shownError(), nullptr);
    EXPECT_EQ(field->textField()->currentBorder().borderSide().color, kError);
}

// The clear button is the focused suffix of a field that holds text. Clicking it empties the
// controller, the editor and the value together, reports one change with empty text, and leaves
// focus in the editor.
TEST(AppTextField, ClearButtonWhileFocusedEmptiesFieldAndReportsEmptyText) {
    UITextController c(QStringLiteral("someone@example.com"));
    QStringList changes;
    auto* field = new AppTextFormField(
        &c, {}, {.onChanged = [&](const QString& t) { changes << t; }, .validator = required});
    Page page = pageWith({field});
    AppTextField* tf = field->textField();
    // While unfocused, no suffix is shown even though the field has text.
    EXPECT_EQ(tf->suffix(), AppTextField::Suffix::none);

    ASSERT_TRUE(focus(tf->editor()));
    ASSERT_EQ(tf->suffix(), AppTextField::Suffix::clear);
    ASSERT_NE(tf->suffixButton(), nullptr);
    // The button sits in a holder exactly AppTextField::suffixWidth wide.
    EXPECT_EQ(tf->suffixButton()->parentWidget()->width(), AppTextField::suffixWidth);
    click(tf->suffixButton());

    EXPECT_EQ(c.text(), QString());
    EXPECT_EQ(tf->editor()->text(), QString());
    EXPECT_EQ(field->value(), std::optional<QString>(QString()));
    // Only one change is reported, carrying the empty text, rather than one per removed character.
    EXPECT_EQ(changes, QStringList{QString()});
    EXPECT_TRUE(tf->editor()->hasFocus());

    ASSERT_TRUE(focus(page.elsewhere));
    // Once focus leaves, the suffix disappears and the button pointer becomes null, so it has to
    // be fetched again after each focus change.
    EXPECT_EQ(tf->suffix(), AppTextField::Suffix::none);
    EXPECT_EQ(tf->suffixButton(), nullptr);
}

// With obscureText and showEye, the focused suffix is an eye button. Clicking it reveals the text
// and flips the button's slashed property. The revealed state survives losing and regaining focus.
TEST(AppTextField, EyeTogglesObscuringAndSurvivesFocusChanges) {
    UITextController c(QStringLiteral("secret"));
    auto* field = new AppTextFormField(&c, {}, {.obscureText = true, .showEye = true});
    Page page = pageWith({field});
    AppTextField* tf = field->textField();
    EXPECT_EQ(tf->suffix(), AppTextField::Suffix::none);
    EXPECT_EQ(tf->editor()->echoMode(), QLineEdit::Password);

    ASSERT_TRUE(focus(tf->editor()));
    ASSERT_EQ(tf->suffix(), AppTextField::Suffix::eye);
    EXPECT_FALSE(tf->suffixButton()->property("slashed").toBool()); // hidden text: the eye
    click(tf->suffixButton());
    EXPECT_FALSE(tf->isObscured());
    EXPECT_EQ(tf->editor()->echoMode(), QLineEdit::Normal);
    ASSERT_NE(tf->suffixButton(), nullptr);
    EXPECT_TRUE(tf->suffixButton()->property("slashed").toBool()); // shown text: crossed eye

    ASSERT_TRUE(focus(page.elsewhere));
    EXPECT_EQ(tf->suffix(), AppTextField::Suffix::none);
    ASSERT_TRUE(focus(tf->editor()));
    EXPECT_FALSE(tf->isObscured());
    EXPECT_EQ(tf->editor()->echoMode(), QLineEdit::Normal);
    // Toggling changes only how the text is displayed; the controller text is untouched.
    EXPECT_EQ(c.text(), QStringLiteral("secret"));
}

// An obscured field displays one U+2022 bullet per character, so typing "abc" shows three.
TEST(AppTextField, ObscuredTextUsesBullets) {
    UITextController c;
    auto* field = new AppTextFormField(&c, {}, {.obscureText = true});
    Page page = pageWith({field});
    ASSERT_TRUE(focus(field->textField()->editor()));
    typeText(field->textField()->editor(), QStringLiteral("abc"));
    EXPECT_EQ(field->textField()->editor()->displayText(), QString(3, QChar(0x2022)));
}

// Length limit: what a paste leaves, in UTF-16 code units.
struct LimitCase {
    // Returned by the name generator below as the test name, so it must be a valid test
    // identifier.
    const char* name;
    QString pasted;
    QString expected;
};

// Parameterised fixture: each LimitCase is pasted into an empty field limited to 15 units.
class LengthLimit : public ::testing::TestWithParam<LimitCase> {};

// After the paste, the editor, the controller, the value and the last reported change all hold the
// expected text. The cursor sits at its end, and the text never ends on a high surrogate.
TEST_P(LengthLimit, PasteKeepsTheFirstCodeUnitsWithoutSplittingAPair) {
    const LimitCase& tc = GetParam();
    UITextController c;
    QStringList changes;
    auto* field = new AppTextFormField(&c, {},
                                       {.inputFormatters = {UIInputFilters::lengthLimit(15)},
                                        .onChanged = [&](const QString& t) { changes << t; }});
    Page page = pageWith({field});
    UIEditLine* editor = field->textField()->editor();
    ASSERT_TRUE(focus(editor));
    paste(editor, tc.pasted);

    EXPECT_EQ(editor->text(), tc.expected);
    EXPECT_EQ(c.text(), tc.expected);
    EXPECT_EQ(field->value(), std::optional<QString>(tc.expected));
    EXPECT_EQ(editor->cursorPosition(), tc.expected.size());
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last(), tc.expected);
    // right(1) of an empty result is empty, so the check then runs zero times.
    for (QChar ch : tc.expected.right(1))
        EXPECT_FALSE(ch.isHighSurrogate()) << "half a character left at the end";
}

// Each repetition adds 2 to the length in code units, which is how the cases below are counted.
const QString kSmile = QString::fromUtf8("\xF0\x9F\x98\x80"); // two code units

// Arithmetic for the cases. fitsByCharacters keeps "a" plus 7 pairs, 1 + 14 = 15 units.
// wouldSplitAPair has "ab" plus 7 pairs, 2 + 14 = 16 units; cutting at 15 would leave half a pair,
// so 14 units remain. shortText is under the limit and is kept whole. The lambda names each
// instance after LimitCase::name.
INSTANTIATE_TEST_SUITE_P(
    Cases, LengthLimit,
    ::testing::Values(
        // 11 characters, 21 code units: the first 15 units end on a whole pair.
        LimitCase{"fitsByCharacters", QStringLiteral("a") + kSmile.repeated(10),
                  QStringLiteral("a") + kSmile.repeated(7)},
        // 9 characters, 16 units: unit 15 is the first half of a pair, which goes too.
        LimitCase{"wouldSplitAPair", QStringLiteral("ab") + kSmile.repeated(7),
                  QStringLiteral("ab") + kSmile.repeated(6)},
        // More characters than the limit: cut to 15 characters, then to 15 units.
        LimitCase{"plainText", QStringLiteral("abcdefghijklmnopqrstuvwxyz"),
                  QStringLiteral("abcdefghijklmno")},
        LimitCase{"shortText", QStringLiteral("abc"), QStringLiteral("abc")}),
    [](const auto& info) { return std::string(info.param.name); });

// The field starts with four characters under a limit of five. Typing x at position 1 fills it,
// and the cursor then moves to the end (5) rather than staying at 2 after the x. The next key is
// refused.
TEST(AppTextField, TypingTheCharacterThatReachesTheLimitMovesTheCursorToTheEnd) {
    UITextController c(QStringLiteral("abcd"));
    auto* field =
        new AppTextFormField(&c, {}, {.inputFormatters = {UIInputFilters::lengthLimit(5)}});
    Page page = pageWith({field});
    UIEditLine* editor = field->textField()->editor();
    ASSERT_TRUE(focus(editor));
    editor->setCursorPosition(1);
    typeText(editor, QStringLiteral("x"));
    EXPECT_EQ(editor->text(), QStringLiteral("axbcd"));
    EXPECT_EQ(editor->cursorPosition(), 5);
    typeText(editor, QStringLiteral("y")); // full: refused
    EXPECT_EQ(editor->text(), QStringLiteral("axbcd"));
}

// The CJK filter drops ideographs whether they are typed, committed through an input method or
// pasted. It reports the filtered text and places the cursor after whatever part of a paste was
// kept.
TEST(AppTextField, CjkFilterDropsIdeographsTypedAndPasted) {
    UITextController c;
    QStringList changes;
    auto* field = new AppTextFormField(&c, {},
                                       {.inputFormatters = {UIInputFilters::denyCjk()},
                                        .onChanged = [&](const QString& t) { changes << t; }});
    Page page = pageWith({field});
    UIEditLine* editor = field->textField()->editor();
    ASSERT_TRUE(focus(editor));

    typeText(editor, QStringLiteral("a"));
    typeText(editor, QString(QChar(0x4E2D))); // typed ideograph
    typeText(editor, QStringLiteral("b"));
    EXPECT_EQ(editor->text(), QStringLiteral("ab"));
    EXPECT_EQ(editor->cursorPosition(), 2);

    commitText(editor, QString(QChar(0x4E2D)) + QChar(0x6587)); // through an input method
    EXPECT_EQ(editor->text(), QStringLiteral("ab"));

    // Pasted between the letters: only the ideographs go; the cursor follows.
    editor->setCursorPosition(1);
    // From position 1, only "1" and "2" of the four pasted characters survive, so the cursor lands
    // at 1 + 2 = 3, after what was actually inserted.
    paste(editor, QStringLiteral("1") + QChar(0x4E00) + QChar(0x9FA5) + QStringLiteral("2"));
    EXPECT_EQ(editor->text(), QStringLiteral("a12b"));
    EXPECT_EQ(editor->cursorPosition(), 3);
    EXPECT_EQ(c.text(), QStringLiteral("a12b"));
    EXPECT_EQ(changes.last(), QStringLiteral("a12b"));

    // Outside the range: CJK punctuation, U+9FA6, symbols and digits pass.
    editor->setCursorPosition(4);
    // 0x4DFF and 0x9FA6 sit next to 0x4E00 and 0x9FA5, both of which the paste above shows being
    // filtered, so the two pastes probe both ends of the dropped range.
    const QString passes = QString(QChar(0x3002)) + QChar(0x3001) + QChar(0x9FA6) + QChar(0x4DFF) +
                           QStringLiteral("#9");
    paste(editor, passes);
    EXPECT_EQ(editor->text(), QStringLiteral("a12b") + passes);
}

// Typing "1a2-3" leaves 123. Pasting " 45 6789" yields 123456, which shows the digit filter runs
// before the six-unit limit; had the limit cut first, the space would have taken one of the six
// places.
TEST(AppTextField, DigitsFilterKeepsOnlyDigits) {
    UITextController c;
    auto* field = new AppTextFormField(
        &c, {},
        {.inputFormatters = {UIInputFilters::digitsOnly(), UIInputFilters::lengthLimit(6)},
         .keyboardType = UIKeyboardType::number});
    Page page = pageWith({field});
    UIEditLine* editor = field->textField()->editor();
    ASSERT_TRUE(focus(editor));
    typeText(editor, QStringLiteral("1a2-3"));
    EXPECT_EQ(editor->text(), QStringLiteral("123"));
    paste(editor, QStringLiteral(" 45 6789"));
    EXPECT_EQ(editor->text(), QStringLiteral("123456"));
    EXPECT_EQ(c.text(), QStringLiteral("123456"));
}

TEST(AppTextField, EnterGivesUpFocusBeforeSubmitting) {
    UITextController c;
    // Starts true, so the focus check cannot pass by accident if onSubmitted never runs.
    bool focusedAtSubmit = true;
    QString submitted;
    QStringList order;
    // Declared before the field so the submit lambda can capture it by reference. It is filled in
    // once the page exists, before any key is pressed.
    UIEditLine* editor = nullptr;
    auto* field =
        new AppTextFormField(&c, {},
                             {.onEditingComplete = [&] { order << QStringLiteral("complete"); },
                              .onSubmitted =
                                  [&](const QString& t) {
                                      order << QStringLiteral("submitted");
                                      submitted = t;
                                      focusedAtSubmit = editor->hasFocus();
                                  }});
    Page page = pageWith({field});
    editor = field->textField()->editor();
    ASSERT_TRUE(focus(editor));
    typeText(editor, QStringLiteral("hello"));
    // Return first calls onEditingComplete, then drops focus, then calls onSubmitted with the
    // text. The callback records focus at that moment to prove this order.
    pressKey(editor, Qt::Key_Return);
    EXPECT_EQ(submitted, QStringLiteral("hello"));
    EXPECT_FALSE(focusedAtSubmit);
    EXPECT_EQ(order, (QStringList{QStringLiteral("complete"), QStringLiteral("submitted")}));
}

// A disabled field has the 0xEA grey fill and the quiet 0xD9 border. Its grabbed image shows only
// fill at sample points around the editor and the hint, both on a page and inside a
// DeskDialogContainer.
TEST(AppTextField, DisabledFieldIsGreyWithTheQuietBorder) {
    // On a plain page and in the dialog frame, whose scroll area carries a
    // style sheet (that restyles every widget inside it).
    for (const bool inDialog : {false, true}) {
        SCOPED_TRACE(inDialog ? "in a dialog frame" : "on a page");
        UITextController c;
        auto* field =
            new AppTextFormField(&c, QStringLiteral("demo@example.com"), {.enabled = false});
        // Declared outside the branch so that whichever container is used stays alive until the
        // checks below.
        Page page;
        std::unique_ptr<QWidget> dialog;
        if (inDialog) {
            dialog = std::make_unique<DeskDialogContainer>(QStringLiteral("Title"), field);
            dialog->show();
            // Waiting for exposure lets the dialog lay out and style the field before it is
            // measured and grabbed.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        } else {
            page = pageWith({field});
        }
        EXPECT_EQ(field->textField()->fillColor(), QColor(0xEA, 0xEA, 0xEA));
        EXPECT_EQ(field->textField()->currentBorder().borderSide().color, QColor(0xD9, 0xD9, 0xD9));
        UIEditLine* editor = field->textField()->editor();
        EXPECT_FALSE(editor->isEnabled());
        // Inside the box, around the hint and up to the editor's edges, only
        // the grey fill.
        QWidget* box = field->textField()->box();
        const QImage img = box->grab().toImage();
        const QRect e(editor->mapTo(box, QPoint()), editor->size());
        // The x just past the hint text is its advance in the hint font plus 2 pixels, so the
        // sample falls beside the glyphs rather than on them.
        const int hintEnd =
            e.left() + QFontMetrics(editor->hintStyle().font()).horizontalAdvance(editor->hint()) +
            2;
        // The points are the editor's right edge at mid-height, its top-left corner, just right of
        // the hint near the top, its bottom edge just inside the right, and a point right of the
        // box centre. rgb() drops alpha, so only the colour is compared.
        for (const QPoint at : {QPoint(e.right(), e.center().y()), QPoint(e.left(), e.top()),
                                QPoint(hintEnd, e.top() + 2), QPoint(e.right() - 1, e.bottom()),
                                QPoint(box->width() / 2 + 60, box->height() / 2)})
            EXPECT_EQ(img.pixelColor(at).rgb(), QColor(0xEA, 0xEA, 0xEA).rgb())
                << at.x() << "," << at.y() << " is " << img.pixelColor(at).name().toStdString();
    }
}

// Setting text on the controller from code marks the field as interacted and updates both the
// value and the editor. Clearing it afterwards re-runs required and sets the error.
TEST(AppTextField, PageWritingTheControllerCountsAsAChange) {
    UITextController c;
    auto* field = new AppTextFormField(&c, {}, {.validator = required});
    Page page = pageWith({field});
    EXPECT_FALSE(field->hasInteracted());
    c.setText(QStringLiteral("prefilled"));
    EXPECT_TRUE(field->hasInteracted());
    EXPECT_EQ(field->value(), std::optional<QString>(QStringLiteral("prefilled")));
    EXPECT_EQ(field->textField()->editor()->text(), QStringLiteral("prefilled"));
    EXPECT_FALSE(field->hasError());
    c.clear();
    EXPECT_TRUE(field->hasError()); // re-validated on the change
}

// For AppInputBorder: dimensions equal the side width on every edge, and scale(2) doubles width,
// radius and gap padding. Equality and qHash agree. strokePath opens the top edge for a label, and
// lerp interpolates between borders.
TEST(AppInputBorder, GeometryScaleAndEquality) {
    const AppInputBorder b({QColor(0xD9, 0xD9, 0xD9), 1}, AppBorderRadius::circular(6), 4);
    EXPECT_EQ(b.dimensions(), QMarginsF(1, 1, 1, 1));
    const AppInputBorder twice = b.scale(2);
    EXPECT_EQ(twice.borderSide().width, 2);
    EXPECT_EQ(twice.borderRadius(), AppBorderRadius::circular(12));
    EXPECT_EQ(twice.gapPadding(), 8);
    EXPECT_EQ(b, AppInputBorder({QColor(0xD9, 0xD9, 0xD9), 1}, AppBorderRadius::circular(6), 4));
    EXPECT_EQ(qHash(b), qHash(AppInputBorder({QColor(0xD9, 0xD9, 0xD9), 1},
                                             AppBorderRadius::circular(6), 4)));
    EXPECT_FALSE(b == twice);
    // Closed outline without a label gap; the gap opens the top edge.
    const QRectF r(0, 0, 100, 40);
    QPainterPathStroker stroker;
    stroker.setWidth(1);
    // Stroking the outline with width 1 turns the path into an area, so contains() can test points
    // on the line; y 0.5 lies on the top edge and y 39.5 on the bottom edge.
    const QPainterPath closed = stroker.createStroke(b.strokePath(r));
    // Label 30 wide at 20: the top edge is open from 20 to 20 + 30 + 2 * 4.
    const QPainterPath gapped = stroker.createStroke(b.strokePath(r, 20.0, 30, 1.0));
    // With the gap open from 20 to 58, x 40 lies inside the opening and x 70 beyond it.
    EXPECT_TRUE(closed.contains(QPointF(40, 0.5)));
    EXPECT_FALSE(gapped.contains(QPointF(40, 0.5)));
    EXPECT_TRUE(gapped.contains(QPointF(70, 0.5)));
    EXPECT_TRUE(gapped.contains(QPointF(50, 39.5))); // bottom edge untouched
    // Halfway between radius 6 and 12 is 9, but the gap padding comes out as 8 rather than the
    // midpoint 6 between 4 and 8.
    const auto mid = AppInputBorder::lerp(b, twice, 0.5);
    ASSERT_TRUE(mid.has_value());
    EXPECT_DOUBLE_EQ(mid->borderRadius().topLeft, 9);
    EXPECT_EQ(mid->gapPadding(), 8);
    // A missing start behaves as a zero-width side, so halfway to width 1 gives 0.5.
    EXPECT_DOUBLE_EQ(AppInputBorder::lerp(std::nullopt, b, 0.5)->borderSide().width, 0.5);
}
