/*
 * Declares the change-password page together with its rule check: `rulesOf` grades a password into
 * three `Rule` states, which both the live rule lines and the field validator read.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class AppFormState;
class AppTextFormField;
class UIButton;
class UIFocusNode;
class UIText;
class UITextController;

// "Change Password": the new password twice, its rules shown while the first
// field has focus; success signs out locally.
class ChangePasswordPage : public QWidget {
    Q_OBJECT
public:
    // notYet means the input was empty and has not been judged.
    enum class Rule { notYet, met, notMet };
    struct Rules {
        Rule length = Rule::notYet;
        Rule classes = Rule::notYet;
        Rule chars = Rule::notYet;
        // Needs all three met; notYet counts as failing, so an empty password is never acceptable.
        bool acceptable() const {
            return length == Rule::met && classes == Rule::met && chars == Rule::met;
        }
    };
    static Rules rulesOf(const QString& password);

    explicit ChangePasswordPage(QWidget* parent = nullptr);

    AppTextFormField* passwordField() const { return _passwordField; }
    AppTextFormField* retypeField() const { return _retypeField; }
    UITextController* passwordController() const { return _password; }
    UITextController* retypeController() const { return _retype; }
    QWidget* ruleLines() const { return _rules; }
    UIButton* applyButton() const { return _apply; }
    void submit();

private:
    QCoro::Task<> _submit();
    void _rebuild();

    UITextController* _password = nullptr;
    UITextController* _retype = nullptr;
    UIFocusNode* _passwordFocus = nullptr;
    UIFocusNode* _retypeFocus = nullptr;
    AppFormState* _form = nullptr;
    AppTextFormField* _passwordField = nullptr;
    AppTextFormField* _retypeField = nullptr;
    // Holds the rule lines; shown only while the first field has focus.
    QWidget* _rules = nullptr;
    // The three rule lines, in the order length, classes, chars.
    UIText* _ruleText[3] = {};
    UIButton* _apply = nullptr;
};
