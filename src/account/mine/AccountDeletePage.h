#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class AppCheckbox;
class AppFormState;
class AppTextFormField;
class UIButton;
class UITextController;

// The reminders before an account deletion, confirmed by a check box.
class AccountDeletePage : public QWidget {
    Q_OBJECT
public:
    explicit AccountDeletePage(QWidget* parent = nullptr);

    bool readAndUnderstood() const { return _read; }
    AppCheckbox* checkbox() const { return _box; }
    UIButton* nextButton() const { return _next; }

private:
    // Built again after a language switch.
    QWidget* _buildContent();
    void _rebuild();

    bool _read = false;
    AppCheckbox* _box = nullptr;
    UIButton* _next = nullptr;
};

// The registered address to which the deletion link is mailed.
class AccountDeleteSurePage : public QWidget {
    Q_OBJECT
public:
    explicit AccountDeleteSurePage(QWidget* parent = nullptr);

    UITextController* emailController() const { return _email; }
    AppTextFormField* emailField() const { return _emailField; }
    UIButton* sendButton() const { return _send; }
    void submit();

private:
    // Built again after a language switch.
    QWidget* _buildContent();
    QCoro::Task<> _submit();

    UITextController* _email = nullptr;
    AppFormState* _form = nullptr;
    AppTextFormField* _emailField = nullptr;
    UIButton* _send = nullptr;
};

// "Email Sent": "Done" signs out.
class VerifyEmailPage : public QWidget {
    Q_OBJECT
public:
    explicit VerifyEmailPage(QString email, QWidget* parent = nullptr);

    QString email() const { return _email; }
    UIButton* doneButton() const { return _done; }

private:
    // Built again after a language switch.
    QWidget* _buildContent();
    QString _email;
    UIButton* _done = nullptr;
};
