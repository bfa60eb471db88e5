/*
 * Builds the second sign-in step: a six-digit code field, a trust-device checkbox, a send-to-email
 * button run by a CodeCountdown, and a Done button, framed by signin::framePage. Typing the sixth
 * digit or pressing Done runs submitAction. That validates through the form state, then sends the
 * code, the address (only in email mode), the trust flag and the info to Tessaro::authCheck2FA,
 * and hands a string token from the reply to onVerified. Pressing send mails a code, starts the
 * countdown, whose ticks relabel and disable the button, and switches the tip to email mode the
 * first time. Both coroutines keep a QPointer and stop if the page is gone after the wait.
 */
#include "account/signin/Check2faPage.h"

#include "account/AppCheckbox.h"
#include "account/CodeCountdown.h"
#include "account/signin/SignInPageFrame.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "core/log/LogData.h"
#include "l10n/S.h"
#include "uikit/app_style/WarpButtonStyle.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/inputs/UITextInputFormatter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <memory>

namespace {

// Text-only button with a transparent background and overlay and no splash. The disabled test
// comes first, so a disabled button that is also pressed still shows the tertiary text colour.
UIButtonStyle sendButtonStyle() {
    UIButtonStyle style;
    style.textStyle = uiAllStates(UITextStyles::kit(16, 500));
    style.foregroundColor = [](UIStates states) {
        if (states & UIState::disabled)
            return UIColor::tertiaryText();
        if (states & UIState::pressed)
            return QColor(0xD8, 0xE6, 0xE5);
        return QColor(0x36, 0xA6, 0xB3);
    };
    style.backgroundColor = uiAllStates(QColor(Qt::transparent));
    style.overlayColor = uiAllStates(QColor(Qt::transparent));
    style.padding = uiAllStates(QMarginsF(8, 4, 0, 4));
    style.splash = UISplash::none;
    return style;
}

} // namespace

// The order of steps matters: _countdown must exist before _refreshSendButton reads it, and
// _column must exist before _refreshTip adds into it.
Check2faPage::Check2faPage(QString email, QString username, QString info,
                           std::function<void(const QString&)> onVerified, QWidget* parent)
    : QWidget(parent), _email(std::move(email)), _username(std::move(username)),
      _info(std::move(info)), _onVerified(std::move(onVerified)) {
    setObjectName(QStringLiteral("Check2faPage"));
    const S& s = S::current();
    _code = new UITextController({}, this);
    _formState = new AppFormState(this);
    _countdown = new CodeCountdown(this);
    // Each tick relabels the send button, so the remaining seconds show and the button turns
    // active again when they run out.
    connect(_countdown, &CodeCountdown::ticked, this, [this] { _refreshSendButton(); });

    auto* column = new QWidget;
    _column = new QVBoxLayout(column);
    _column->setContentsMargins(24, 24, 24, 24);
    _column->setSpacing(0);
    _column->addSpacing(20);
    // _tip is still null here, so the tip is appended between the two spacings rather than
    // replacing anything.
    _refreshTip();
    _column->addSpacing(8);

    AppTextFieldOptions codeOpts;
    codeOpts.autofocus = true;
    codeOpts.keyboardType = UIKeyboardType::number;
    codeOpts.inputFormatters = {UIInputFilters::lengthLimit(kCodeLength),
                                UIInputFilters::digitsOnly()};
    // Any text that is not exactly kCodeLength characters long gets the tip as its error. The
    // filters already cap input at six digits, so in practice only a shorter code fails.
    codeOpts.validator = [tip = s.account_verificationCodeTip()](const std::optional<QString>& v) {
        return v.value_or(QString()).size() == kCodeLength ? std::nullopt
                                                           : std::optional<QString>(tip);
    };
    // The sixth digit checks the code without "Done".
    codeOpts.onChanged = [this](const QString& text) {
        // Fires on every edit that leaves exactly six characters, so a pasted six-digit code is
        // checked at once as well.
        if (text.size() == kCodeLength)
            submitAction();
    };
    codeOpts.key = QStringLiteral("Check2faCode");
    _codeField = new AppTextFormField(_code, s.account_verificationCode(), codeOpts);
    _column->addWidget(_codeField);

    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(6);
    // The box starts from _trustDevice, which is true by default, and writes every change back to
    // it; _submit reads the field, not the box.
    _trustBox = new AppCheckbox(_trustDevice, [this](bool value) { _trustDevice = value; });
    _trustBox->setObjectName(QStringLiteral("Check2faTrustBox"));
    _trustBox->setAccessibleName(s.account_trustDevice());
    rl->addWidget(_trustBox, 0, Qt::AlignVCenter);
    rl->addWidget(
        new UIText(s.account_trustDevice(), UITextStyles::kit(14, 400, UIColor::secondaryText())),
        0, Qt::AlignVCenter);
    rl->addStretch(1);
    // The button is created with no action; _refreshSendButton installs or clears its onPressed
    // depending on the countdown.
    _sendButton =
        UIButton::text({}, s.account_sendToEmail(),
                       {.style = sendButtonStyle(), .key = QStringLiteral("Check2faSend")});
    rl->addWidget(_sendButton, 0, Qt::AlignVCenter);
    _column->addWidget(row);
    _refreshSendButton();

    _column->addSpacing(25);
    _column->addStretch(1);
    _doneButton = UIButton::primary(
        [this] { submitAction(); }, s.base_done(),
        {.style = WarpButtonStyle::primaryStyle(), .key = QStringLiteral("Check2faDone")});
    _column->addWidget(_doneButton);

    // With autovalidation disabled, errors appear only when _submit calls validate.
    auto* form = new AppForm(_formState, column, AppAutovalidateMode::disabled);
    signin::framePage(this, s.account_2faTitle(), form, UIColor::white());
}

