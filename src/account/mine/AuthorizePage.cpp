/*
 * Asks for the password again before account management opens, with a two-factor step when the
 * service requires it. AuthorizePage validates the password and sends it with the user name from
 * the provider's record. On success it closes its dialog and pushes AccountManagerPage on the tab
 * context it was given. A two-factor reply instead closes it and opens Authorize2faPage in a new
 * dialog, carrying the reply's info token and a callback that pushes the manager. Only the tab
 * context, held weakly, and the timings are carried past the closed dialog. Authorize2faPage takes
 * a six-digit code; sending one by e-mail starts a countdown and switches its tip to e-mail mode.
 */
#include "account/mine/AuthorizePage.h"

#include "account/CodeCountdown.h"
#include "account/LoginPage.h"
#include "account/mine/AccountManagerPage.h"
#include "account/mine/MineCommon.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/StorageTool.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIFocusNode.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/inputs/UITextInputFormatter.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/theme/UIButtonStyles.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QJsonObject>
#include <QVBoxLayout>

namespace {

// The user record kept in the preferences, while a token is held.
std::optional<UserInfoM> storedUser() {
    // A missing or empty token yields no record, even when the preferences still hold one.
    if (!AppGlobalData::cloudToken() || AppGlobalData::cloudToken()->isEmpty())
        return std::nullopt;
    return StorageTool::getUserInfo();
}

QString replyInfo(const BaseResponseCore& reply) {
    // Only a JSON object body with a string "info" gives a value; everything else gives an empty
    // string.
    if (reply.response && reply.response->body.isJsonObject()) {
        const QJsonValue v = reply.response->body.json.toObject().value(QStringLiteral("info"));
        if (v.isString())
            return v.toString();
    }
    return QString();
}

} // namespace

AuthorizePage::AuthorizePage(QPointer<QWidget> tabContext, AccountManagerTimings managerTimings,
                             QWidget* parent)
    : QWidget(parent), _tab(std::move(tabContext)), _managerTimings(managerTimings) {
    setObjectName(QStringLiteral("AuthorizePage"));
    const S& s = S::current();
    _password = new UITextController({}, this);
    _passwordFocus = new UIFocusNode(this);
    _form = new AppFormState(this);

    AppTextFieldOptions o;
    o.focusNode = _passwordFocus;
    o.obscureText = true;
    o.showEye = true;
    // Same 32 character limit as the sign-in page.
    o.inputFormatters = {UIInputFilters::lengthLimit(LoginPage::kMaxInputLength)};
    o.textInputAction = UITextInputAction::done;
    o.onSubmitted = [this](const QString&) { submit(); };
    // The message is captured once, in the language current when the page is built.
    o.validator = [tip = s.account_passwordTip()](const std::optional<QString>& v) {
        return v.value_or(QString()).isEmpty() ? std::optional<QString>(tip) : std::nullopt;
    };
    o.key = QStringLiteral("AuthorizePassword");
    _passwordField = new AppTextFormField(_password, s.account_password(), o);

    auto* cancel = mine::cancelButton(this, QStringLiteral("AuthorizeCancel"));
    _apply = UIButton::deskPrimarySmall([this] { submit(); }, s.base_apply(),
                                        {.key = QStringLiteral("AuthorizeApply")});

    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(0, 8, 0, 0);
    l->setSpacing(24);
    l->addWidget(_passwordField);
    l->addWidget(mine::buttonRow({cancel, _apply}));
    l->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AppForm(_form, column));

    // Asked for once as the dialog opens; the answer is not used here.
    [](auto task) -> QCoro::Task<> {
        // The immediately called coroutine awaits the request and drops its result; the
        // constructor does not wait for it.
        co_await std::move(task);
    }(ServiceHost::get<Tessaro>().getSecurity());
}

void AuthorizePage::pushManager(QWidget* tabContext, AccountManagerTimings timings) {
    // A null context, including a destroyed tab converted from its QPointer, pushes nothing.
    if (!tabContext)
        return;
    UIRouter::pushTo([timings] { return new AccountManagerPage(timings); },
                     {.context = tabContext});
}

