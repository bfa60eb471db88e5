#pragma once

#include "cloud/response/BaseResponse.h"
#include "core/util/Installable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class AppCheckbox;
class AppFormState;
class AppTextFormField;
class UIButton;
class UIFocusNode;
class UITextController;

// What a sign-in answered with -2010 (two-factor authentication on) hands to
// the two-step check.
struct LoginTwoStepInfo {
    QString email;    // the account's address, empty when the reply had none
    QString username; // the account's user name, empty when the reply had none
    QString info;     // the temporary token; empty when the reply had none
    // Called with the final token: finishes the sign-in under `username`.
    std::function<void(const QString& token)> onVerified;
};

// The sign-in screen of the signed-out window, shown in the sign-in panel's
// own navigator: the pages it opens are pushed there with this page as the
// context.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxInputLength = 32;
    static constexpr int kTwoStepCode = -2010;

    // Where the two-step check page plugs in (LoginPageHooks).
    using TwoStepHandler = std::function<void(QWidget* context, const LoginTwoStepInfo& step)>;
    // Takes the new (trimmed) user name and password and signs in with them.
    using RegisteredAction = std::function<void(const QString& name, const QString& password)>;

    explicit LoginPage(QWidget* parent = nullptr);
    ~LoginPage() override;

    // Validates, then signs in with the trimmed name and password.
    void submitAction();

    // The values of a -2010 reply: "info" of the JSON body, "email" and
    // "username" of the JSON object in the message text; each empty when
    // absent or not text.
    static LoginTwoStepInfo twoStepInfo(const BaseResponseCore& reply);

    UITextController* userNameController() const { return _userName; }
    UITextController* passwordController() const { return _password; }
    AppTextFormField* userNameField() const { return _userNameField; }
    AppTextFormField* passwordField() const { return _passwordField; }
    AppCheckbox* rememberBox() const { return _rememberBox; }
    UIButton* loginButton() const { return _loginButton; }
    QWidget* forgetPasswordLink() const { return _forgetLink; }
    QWidget* signUpTip() const { return _signUpTip; }
    AppFormState* formState() const { return _formState; }
    bool rememberPwd() const { return _rememberPwd; }

private:
    void _getUserInfo();
    QCoro::Task<> _submit();
    void _loginSuccess(const QString& token, const QString& userName);
    void _openRegister();
    void _openResetPassword();

    UITextController* _userName = nullptr;
    UITextController* _password = nullptr;
    UIFocusNode* _userNameFocus = nullptr;
    UIFocusNode* _passwordFocus = nullptr;
    AppFormState* _formState = nullptr;
    bool _rememberPwd = false;

    AppTextFormField* _userNameField = nullptr;
    AppTextFormField* _passwordField = nullptr;
    AppCheckbox* _rememberBox = nullptr;
    UIButton* _loginButton = nullptr;
    QWidget* _forgetLink = nullptr;
    QWidget* _signUpTip = nullptr;
};

// The pages the sign-in page opens, each given the page as the context; the
// application's composition installs them.
struct LoginPageHooks : Installable<LoginPageHooks> {
    // The two-step check page.  While unset, a -2010 reply fails the sign-in
    // with an error toast.
    LoginPage::TwoStepHandler twoStepHandler;
    // The registration page: `onRegistered` takes the new (trimmed) user name
    // and password and signs in with them.  Unset: a warning toast.
    std::function<void(QWidget* context, LoginPage::RegisteredAction onRegistered)> registerHandler;
    // The password reset page.  Unset: a warning toast.
    std::function<void(QWidget* context)> resetPasswordHandler;
};
