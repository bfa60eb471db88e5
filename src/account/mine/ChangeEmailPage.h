/*
 * Declares the two-step email change page. Its accessors expose the controllers, fields and
 * buttons of both steps. Each public send or submit method starts a coroutine and returns without
 * awaiting it.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class AppFormState;
class CodeCountdown;
class AppTextFormField;
class UIButton;
class UIFocusNode;
class UITextController;

namespace mine {
class StepPages;
}

// "Change Email Address" in two steps: a code mailed to the current address
// proves it, then a code mailed to the new one changes it.
class ChangeEmailPage : public QWidget {
    Q_OBJECT
public:
    explicit ChangeEmailPage(QWidget* parent = nullptr);

    int step() const { return _step; }
    UITextController* code1() const { return _code1; }
    UITextController* newEmail() const { return _email; }
    UITextController* code2() const { return _code2; }
    AppTextFormField* code1Field() const { return _code1Field; }
    AppTextFormField* emailField() const { return _emailField; }
    AppTextFormField* code2Field() const { return _code2Field; }
    AppTextFormField* currentField() const { return _current; }
    UIButton* send1() const { return _send1; }
    UIButton* send2() const { return _send2; }
    UIButton* nextButton() const { return _next; }
    UIButton* applyButton() const { return _apply; }
    // Caption of a button whose child is a UIText, or empty.
    static QString buttonText(UIButton* b);

    void sendStep1();
    void submitStep1();
    void sendStep2();
    void submitStep2();

private:
    QCoro::Task<> _sendStep1();
    QCoro::Task<> _submitStep1();
    QCoro::Task<> _sendStep2();
    QCoro::Task<> _submitStep2();
    void _rebuild();
    // The code field of a step with its "Send" button.
    QWidget* _codeRow(int step);
    QWidget* _buildStep1();
    QWidget* _buildStep2();

    // 1 while proving the current address, 2 once that check succeeded; it picks the visible page
    // and which Send button `_rebuild` drives.
    int _step = 1;
    // One countdown for both steps, cancelled on the move to step 2.
    CodeCountdown* _countdown = nullptr;
    UITextController* _code1 = nullptr;
    UITextController* _email = nullptr;
    UITextController* _code2 = nullptr;
    UIFocusNode* _code1Focus = nullptr;
    UIFocusNode* _emailFocus = nullptr;
    UIFocusNode* _code2Focus = nullptr;
    // `_form1` wraps step 1 and `_form2` step 2; only `_form2` is validated before its request.
    AppFormState* _form1 = nullptr;
    AppFormState* _form2 = nullptr;
    mine::StepPages* _steps = nullptr;
    // Disabled field that shows the current address as its label.
    AppTextFormField* _current = nullptr;
    AppTextFormField* _code1Field = nullptr;
    AppTextFormField* _emailField = nullptr;
    AppTextFormField* _code2Field = nullptr;
    UIButton* _send1 = nullptr;
    UIButton* _send2 = nullptr;
    UIButton* _next = nullptr;
    UIButton* _apply = nullptr;
};