void AuthorizePage::submit() {
    _submit();
}

QCoro::Task<> AuthorizePage::_submit() {
    _form->validate();
    if (!_form->errors().isEmpty())
        co_return;
    const std::optional<UserInfoM>& user = CloudProvider::provider().userInfo();
    // No record: the member is left out rather than sent empty.
    const std::optional<QString> name = user ? user->username : std::nullopt;
    const QPointer<AuthorizePage> self(this);
    const UntypedResponse reply = co_await ServiceHost::get<Tessaro>().authenticationPassword(
        _password->text().trimmed(), name);
    // A dialog destroyed or no longer shown while the request was pending does nothing further.
    if (!self || !mine::isShown(self))
        co_return;
    // Copied first, so nothing after `closeRoute` reads the page's members.
    const QPointer<QWidget> tab = _tab;
    const AccountManagerTimings timings = _managerTimings;
    if (reply.successed()) {
        mine::closeRoute(this);
        pushManager(tab, timings);
        co_return;
    }
    // Any other failure code ends here, leaving the dialog open.
    if (reply.code != kTwoFactorCode)
        co_return; // the cloud client has shown the error
    const QString info = replyInfo(reply);
    mine::closeRoute(this);
    // The factory copies the token, tab and timings; the success callback ignores its string and
    // only pushes the manager.
    mine::openDeskDialog(S::current().account_2faTitle(), [info, tab, timings] {
        return new Authorize2faPage(info,
                                    [tab, timings](const QString&) { pushManager(tab, timings); });
    });
}

Authorize2faPage::Authorize2faPage(QString info, std::function<void(const QString&)> onSuccess,
                                   QWidget* parent)
    : QWidget(parent), _info(std::move(info)), _onSuccess(std::move(onSuccess)) {
    setObjectName(QStringLiteral("Authorize2faPage"));
    const S& s = S::current();
    _countdown = new CodeCountdown(this);
    // Each tick rebuilds, so the send button's label counts down.
    connect(_countdown, &CodeCountdown::ticked, this, &Authorize2faPage::_rebuild);
    _code = new UITextController({}, this);
    _codeFocus = new UIFocusNode(this);
    _form = new AppFormState(this);

    // The holder keeps the tip's place in the column while `_rebuild` swaps the tip inside it.
    _tipHolder = new QWidget;
    auto* tl = new QVBoxLayout(_tipHolder);
    tl->setContentsMargins(0, 0, 0, 0);

    AppTextFieldOptions o = mine::codeFieldOptions(_codeFocus, QStringLiteral("Authorize2faCode"));
    o.autofocus = true;
    o.validator = mine::sixDigits;
    // Typing a sixth character submits at once; the validator still checks the code.
    o.onChanged = [this](const QString& text) {
        if (text.size() == 6)
            submit();
    };
    o.onSubmitted = [this](const QString&) { submit(); };
    _codeField = new AppTextFormField(_code, s.account_verificationCode(), o);

    UIButtonStyle sendStyle = UIButtonStyles::styleFrom({.textStyle = UITextStyles::kit(16, 500)});
    // Pressed is a pale brand tint, not the disabled grey.
    sendStyle.foregroundColor = [](UIStates states) {
        // Disabled wins over pressed, and pressed over the normal brand color.
        if (states & UIState::disabled)
            return UIColor::tertiaryText();
        if (states & UIState::pressed)
            return UIColor::primaryFontDisable();
        return UIColor::primary();
    };
    _send = UIButton::text([this] { sendCode(); }, s.account_sendToEmail(),
                           {.style = sendStyle, .key = QStringLiteral("Authorize2faSend")});
    auto* cancel = mine::cancelButton(this, QStringLiteral("Authorize2faCancel"));
    _apply = UIButton::deskPrimarySmall([this] { submit(); }, s.base_apply(),
                                        {.key = QStringLiteral("Authorize2faApply")});

    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    l->addWidget(_tipHolder);
    l->addWidget(_codeField);
    l->addWidget(mine::buttonRow({_send}));
    l->addWidget(mine::buttonRow({cancel, _apply}));
    l->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AppForm(_form, column));
    _rebuild();
}

