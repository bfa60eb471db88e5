#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class AppFormState;
class AppRichTip;
class AppTextFormField;
class UIButton;
class UITextController;

// Asks the cloud to mail a password reset link; on success the page gives
// way to OpenEmailPage.
class ResetPwdPage : public QWidget {
    Q_OBJECT
public:
    explicit ResetPwdPage(QWidget* parent = nullptr);
    ~ResetPwdPage() override;

    // Validates, then requests the mail for the trimmed address.
    void submitAction();

    AppTextFormField* emailField() const { return _emailField; }
    UITextController* emailController() const { return _email; }
    UIButton* sendButton() const { return _sendButton; }
    AppFormState* formState() const { return _formState; }

private:
    QCoro::Task<> _submit();
    void _refreshButton();

    UITextController* _email = nullptr;
    AppFormState* _formState = nullptr;
    AppTextFormField* _emailField = nullptr;
    UIButton* _sendButton = nullptr;
};

// Confirms that the reset mail went to `email` and leads back to sign-in.
class OpenEmailPage : public QWidget {
    Q_OBJECT
public:
    explicit OpenEmailPage(QString email, QWidget* parent = nullptr);

    QString email() const { return _email; }
    AppRichTip* tip() const { return _tip; }
    UIButton* backButton() const { return _back; }

private:
    QString _email;
    AppRichTip* _tip = nullptr;
    UIButton* _back = nullptr;
};
