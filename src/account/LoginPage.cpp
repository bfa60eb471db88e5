/*
 * Builds the sign-in form (user name, password, remember box, forgot-password link and sign-up
 * tip) inside a scrolling AppForm and signs in through the cloud client. The constructor lays out
 * the column, then prefills stored credentials. Submitting validates the form, stores the remember
 * choice and awaits the login call. It then signs in with the returned token or, on the two-step
 * code, hands the reply's details to a handler from LoginPageHooks. The register, reset-password
 * and two-step flows all run behind those hooks, each skipped when its handler is unset, and
 * callbacks that can outlive the page check a QPointer first.
 */
#include "account/LoginPage.h"

#include "account/AppCheckbox.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "core/log/LogData.h"
#include "core/storage/StorageTool.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "uikit/app_style/LogiWidget.h"
#include "uikit/app_style/WarpButtonStyle.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIFocusNode.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/inputs/UITextInputFormatter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIFocusable.h"
#include "uikit/widgets/UIScroll.h"
#include "uikit/widgets/UIText.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kLogTag = QStringLiteral("[LoginPage]---> ");

// Tab (with or without Shift) and Enter in the user-name field go to the
// password field; every other key passes on.
class NextFieldKeys : public QObject {
public:
    // The next node is held by QPointer: once it is gone the keys are still eaten, but nothing
    // gains focus.
    NextFieldKeys(UIFocusNode* next, QObject* parent) : QObject(parent), _next(next) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            // Shift+Tab arrives as Backtab and is sent to the password field as well.
            switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (_next)
                    _next->requestFocus();
                // Returning true eats the key, so the editor never inserts a tab and never handles
                // this Enter itself.
                return true;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<UIFocusNode> _next;
};

// A line of text that runs an action when clicked, or pressed by Enter or
// Space once Tab has reached it.
class LinkText : public UIText {
public:
    LinkText(const QString& text, const UITextStyle& style, std::function<void()> onTap)
        : UIText(text, style), _onTap(std::move(onTap)) {
        setAttribute(Qt::WA_TransparentForMouseEvents, false); // a plain UIText lets clicks through
        setCursor(Qt::PointingHandCursor);
        UIFocusable::make(
            this,
            [this] {
                if (_onTap)
                    _onTap();
            },
            QAccessible::Link, 4);
    }

protected:
    // The press is accepted so that the matching release is delivered here and not to the parent.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        // As with the check box, a release outside the text cancels the click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

// Null and empty both fail; whitespace-only text passes, since nothing is trimmed here.
std::optional<QString> requireText(const std::optional<QString>& value, const QString& message) {
    if (!value || value->isEmpty())
        return message;
    return std::nullopt;
}

// Both fields share the kMaxInputLength cap and the denyCjk filter.
UIInputFormatters nameAndPasswordFilters() {
    return {UIInputFilters::lengthLimit(LoginPage::kMaxInputLength), UIInputFilters::denyCjk()};
}

} // namespace