QString Authorize2faPage::sendButtonText() const {
    // Empty when the button's child is not a UIText.
    auto* t = qobject_cast<UIText*>(_send->child());
    return t ? t->text() : QString();
}

void Authorize2faPage::_rebuild() {
    const S& s = S::current();
    const QString text =
        _emailMode ? s.account_2faTip(storedUser().value_or(UserInfoM()).email.value_or(QString()))
                   : s.account_2faDigitTip();
    // The "source" property holds the text the tip was built from, so a countdown tick with
    // unchanged text keeps the existing tip.
    if (!_tip || _tip->property("source").toString() != text) {
        delete _tip;
        AppRichTip::Options to;
        to.style = UITextStyles::kit(14, 500, UIColorConfig::blackAt(0.65));
        to.activeStyle = UITextStyles::kit(14, 700, UIColor::primaryText());
        to.paddingLeft = 0;
        to.paddingTop = 0;
        to.paddingBottom = 0;
        to.key = QStringLiteral("Authorize2faTip");
        // The marked address is bold but not a link.
        UIRichTipMarkers markers{
            {QString::fromLatin1(UIRichTip::marker), KeyInfo{to.activeStyle, {}}}};
        _tip = new AppRichTip(text, markers, to);
        _tip->setProperty("source", text);
        _tipHolder->layout()->addWidget(_tip);
    }
    auto* label = qobject_cast<UIText*>(_send->child());
    // With 42 seconds left the label reads the resend text plus "(42s)" and pressing does nothing;
    // at 0 the send label and action return.
    if (_countdown->seconds() > 0) {
        if (label)
            label->setText(s.account_resend() + QStringLiteral("(%1s)").arg(_countdown->seconds()));
        _send->setOnPressed({});
    } else {
        if (label)
            label->setText(s.account_sendToEmail());
        _send->setOnPressed([this] { sendCode(); });
    }
}

void Authorize2faPage::sendCode() {
    _sendCode();
}

QCoro::Task<> Authorize2faPage::_sendCode() {
    // With no stored record, empty e-mail and name are sent.
    const UserInfoM user = storedUser().value_or(UserInfoM());
    const QPointer<Authorize2faPage> self(this);
    const UntypedResponse reply = co_await ServiceHost::get<Tessaro>().sendEmail(
        user.email.value_or(QString()), user.username.value_or(QString()));
    // On failure no countdown starts and the mode stays as it was.
    if (!self || !reply.successed())
        co_return;
    // The countdown and the mode are set before `_rebuild`, which reads both for the label and the
    // tip.
    _countdown->start();
    _emailMode = true;
    _rebuild();
    // The mailed code goes straight into its field.
    _codeFocus->requestFocus();
}

void Authorize2faPage::submit() {
    _submit();
}

QCoro::Task<> Authorize2faPage::_submit() {
    _form->validate();
    if (!_form->errors().isEmpty())
        co_return;
    std::optional<QString> email;
    // The address is sent only in e-mail mode; otherwise the optional stays empty.
    if (_emailMode)
        email = storedUser().value_or(UserInfoM()).email;
    const QPointer<Authorize2faPage> self(this);
    const UntypedResponse reply =
        co_await ServiceHost::get<Tessaro>().authCheckSecurity(_code->text(), email, _info);
    if (!self)
        co_return;
    if (!mine::isShown(this))
        co_return;
    if (reply.successed()) {
        // Copied before `closeRoute`, so the callback is not read from the page after it is
        // closed.
        auto onSuccess = _onSuccess;
        mine::closeRoute(this);
        // Receives the "info" of this reply, or an empty string.
        if (onSuccess)
            onSuccess(replyInfo(reply));
        co_return;
    }
    // An expired ticket closes the dialog and pops the navigator back to `UIRouter::rcontext()`;
    // other failures leave the dialog open for another code.
    if (reply.code == kTicketExpired) {
        mine::closeRoute(this);
        UIRouter::popUntil(UIRouter::rcontext());
    }
}
