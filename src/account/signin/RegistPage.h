/*
 * Declares the sign-up page and the rule-list widget shown under its fields. RegistRuleList keeps
 * two parallel lists: one UIText per rule line and one RegistRule verdict per line. The static
 * usernameRules and passwordRules turn a text into such a verdict list, and allPass reduces a list
 * to a single yes or no. RegistPage keeps a text controller and a focus node for each of its five
 * inputs, plus the form state, a countdown and the agreed flag, and hands out its child widgets
 * through read-only getters.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

// Only pointers to these types appear below, so forward declarations are enough and this header
// does not pull in the widget kit.
class AppFormState;
class AppTextFormField;
class CheckTermView;
class CodeCountdown;
class QVBoxLayout;
class UIButton;
class UIFocusNode;
class UIText;
class UITextController;

// How one line of a rule list judges the text.
enum class RegistRule { neutral, pass, fail };

// A field's rule list: one line per rule, coloured by its own verdict.
class RegistRuleList : public QWidget {
    Q_OBJECT
public:
    explicit RegistRuleList(const QStringList& lines, QWidget* parent = nullptr);
    void setStates(const QList<RegistRule>& states);
    // Both getters return the lists by value; QList is implicitly shared, so this is cheap, and
    // the UIText pointers still point at the widget's own lines.
    QList<RegistRule> states() const { return _states; }
    QList<UIText*> lines() const { return _lines; }
    static QColor colorOf(RegistRule rule);

private:
    QList<UIText*> _lines;
    QList<RegistRule> _states;
};

// Creates a cloud account: user name and password checked against the rules
// as they are typed, a mailed verification code and the accepted terms.
// `onRegistered` gets the new (trimmed) user name and password.
class RegistPage : public QWidget {
    Q_OBJECT
public:
    using RegisteredAction = std::function<void(const QString& name, const QString& password)>;
    // Compile-time constants, so other code can read them without a page instance.
    static constexpr int kUsernameMax = 15;
    static constexpr int kPasswordMax = 32;
    static constexpr int kCodeLength = 6;

    explicit RegistPage(RegisteredAction onRegistered, QWidget* parent = nullptr);
    ~RegistPage() override;

    // Region code and display name, in menu order.
    static const QList<QPair<QString, QString>>& regions();
    // Static and free of page state, so the rules can be checked on any text without building the
    // widget.
    static QList<RegistRule> usernameRules(const QString& text);
    static QList<RegistRule> passwordRules(const QString& text);
    static bool allPass(const QList<RegistRule>& rules);

    void sendCodeAction();
    void submitAction();
    // The terms dialog; "Agree" ticks the box and submits again.
    void showAgreeDialog();

    QString selectedRegion() const { return _region; }
    bool agreed() const { return _agreed; }
    int countdown() const;

    QWidget* regionRow() const { return _regionRow; }
    QWidget* regionAnchor() const { return _regionAnchor; }
    AppTextFormField* usernameField() const { return _nameField; }
    AppTextFormField* passwordField() const { return _pwdField; }
    AppTextFormField* confirmField() const { return _confirmField; }
    AppTextFormField* emailField() const { return _emailField; }
    AppTextFormField* codeField() const { return _codeField; }
    RegistRuleList* usernameRuleList() const { return _nameRules; }
    RegistRuleList* passwordRuleList() const { return _pwdRules; }
    UIButton* sendButton() const { return _sendButton; }
    QString sendButtonText() const;
    CheckTermView* termsRow() const { return _terms; }
    UIButton* signUpButton() const { return _signUpButton; }
    AppFormState* formState() const { return _formState; }

private:
    // These return QCoro::Task<>; a caller that drops the task without co_await does not wait for
    // the work to finish.
    QCoro::Task<> _send();
    QCoro::Task<> _submit();
    void _startTime();
    void _refresh();
    void _refreshSendButton();
    void _showRegionMenu();
    void _setAgreed(bool value);

    RegisteredAction _onRegistered;
    // One controller per input holds its text; the focus nodes below cover the same five inputs in
    // the same order.
    UITextController* _name = nullptr;
    UITextController* _pwd = nullptr;
    UITextController* _confirm = nullptr;
    UITextController* _email = nullptr;
    UITextController* _code = nullptr;
    UIFocusNode* _nameFocus = nullptr;
    UIFocusNode* _pwdFocus = nullptr;
    UIFocusNode* _confirmFocus = nullptr;
    UIFocusNode* _emailFocus = nullptr;
    UIFocusNode* _codeFocus = nullptr;
    AppFormState* _formState = nullptr;
    CodeCountdown* _countdown = nullptr;
    // Starts false: a new page has not agreed to the terms.
    bool _agreed = false;
    QString _region;

    // The getters above hand out these pointers unchanged; each stays null until it is assigned.
    QWidget* _regionRow = nullptr;
    QWidget* _regionAnchor = nullptr;
    UIText* _regionName = nullptr;
    AppTextFormField* _nameField = nullptr;
    AppTextFormField* _pwdField = nullptr;
    AppTextFormField* _confirmField = nullptr;
    AppTextFormField* _emailField = nullptr;
    AppTextFormField* _codeField = nullptr;
    RegistRuleList* _nameRules = nullptr;
    RegistRuleList* _pwdRules = nullptr;
    UIButton* _sendButton = nullptr;
    CheckTermView* _terms = nullptr;
    UIButton* _signUpButton = nullptr;
};
