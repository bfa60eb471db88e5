/*
 * Tests the single-line input row and the bare input: the clear button that follows focus, where
 * the text ends with the suffix off, fill colours by enabled state, and submit with digit
 * filtering. Each row sits in a shown window next to a second line edit. That edit takes focus
 * first, so a test can move focus into the row and back out of it.
 */
#include "tests/support/TestSupport.h"
#include "tests/uikit_forms/FormsTestUtil.h"
#include "uikit/inputs/UIInput.h"
#include "uikit/inputs/UISingletInput.h"
#include "uikit/widgets/UIButton.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace formstest;

namespace {
struct Row {
    // Owns the shown top-level, and through it the column holding the row and the other edit.
    std::unique_ptr<QWidget> window;
    UISingletInput* row = nullptr;
    QLineEdit* elsewhere = nullptr;
};

Row makeRow(UITextController* c, UISingletInput::Options o, UIInputFormatters filters = {}) {
    Row r;
    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    r.row = new UISingletInput(c, filters, o);
    r.elsewhere = new QLineEdit;
    l->addWidget(r.row);
    l->addWidget(r.elsewhere);
    r.window = showInWindow(column, QSize(420, 200));
    // The other edit takes focus first, so the row starts unfocused.
    focus(r.elsewhere);
    return r;
}
} // namespace

TEST(UISingletInput, ClearButtonFollowsFocusAndReportsEmptyText) {
    UITextController c(QStringLiteral("123456"));
    QStringList changes;
    Row r = makeRow(&c, {.titleText = QStringLiteral("Code"),
                         .onChanged = [&](const QString& t) { changes << t; }});
    EXPECT_EQ(r.row->height(), 44);
    // No clear button exists while the editor lacks focus.
    EXPECT_EQ(r.row->clearButton(), nullptr);
    ASSERT_TRUE(focus(r.row->editor()));
    UIButton* clear = r.row->clearButton();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->size(), QSize(36, 36));
    click(clear);
    EXPECT_EQ(c.text(), QString());
    // One change notification, carrying the empty text.
    EXPECT_EQ(changes, QStringList{QString()});
    ASSERT_TRUE(focus(r.elsewhere));
    // Polled, because the button may not be removed at the moment focus leaves.
    EXPECT_TRUE(testsupport::waitUntil([&] { return r.row->clearButton() == nullptr; }));
}

TEST(UISingletInput, NoClearButtonWhenSuffixIconIsOff) {
    UITextController c(QStringLiteral("Desk KVM"));
    Row r = makeRow(&c, {.showSuffixIcon = false, .textAlign = Qt::AlignRight});
    // Without a suffix the text runs to the field's right edge, before and after focus.
    UIInput* input = r.row->input();
    // With the suffix off, the editor's right edge equals the input's right edge.
    EXPECT_EQ(r.row->editor()->geometry().right(), input->rect().right());
    ASSERT_TRUE(focus(r.row->editor()));
    EXPECT_EQ(r.row->clearButton(), nullptr);
    EXPECT_EQ(r.row->editor()->geometry().right(), input->rect().right());
    EXPECT_FALSE(r.row->editor()->isObscured());
}

TEST(UISingletInput, FillColours) {
    UITextController c;
    Row enabled = makeRow(&c, {});
    EXPECT_EQ(enabled.row->input()->fillColor(), QColor(Qt::white));
    // All three rows share one controller; only their options differ.
    Row disabled = makeRow(&c, {.enabled = false});
    // A disabled row is transparent unless enableFillColor is given, as in the next row.
    EXPECT_EQ(disabled.row->input()->fillColor().alpha(), 0);
    Row tinted = makeRow(&c, {.enabled = false, .enableFillColor = QColor(0xF5, 0xF5, 0xF5)});
    EXPECT_EQ(tinted.row->input()->fillColor(), QColor(0xF5, 0xF5, 0xF5));
}

TEST(UIInput, SubmitRemovesFocusFirstAndFiltersApply) {
    UITextController c;
    bool focusedAtSubmit = true;
    QString submitted;
    // Declared before the lambda so the lambda can capture it by reference and read it once the
    // constructor has set it.
    UIInput* input = nullptr;
    input = new UIInput({.controller = &c,
                         .inputFormatters = {UIInputFilters::digitsOnly()},
                         .onSubmitted = [&](const QString& t) {
                             submitted = t;
                             focusedAtSubmit = input->editor()->hasFocus();
                         }});
    auto window = showInWindow(input);
    ASSERT_TRUE(focus(input->editor()));
    // digitsOnly drops the "a", so "4a2" leaves "42".
    typeText(input->editor(), QStringLiteral("4a2"));
    EXPECT_EQ(c.text(), QStringLiteral("42"));
    pressKey(input->editor(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringLiteral("42"));
    // False here shows that the editor lost focus before onSubmitted ran.
    EXPECT_FALSE(focusedAtSubmit);
    EXPECT_EQ(input->editor()->hintStyle().fontSize, 16);
    EXPECT_EQ(input->editor()->cursorWidth(), 2);
    EXPECT_EQ(input->editor()->cursorColor(), QColor(0x36, 0xA6, 0xB3));
}
