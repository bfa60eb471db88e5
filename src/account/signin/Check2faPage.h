#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class AppCheckbox;
class AppFormState;
class AppRichTip;
class AppTextFormField;
class CodeCountdown;
class QVBoxLayout;
class UIButton;
class UIText;
class UITextController;

// The second step of signing in to an account with two-factor
// authentication: an authenticator code, or one mailed on request.  A
// successful check hands the final token to `onVerified`.
class Check2faPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCodeLength = 6;

    Check2faPage(QString email, QString username, QString info,
                 std::function<void(const QString& token)> onVerified, QWidget* parent = nullptr);
    ~Check2faPage() override;

    // Mails a code to the account's address.
    void sendCodeAction();
    // Validates, then checks the code.
    void submitAction();

    bool emailMode() const { return _emailMode; }
    bool trustDevice() const { return _trustDevice; }
    int countdown() const;

    AppTextFormField* codeField() const { return _codeField; }
    UITextController* codeController() const { return _code; }
    AppCheckbox* trustBox() const { return _trustBox; }
    UIButton* sendButton() const { return _sendButton; }
    QString sendButtonText() const;
    UIButton* doneButton() const { return _doneButton; }
    AppRichTip* tip() const { return _tip; }
    AppFormState* formState() const { return _formState; }

private:
    QCoro::Task<> _send();
    QCoro::Task<> _submit();
    void _startTime();
    void _refreshSendButton();
    void _refreshTip();

    QString _email;
    QString _username;
    QString _info;
    std::function<void(const QString&)> _onVerified;

    UITextController* _code = nullptr;
    AppFormState* _formState = nullptr;
    CodeCountdown* _countdown = nullptr;
    bool _trustDevice = true;
    bool _emailMode = false;

    QVBoxLayout* _column = nullptr;
    AppRichTip* _tip = nullptr;
    AppTextFormField* _codeField = nullptr;
    AppCheckbox* _trustBox = nullptr;
    UIButton* _sendButton = nullptr;
    UIButton* _doneButton = nullptr;
};
