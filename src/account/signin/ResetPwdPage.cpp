/*
 * Builds the two pages of the password reset. On ResetPwdPage, every write to the email
 * controller, whether typed or programmatic, re-runs _refreshButton, which arms or clears the send
 * button. Either the button or Enter calls submitAction, which starts the _submit coroutine.
 * _submit validates the form, sends the trimmed address to Tessaro's resetPasswordByEmail and,
 * only if the page still exists and the call succeeded, replaces itself with OpenEmailPage.
 * OpenEmailPage shows that the mail was sent and offers a back button that pops it.
 */
#include "account/signin/ResetPwdPage.h"

#include "account/signin/SignInPageFrame.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "core/util/StringTool.h"
#include "l10n/S.h"
#include "uikit/app_style/WarpButtonStyle.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIText.h"

#include <QPointer>
#include <QVBoxLayout>

ResetPwdPage::ResetPwdPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ResetPwdPage"));
    const S& s = S::current();
    // Starts empty, so the first _refreshButton leaves the send button without an action.
    _email = new UITextController({}, this);
    _formState = new AppFormState(this);

    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(32, 24, 32, 24);
    l->setSpacing(0);

    AppTextFieldOptions opts;
    opts.keyboardType = UIKeyboardType::emailAddress;
    opts.onChanged = [this](const QString&) { _refreshButton(); };
    // Enter does what the page's button does, while it can.
    opts.textInputAction = UITextInputAction::done;
    opts.onSubmitted = [this](const QString&) {
        // Checks the button rather than the text, so Enter in an empty field does nothing, just as
        // the disabled button does.
        if (_sendButton->hasAction())
            submitAction();
    };
    // The address as typed: blanks around it are refused here although the
    // request would carry it trimmed.
    opts.validator = [tip = s.account_emailAddressTip()](const std::optional<QString>& v) {
        // value_or turns a missing value into an empty string before the check; nullopt means the
        // address is valid, otherwise the tip text is the error.
        return StringTool::isEmail(v.value_or(QString())) ? std::nullopt
                                                          : std::optional<QString>(tip);
    };
    opts.key = QStringLiteral("ResetPwdEmail");
    _emailField = new AppTextFormField(_email, s.account_registerEmailAddress(), opts);
    l->addWidget(_emailField);
    l->addStretch(1);
    _sendButton = UIButton::primary(
        {}, s.account_sendEmail(),
        {.style = WarpButtonStyle::primaryStyle(), .key = QStringLiteral("ResetPwdSend")});
    l->addWidget(_sendButton);
    l->addSpacing(32);
    // Programmatic writes count as edits too.
    connect(_email, &UITextController::changed, this, &ResetPwdPage::_refreshButton);
    // Run once here so the button state matches the empty field before any edit arrives.
    _refreshButton();

    // Autovalidation is disabled, so the field is checked by the validate call in _submit and not
    // while the user types.
    auto* form = new AppForm(_formState, column, AppAutovalidateMode::disabled);
    signin::framePage(this, s.account_resetPassword(), form, UIColor::white());
}

ResetPwdPage::~ResetPwdPage() = default;

void ResetPwdPage::_refreshButton() {
    // Only empty text clears the action; any other text, even blanks alone, arms the button and
    // leaves the rejection to the validator.
    if (_email->text().isEmpty())
        _sendButton->setOnPressed({});
    else
        _sendButton->setOnPressed([this] { submitAction(); });
}

void ResetPwdPage::submitAction() {
    // The returned task is dropped: the coroutine runs until its first suspension, and then this
    // call returns.
    _submit();
}

QCoro::Task<> ResetPwdPage::_submit() {
    _formState->validate();
    if (!_formState->errors().isEmpty())
        co_return;
    const QString email = _email->text().trimmed();
    // Taken before the await because the page may be destroyed while the request is pending; self
    // then reads null.
    const QPointer<ResetPwdPage> self(this);
    const UntypedResponse result = co_await ServiceHost::get<Tessaro>().resetPasswordByEmail(email);
    if (!self || !result.successed())
        co_return;
    // With replace set, OpenEmailPage takes this page's place, so going back from it skips the
    // form. The address is captured by value.
    UIRouter::pushTo([email] { return new OpenEmailPage(email); },
                     {.context = this, .replace = true});
}

OpenEmailPage::OpenEmailPage(QString email, QWidget* parent)
    : QWidget(parent), _email(std::move(email)) {
    setObjectName(QStringLiteral("OpenEmailPage"));
    const S& s = S::current();
    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(24, 24, 24, 24);
    l->setSpacing(0);
    l->addSpacing(24);
    auto* title =
        new UIText(s.account_emailSent(), UITextStyles::kit(20, 500, UIColor::primaryText()));
    title->setObjectName(QStringLiteral("OpenEmailTitle"));
    l->addWidget(title);

    AppRichTip::Options opts;
    opts.paddingTop = 16;
    opts.key = QStringLiteral("OpenEmailTip");
    // The address is highlighted only: no tap action.
    const UIRichTipMarkers markers = AppRichTip::markers();
    _tip = new AppRichTip(s.account_sendEmailText(_email), markers, opts);
    l->addWidget(_tip);
    l->addStretch(3);
    // Pops with this page as context, returning to whatever lies beneath it.
    _back = UIButton::primary(
        [this] { UIRouter::pop(this); }, s.base_back(),
        {.style = WarpButtonStyle::primaryStyle(), .key = QStringLiteral("OpenEmailBack")});
    // Beside the bar's back control a reader hears where this one leads.
    UIAccessible::setName(_back, [] {
        const S& s = S::current();
        return UIAccessible::actionOn(s.base_back(), s.account_login());
    });
    // The page opens on its one action, and a reader hears with it that the
    // mail went.
    UIFocus::setInitial(this, _back);
    _back->setAccessibleDescription(_tip->plainText());
    l->addWidget(_back);
    l->addSpacing(32);

    // No bar colour here, so the bar keeps the kit's default, unlike the white bar of the form
    // page.
    signin::framePage(this, s.account_resetPassword(), column, std::nullopt);
}
