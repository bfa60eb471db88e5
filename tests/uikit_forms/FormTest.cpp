/*
 * Checks how a form collects the validators of the text form fields inside its widget. validate()
 * reports whether every counted field passes, and errors() lists the failing messages with the
 * upper field first. Text is changed only through each field's UITextController, and a change
 * rebuilds every field of the form. The helpers build a column of two fields and attach a form
 * state and a form to that column.
 */
#include "tests/uikit_forms/FormsTestUtil.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace formstest;

namespace {
using Validator = std::function<std::optional<QString>(const std::optional<QString>&)>;

// A validator returns nullopt for valid input and a message otherwise; this one fails on absent or
// empty text.
Validator nonEmpty(const QString& message) {
    return [message](const std::optional<QString>& v) -> std::optional<QString> {
        if (!v || v->isEmpty())
            return message;
        return std::nullopt;
    };
}

// The fields hold the addresses of `first` and `second`, so a TwoFields must stay in place, not
// copied or moved, while its fields are in use.
struct TwoFields {
    UITextController first, second;
    QWidget* column = nullptr;
    AppTextFormField* upper = nullptr;
    AppTextFormField* lower = nullptr;
    AppFormState* state = nullptr;
    AppForm* form = nullptr;

    TwoFields(Validator a, Validator b) {
        column = new QWidget;
        auto* l = new QVBoxLayout(column);
        // Added above `lower`, which gives the upper-first order that errors() is expected to
        // keep.
        upper = new AppTextFormField(&first, {}, {.validator = std::move(a)});
        lower = new AppTextFormField(&second, {}, {.validator = std::move(b)});
        l->addWidget(upper);
        l->addWidget(lower);
        state = new AppFormState(column);
        // The form state is parented to the column before the form is built over that same column.
        form = new AppForm(state, column);
    }
    ~TwoFields() { delete form; }
};
} // namespace

// A form with no fields validates true and has no errors.
TEST(AppForm, EmptyFormIsValid) {
    AppFormState state;
    AppForm form(&state, new QWidget);
    EXPECT_TRUE(state.validate());
    EXPECT_TRUE(state.errors().isEmpty());
}

TEST(AppForm, ErrorsListEveryInvalidFieldUpperFirst) {
    TwoFields f(nonEmpty(QStringLiteral("user name")), nonEmpty(QStringLiteral("password")));
    EXPECT_FALSE(f.state->validate());
    EXPECT_EQ(f.state->errors(),
              (QList<QString>{QStringLiteral("user name"), QStringLiteral("password")}));
    // errors() reflects the new text without another validate() call: filling the lower field
    // drops "password".
    f.second.setText(QStringLiteral("pw"));
    EXPECT_EQ(f.state->errors(), QList<QString>{QStringLiteral("user name")});
    f.first.setText(QStringLiteral("me"));
    EXPECT_TRUE(f.state->validate());
    EXPECT_TRUE(f.state->errors().isEmpty());
}

TEST(AppForm, EmptyTextFromAValidatorIsAnError) {
    // A validator that returns an empty QString, not nullopt, still fails. The lower field gets an
    // empty Validator and adds no error.
    TwoFields f([](const std::optional<QString>&) { return std::optional<QString>(QString()); },
                {});
    EXPECT_FALSE(f.state->validate());
    EXPECT_EQ(f.state->errors(), QList<QString>{QString()});
}