Check2faPage::~Check2faPage() = default;

int Check2faPage::countdown() const {
    return _countdown->seconds();
}

QString Check2faPage::sendButtonText() const {
    // Returns an empty string when the button's child is not a UIText.
    if (auto* t = qobject_cast<UIText*>(_sendButton->child()))
        return t->text();
    return {};
}

// Builds a fresh tip on each call. Before the first successful send it shows the
// authenticator-digit text; after that it shows the text that names the address.
void Check2faPage::_refreshTip() {
    const S& s = S::current();
    AppRichTip::Options opts;
    opts.style = UITextStyles::kit(16, 500, UIColor::primaryText());
    opts.activeStyle = UITextStyles::kit(14, 700, UIColor::primaryText());
    opts.padding = QMargins();
    opts.key = QStringLiteral("Check2faTip");
    // The marked address is highlighted only: no tap action.
    const UIRichTipMarkers markers = AppRichTip::markers();
    auto* tip = new AppRichTip(_emailMode ? s.account_2faTip(_email) : s.account_2faDigitTip(),
                               markers, opts);
    // The old tip is swapped out of the same layout slot, then hidden and deleted later rather
    // than at once.
    if (_tip) {
        // The layout hands back the item it held the old tip in.
        const std::unique_ptr<QLayoutItem> oldItem(_column->replaceWidget(_tip, tip));
        _tip->hide();
        _tip->deleteLater();
    } else {
        _column->addWidget(tip);
    }
    _tip = tip;
}

void Check2faPage::_refreshSendButton() {
    const S& s = S::current();
    const int left = _countdown->seconds();
    auto* label = qobject_cast<UIText*>(_sendButton->child());
    // While seconds remain, the label reads e.g. resend + "(42s)" and the empty action leaves the
    // button inert. At zero the label and the send action return.
    if (left > 0) {
        if (label)
            label->setText(s.account_resend() + QStringLiteral("(%1s)").arg(left));
        _sendButton->setOnPressed({});
    } else {
        if (label)
            label->setText(s.account_sendToEmail());
        _sendButton->setOnPressed([this] { sendCodeAction(); });
    }
    // The label's width changes with each tick, so the layout is asked to re-measure the button.
    _sendButton->updateGeometry();
}

void Check2faPage::sendCodeAction() {
    _send();
}

// The address and username are copied before the suspension. On a failed reply nothing changes, so
// the send button stays active and can be tried again.
QCoro::Task<> Check2faPage::_send() {
    const QPointer<Check2faPage> self(this);
    const QString email = _email;
    const QString username = _username;
    const UntypedResponse result = co_await ServiceHost::get<Tessaro>().sendEmail(email, username);
    if (!self || !result.successed())
        co_return;
    _startTime();
    // The tip is rebuilt only once, on the first successful send; later sends just restart the
    // countdown.
    if (!_emailMode) {
        _emailMode = true;
        _refreshTip();
    }
    // The mailed code goes straight into its field.
    _codeField->textField()->editor()->setFocus(Qt::OtherFocusReason);
}

void Check2faPage::_startTime() {
    _countdown->start();
    _refreshSendButton();
}

void Check2faPage::submitAction() {
    _submit();
}

QCoro::Task<> Check2faPage::_submit() {
    // A failing validation ends here without contacting the server; the error shows on the code
    // field.
    _formState->validate();
    if (!_formState->errors().isEmpty())
        co_return;
    const QPointer<Check2faPage> self(this);
    // Arguments made before the suspension: GCC drops conditional temporaries
    // inside a co_await expression twice.
    const QString code = _code->text();
    const std::optional<QString> email =
        _emailMode ? std::optional<QString>(_email) : std::optional<QString>();
    const bool trust = _trustDevice;
    const QString info = _info;
    const UntypedResponse result =
        co_await ServiceHost::get<Tessaro>().authCheck2FA(code, email, trust, info);
    if (!self || !result.successed())
        co_return;
    // Only a string payload counts as a token; a missing or non-string payload becomes an empty
    // string and is treated as a failure below.
    const QString token =
        result.data && result.data->isString() ? result.data->toString() : QString();
    if (token.isEmpty()) {
        // Signing in without a token would give a window every request refuses.
        LogData::addLog(QStringLiteral("[Check2faPage]---> check reply without a token"),
                        LogType::other);
        // The user sees a generic login error and stays on this page with the code still filled
        // in.
        UIToast::showErrorMsg(S::current().error_loginError());
        co_return;
    }
    // The page stays: signing in replaces the whole signed-out window.
    if (_onVerified)
        _onVerified(token);
}
