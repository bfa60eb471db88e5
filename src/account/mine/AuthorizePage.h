#pragma once

#include "account/mine/AccountManagerPage.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class AppFormState;
class CodeCountdown;
class AppTextFormField;
class UIButton;
class UIFocusNode;
class UITextController;
class UIRichTip;

namespace mine {}

// "Identity Verification": the password again before the account management
// page.  `tabContext` is the account tab page the management page is pushed
// through, `managerTimings` that page's.
class AuthorizePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTwoFactorCode = -2010;

    explicit AuthorizePage(QPointer<QWidget> tabContext, AccountManagerTimings managerTimings = {},
                           QWidget* parent = nullptr);

    AppTextFormField* passwordField() const { return _passwordField; }
    UITextController* passwordController() const { return _password; }
    UIButton* applyButton() const { return _apply; }
    void submit();

    // Pushes the management page into the account tab around `tabContext`.
    static void pushManager(QWidget* tabContext, AccountManagerTimings timings);

private:
    QCoro::Task<> _submit();

    QPointer<QWidget> _tab;
    const AccountManagerTimings _managerTimings;
    UITextController* _password = nullptr;
    UIFocusNode* _passwordFocus = nullptr;
    AppFormState* _form = nullptr;
    AppTextFormField* _passwordField = nullptr;
    UIButton* _apply = nullptr;
};

// "2-Step Verification" after a -2010 reply: a code from the authenticator
// app, or one mailed to the stored address.
class Authorize2faPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTicketExpired = -1011;

    Authorize2faPage(QString info, std::function<void(const QString&)> onSuccess,
                     QWidget* parent = nullptr);

    bool emailMode() const { return _emailMode; }
    AppTextFormField* codeField() const { return _codeField; }
    UITextController* codeController() const { return _code; }
    UIButton* sendButton() const { return _send; }
    UIButton* applyButton() const { return _apply; }
    UIRichTip* tip() const { return _tip; }
    QString sendButtonText() const;
    void submit();
    void sendCode();

private:
    QCoro::Task<> _submit();
    QCoro::Task<> _sendCode();
    void _rebuild();

    QString _info;
    std::function<void(const QString&)> _onSuccess;
    bool _emailMode = false;
    CodeCountdown* _countdown = nullptr;
    UITextController* _code = nullptr;
    UIFocusNode* _codeFocus = nullptr;
    AppFormState* _form = nullptr;
    AppTextFormField* _codeField = nullptr;
    UIRichTip* _tip = nullptr;
    QWidget* _tipHolder = nullptr;
    UIButton* _send = nullptr;
    UIButton* _apply = nullptr;
};