TEST(AppForm, UntouchedFieldHasNoErrorUntilValidateAndKeepsItUntilChanged) {
    // Counts validator calls, so the test can tell when the field was really validated.
    int runs = 0;
    TwoFields f(
        [&runs](const std::optional<QString>& v) -> std::optional<QString> {
            ++runs;
            return v && !v->isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("x"));
        },
        {});
    EXPECT_FALSE(f.upper->hasError());
    EXPECT_EQ(runs, 0);
    // Typing in the other field rebuilds this one, but an untouched field is
    // not validated by a form in the disabled mode.
    f.second.setText(QStringLiteral("typing"));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(f.state->errors().isEmpty());

    EXPECT_FALSE(f.state->validate());
    EXPECT_TRUE(f.upper->hasError());
    // Call count after validate(), so the next step can show that a rebuild of the still-untouched
    // field does not run the validator.
    const int afterValidate = runs;
    f.second.setText(QStringLiteral("typing more"));
    EXPECT_EQ(runs, afterValidate); // still untouched: the error stays as it was
    EXPECT_TRUE(f.upper->hasError());

    f.first.setText(QStringLiteral("now valid"));
    EXPECT_FALSE(f.upper->hasError());
    // Clearing the text brings the error back, so after its first change the field validates on
    // every rebuild.
    f.first.setText(QString());
    EXPECT_TRUE(f.upper->hasError()); // from the first change on, every rebuild validates
}

TEST(AppForm, TypingInOneFieldRevalidatesADependentField) {
    UITextController password, confirm;
    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    auto* pw = new AppTextFormField(&password, {}, {.validator = nonEmpty("password")});
    // Reads password.text() when it runs, so it sees a change of password only when the confirm
    // field is rebuilt.
    auto* cf = new AppTextFormField(
        &confirm, {},
        {.validator = [&password](const std::optional<QString>& v) -> std::optional<QString> {
            if (v.value_or(QString()) != password.text())
                return QStringLiteral("The two passwords differ");
            return std::nullopt;
        }});
    l->addWidget(pw);
    l->addWidget(cf);
    AppFormState state;
    AppForm form(&state, column);

    password.setText(QStringLiteral("abc123"));
    confirm.setText(QStringLiteral("abc123"));
    EXPECT_FALSE(cf->hasError());
    // Build count taken before the change, to prove that typing in the password field rebuilt the
    // confirm field.
    const int builds = cf->buildCount();
    password.setText(QStringLiteral("abc1234"));
    EXPECT_GT(cf->buildCount(), builds); // every field of the form is rebuilt
    EXPECT_TRUE(cf->hasError());
    EXPECT_EQ(state.errors(), QList<QString>{QStringLiteral("The two passwords differ")});
}

TEST(AppForm, RemovedOrHiddenFieldsAreNotCounted) {
    TwoFields f(nonEmpty(QStringLiteral("a")), nonEmpty(QStringLiteral("b")));
    EXPECT_FALSE(f.state->validate());
    EXPECT_EQ(f.state->errors().size(), 2);
    // A hidden field drops out of errors() while hidden and counts again once shown.
    f.lower->hide(); // a page section no longer shown
    EXPECT_EQ(f.state->errors(), QList<QString>{QStringLiteral("a")});
    f.lower->show();
    EXPECT_EQ(f.state->errors().size(), 2);
    delete f.upper;
    // Cleared so the struct keeps no pointer to the deleted field.
    f.upper = nullptr;
    EXPECT_EQ(f.state->errors(), QList<QString>{QStringLiteral("b")});
}

TEST(AppForm, FieldOutsideAFormValidatesAlone) {
    UITextController c;
    AppTextFormField field(&c, {}, {.validator = nonEmpty(QStringLiteral("needed"))});
    // AppForm::of gives null for a field that has no form above it.
    EXPECT_EQ(AppForm::of(&field), nullptr);
    EXPECT_FALSE(field.hasError());
    c.setText(QStringLiteral("x"));
    // Setting and then clearing the text makes the standalone field validate on its own change and
    // show "needed".
    c.clear();
    EXPECT_EQ(field.errorText(), std::optional<QString>(QStringLiteral("needed")));
}

TEST(AppForm, ModeNames) {
    EXPECT_EQ(toString(AppAutovalidateMode::disabled), "AppAutovalidateMode.disabled");
    EXPECT_EQ(toString(AppAutovalidateMode::always), "AppAutovalidateMode.always");
    EXPECT_EQ(toString(AppAutovalidateMode::onUserInteraction),
              "AppAutovalidateMode.onUserInteraction");
}