LoginPage::LoginPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LoginPage"));
    // The page fills its own background from the palette; the scroll area relies on this for its
    // white.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, UIColor::white());
    setPalette(pal);

    // Controllers, focus nodes and form state are children of the page and are destroyed with it.
    _userName = new UITextController({}, this);
    _password = new UITextController({}, this);
    _userNameFocus = new UIFocusNode(this);
    _passwordFocus = new UIFocusNode(this);
    _formState = new AppFormState(this);

    const S& s = S::current();
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("LoginColumn"));
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(24, 24, 24, 24);
    l->setSpacing(0);

    l->addSpacing(49);
    l->addWidget(new LogiWidget, 0, Qt::AlignHCenter);
    l->addSpacing(20);
    auto* title = new UIText(s.account_login(), UITextStyles::kit(20, 700, UIColor::primaryText()));
    title->setObjectName(QStringLiteral("LoginTitle"));
    title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    l->addWidget(title);
    l->addSpacing(32);

    AppTextFieldOptions nameOpts;
    nameOpts.focusNode = _userNameFocus;
    nameOpts.inputFormatters = nameAndPasswordFilters();
    nameOpts.textInputAction = UITextInputAction::next;
    // Submitting the name field only moves focus; only the password field's submit signs in.
    nameOpts.onSubmitted = [this](const QString&) { _passwordFocus->requestFocus(); };
    nameOpts.validator = [tip = s.account_usernameOrEmailTip()](const std::optional<QString>& v) {
        return requireText(v, tip);
    };
    nameOpts.key = QStringLiteral("LoginUserName");
    _userNameField = new AppTextFormField(_userName, s.account_usernameOrEmail(), nameOpts);
    // The filter sits on the editor itself, so it sees Tab before the widget's focus handling
    // does; it is parented to the field and lives as long as the field.
    _userNameField->textField()->editor()->installEventFilter(
        new NextFieldKeys(_passwordFocus, _userNameField));
    l->addWidget(_userNameField);
    l->addSpacing(12);

    AppTextFieldOptions pwdOpts;
    pwdOpts.focusNode = _passwordFocus;
    pwdOpts.inputFormatters = nameAndPasswordFilters();
    pwdOpts.obscureText = true;
    pwdOpts.showEye = true;
    pwdOpts.textInputAction = UITextInputAction::done;
    // No password manager to hand the entry to on this platform: completing
    // the field only submits.
    pwdOpts.onSubmitted = [this](const QString&) { submitAction(); };
    pwdOpts.validator = [tip = s.account_passwordTip()](const std::optional<QString>& v) {
        return requireText(v, tip);
    };
    pwdOpts.key = QStringLiteral("LoginPassword");
    _passwordField = new AppTextFormField(_password, s.account_password(), pwdOpts);
    l->addWidget(_passwordField);
    l->addSpacing(12);
    _loginButton = UIButton::primary(
        [this] { submitAction(); }, s.account_login(),
        {.style = WarpButtonStyle::primaryStyle(), .key = QStringLiteral("LoginButton")});
    l->addWidget(_loginButton);
    l->addSpacing(12);

    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(6);
    // The box starts from _rememberPwd's default, and _getUserInfo overrides it; the callback only
    // records the choice, which is applied on submit.
    _rememberBox = new AppCheckbox(_rememberPwd, [this](bool value) { _rememberPwd = value; });
    // The box has no text of its own, so the label beside it also serves as its accessible name.
    _rememberBox->setAccessibleName(s.account_rememberPassword());
    _rememberBox->setObjectName(QStringLiteral("LoginRememberBox"));
    rl->addWidget(_rememberBox, 0, Qt::AlignVCenter);
    const UITextStyle rowStyle = UITextStyles::kit(14, 400, UIColor::secondaryText());
    auto* rememberText = new UIText(s.account_rememberPassword(), rowStyle);
    // The label takes the row's stretch and shortens with an ellipsis, so the link keeps its full
    // width.
    rememberText->setMaxLines(1);
    rememberText->setOverflow(UITextOverflow::ellipsis);
    rl->addWidget(rememberText, 1, Qt::AlignVCenter);
    _forgetLink =
        new LinkText(s.account_forgetPassword(), rowStyle, [this] { _openResetPassword(); });
    _forgetLink->setObjectName(QStringLiteral("LoginForgetPassword"));
    rl->addWidget(_forgetLink, 0, Qt::AlignVCenter | Qt::AlignRight);
    l->addWidget(row);
    l->addSpacing(8);

    AppRichTip::Options tipOpts;
    tipOpts.textAlign = Qt::AlignHCenter;
    tipOpts.key = QStringLiteral("LoginSignUp");
    // Any marked part of the sign-up sentence opens registration; the marker's text is ignored.
    auto* tip =
        new AppRichTip(s.account_orSignUp(),
                       AppRichTip::markers([this](const QString&) { _openRegister(); }), tipOpts);
    _signUpTip = tip;
    l->addWidget(tip, 0, Qt::AlignHCenter);
    l->addStretch(1);

    // Autovalidation is off: fields are checked on submit, apart from prefilled ones, which
    // validate themselves once written.
    auto* form = new AppForm(_formState, column, AppAutovalidateMode::disabled);
    // No style sheet on the scroll area: it would stop the buttons' colours
    // and fonts from reaching their texts.  The white comes from the page's
    // palette.
    QScrollArea* scroll = UIScroll::vertical(form, QStringLiteral("LoginScroll"));
    // The form draws no background, so the page's white shows through.
    form->setAutoFillBackground(false);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Prefilling comes last, once every field and the remember box exist.
    _getUserInfo();
}

LoginPage::~LoginPage() = default;

void LoginPage::_getUserInfo() {
    // Written after the fields exist: a prefilled field counts as changed and
    // validates itself from then on.
    _userName->setText(StorageTool::cloudUsername().value_or(QString()));
    _password->setText(StorageTool::cloudPwd().value_or(QString()));
    // Remember is inferred: a stored password means the last sign-in chose to remember it.
    _rememberPwd = !_password->text().isEmpty();
    _rememberBox->setValue(_rememberPwd);
}

void LoginPage::submitAction() {
    // The returned task is not awaited; the coroutine carries on by itself after its first
    // suspension.
    _submit();
}

QCoro::Task<> LoginPage::_submit() {
    // Errors are shown by the fields; nothing is sent while any remain.
    _formState->validate();
    if (!_formState->errors().isEmpty())
        co_return;
    // The choice is stored before the request, so it is recorded even when the sign-in then fails.
    CloudProvider::provider().setIsRememberPwd(_rememberPwd);
    // Both entries are sent trimmed, while _loginSuccess stores the password untrimmed.
    const QString userName = _userName->text().trimmed();
    // The page can close while the request is out, so the QPointer is checked after resuming.
    const QPointer<LoginPage> self(this);
    const UntypedResponse result =
        co_await ServiceHost::get<Tessaro>().login(userName, _password->text().trimmed());
    if (!self)
        co_return;
    if (result.successed()) {
        if (!result.data || !result.data->isString() || result.data->toString().isEmpty()) {
            // A success without a token cannot sign in; say so rather than
            // entering a signed-in window that every request would refuse.
            LogData::addLog(kLogTag + QStringLiteral("sign-in reply without a token"),
                            LogType::other);
            UIToast::showErrorMsg(S::current().error_loginError());
            co_return;
        }
        _loginSuccess(result.data->toString(), userName);
        co_return;
    }
    if (result.code != kTwoStepCode)
        co_return; // the cloud client has shown its error toast
    LoginTwoStepInfo step = twoStepInfo(result);
    const TwoStepHandler twoStepHandler = LoginPageHooks::current().twoStepHandler;
    // A two-step reply with no handler installed, or with no info string, ends here without a
    // message.
    if (!twoStepHandler || step.info.isEmpty())
        co_return;
    // Signs in under the username named in the reply, which can differ from what was typed, since
    // the field also accepts an email.
    step.onVerified = [self, accountName = step.username](const QString& token) {
        if (self)
            self->_loginSuccess(token, accountName);
    };
    twoStepHandler(this, step);
}

// The password is read from the field at this point, so a two-step sign-in stores whatever the
// field holds when verification ends.
void LoginPage::_loginSuccess(const QString& token, const QString& userName) {
    // The password is stored as typed (blanks included) when it is remembered.
    CloudProvider::provider().logIn(_password->text(), token, userName);
}

// Reads two sources: info from the JSON body's "info" string, and email and username from msg
// parsed as a JSON object. Any missing or wrongly typed piece stays empty; for example, a msg that
// is not JSON leaves both names blank while info can still be set.
LoginTwoStepInfo LoginPage::twoStepInfo(const BaseResponseCore& reply) {
    LoginTwoStepInfo out;
    if (reply.response && reply.response->body.isJsonObject()) {
        const QJsonValue info = reply.response->body.json.toObject().value(QStringLiteral("info"));
        if (info.isString())
            out.info = info.toString();
    }
    const QJsonDocument who = QJsonDocument::fromJson(reply.msg.toUtf8());
    if (who.isObject()) {
        const QJsonObject o = who.object();
        if (const QJsonValue v = o.value(QStringLiteral("email")); v.isString())
            out.email = v.toString();
        if (const QJsonValue v = o.value(QStringLiteral("username")); v.isString())
            out.username = v.toString();
    }
    return out;
}

void LoginPage::_openRegister() {
    const auto& registerHandler = LoginPageHooks::current().registerHandler;
    if (!registerHandler)
        return;
    const QPointer<LoginPage> self(this);
    // The handler gets a callback that fills both fields with the new account and signs in at
    // once; it does nothing if the page has gone.
    registerHandler(this, [self](const QString& name, const QString& password) {
        if (!self)
            return;
        self->_userName->setText(name);
        self->_password->setText(password);
        // Submitting validates first, so values that fail the form's validators are not sent.
        self->submitAction();
    });
}

void LoginPage::_openResetPassword() {
    // With no handler installed, the link does nothing.
    if (const auto& resetPasswordHandler = LoginPageHooks::current().resetPasswordHandler)
        resetPasswordHandler(this);
}
