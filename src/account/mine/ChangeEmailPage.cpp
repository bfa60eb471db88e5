/*
 * Runs the two-step email change as two form pages that share one resend countdown. The
 * constructor builds both pages first. `_rebuild` then reads `_step`, the countdown and the two
 * code controllers to pick the visible page and rewire the Send, Next and Apply buttons; it runs
 * again on every countdown tick and every code edit. Each public action starts a coroutine that
 * awaits a Tessaro request. The coroutine stops if the page was destroyed meanwhile or the reply
 * failed, and otherwise moves the state on. Success in step 2 refreshes the user info and closes
 * the route.
 */
#include "account/mine/ChangeEmailPage.h"

#include "account/CodeCountdown.h"
#include "account/mine/MineCommon.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "core/util/StringTool.h"
#include "desktop/AppLinkTool.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIFocusNode.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/richtip/UIRichTip.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// A one-pixel line in a fixed light grey; `setAutoFillBackground` is what makes a plain QWidget
// paint its palette's Window colour at all.
QWidget* hairline() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, QColor(0xEA, 0xEA, 0xEA));
    line->setPalette(pal);
    return line;
}

// The signed-in user's address, or an empty string when there is no user info or it holds no
// email.
QString currentEmail() {
    const std::optional<UserInfoM>& user = CloudProvider::provider().userInfo();
    return user ? user->email.value_or(QString()) : QString();
}

} // namespace

ChangeEmailPage::ChangeEmailPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChangeEmailPage"));
    _countdown = new CodeCountdown(this);
    // Each tick reruns `_rebuild`, which shows the remaining seconds on the Send button or, when
    // none remain, restores its label and action.
    connect(_countdown, &CodeCountdown::ticked, this, &ChangeEmailPage::_rebuild);
    _code1 = new UITextController({}, this);
    _email = new UITextController({}, this);
    _code2 = new UITextController({}, this);
    _code1Focus = new UIFocusNode(this);
    _emailFocus = new UIFocusNode(this);
    _code2Focus = new UIFocusNode(this);
    _form1 = new AppFormState(this);
    _form2 = new AppFormState(this);

    // Page index is `_step - 1`; both pages, with their buttons assigned, must exist before
    // `_rebuild` below touches `_send1`, `_next` and `_apply`.
    _steps = new mine::StepPages;
    _steps->addPage(new AppForm(_form1, _buildStep1()));
    _steps->addPage(new AppForm(_form2, _buildStep2()));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_steps);
    _rebuild();
}

QWidget* ChangeEmailPage::_codeRow(int step) {
    const S& s = S::current();
    // Any step other than 1 gets step 2's controller, focus node, field and button; the step
    // number also ends the widget keys, e.g. "ChangeEmailCode2".
    const bool first = step == 1;
    const QString n = QString::number(step);
    AppTextFieldOptions c = mine::codeFieldOptions(first ? _code1Focus : _code2Focus,
                                                   QStringLiteral("ChangeEmailCode") + n);
    c.validator = mine::sixDigits;
    // Each edit reruns `_rebuild`, so Next or Apply becomes pressable exactly when the code
    // reaches six characters.
    c.onChanged = [this](const QString&) { _rebuild(); };
    c.onSubmitted = [this, first](const QString&) { first ? submitStep1() : submitStep2(); };
    auto* field = new AppTextFormField(first ? _code1 : _code2, s.account_verificationCode(), c);
    // This action stands only until `_rebuild` runs while this row's step is current; from then on
    // the countdown decides it.
    auto* send = UIButton::deskSecodarySmall(
        [this, first] { first ? sendStep1() : sendStep2(); }, s.account_registerSendCode(),
        {.width = 110, .height = 40, .key = QStringLiteral("ChangeEmailSend") + n});
    (first ? _code1Field : _code2Field) = field;
    (first ? _send1 : _send2) = send;

    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    l->addWidget(field, 1, Qt::AlignTop);
    l->addWidget(send, 0, Qt::AlignTop);
    return row;
}

QWidget* ChangeEmailPage::_buildStep1() {
    const S& s = S::current();
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    l->addWidget(hairline());
    UIRichTipOptions tipOpts;
    tipOpts.paddingLeft = 0;
    tipOpts.paddingRight = 0;
    tipOpts.key = QStringLiteral("ChangeEmailTip");
    const UITextStyle active = UITextStyles::kit(14, 400, QColor(0x36, 0xA6, 0xB3), 1.4);
    // Text behind the tip's marker becomes a link drawn in `active` that calls
    // `AppLinkTool::openContacts`.
    UIRichTipMarkers markers{
        {QString::fromLatin1(UIRichTip::marker),
         KeyInfo{active, [](const QString&) { AppLinkTool::openContacts(); }}}};
    tipOpts.activeStyle = active;
    l->addWidget(UIRichTip::autoTip(s.account_changeEmailTip(), markers,
                                    UITextStyles::kit(14, 400, UIColor::secondaryText(), 1.4),
                                    tipOpts));

    AppTextFieldOptions cur;
    // Read-only: the current address goes where other fields put their label, with a throwaway
    // controller owned by `w`, and "-" is shown when `currentEmail()` is empty.
    cur.enabled = false;
    cur.key = QStringLiteral("ChangeEmailCurrent");
    const QString email = currentEmail();
    _current = new AppTextFormField(new UITextController({}, w),
                                    email.isEmpty() ? QStringLiteral("-") : email, cur);
    l->addWidget(_current);

    l->addWidget(_codeRow(1));

    auto* cancel = mine::cancelButton(this, QStringLiteral("ChangeEmailCancel1"));
    // Created with no action, so it does nothing until `_rebuild` sees six characters in `_code1`.
    _next =
        UIButton::deskPrimarySmall({}, s.base_next(), {.key = QStringLiteral("ChangeEmailNext")});
    l->addWidget(mine::buttonRow({cancel, _next}));
    l->addStretch(1);
    return w;
}

QWidget* ChangeEmailPage::_buildStep2() {
    const S& s = S::current();
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    l->addWidget(hairline());
    l->addSpacing(12);

    AppTextFieldOptions e;
    e.focusNode = _emailFocus;
    e.keyboardType = UIKeyboardType::emailAddress;
    e.textInputAction = UITextInputAction::next;
    // Enter in the address field moves on to the code field instead of submitting.
    e.onSubmitted = [this](const QString&) { _code2Focus->requestFocus(); };
    // An absent value is checked as an empty string; the message is read from the current locale
    // each time validation runs.
    e.validator = [](const std::optional<QString>& v) -> std::optional<QString> {
        if (StringTool::isEmail(v.value_or(QString())))
            return std::nullopt;
        return S::current().account_emailAddressTip();
    };
    e.key = QStringLiteral("ChangeEmailNew");
    _emailField = new AppTextFormField(_email, s.account_newEmailAddress(), e);
    l->addWidget(_emailField);

    l->addWidget(_codeRow(2));

    auto* cancel = mine::cancelButton(this, QStringLiteral("ChangeEmailCancel2"));
    _apply =
        UIButton::deskPrimarySmall({}, s.base_apply(), {.key = QStringLiteral("ChangeEmailApply")});
    l->addWidget(mine::buttonRow({cancel, _apply}));
    l->addStretch(1);
    return w;
}

// Reads the caption of a button whose child is a UIText; a null button or any other child gives an
// empty string.
QString ChangeEmailPage::buttonText(UIButton* b) {
    auto* t = b ? qobject_cast<UIText*>(b->child()) : nullptr;
    return t ? t->text() : QString();
}

void ChangeEmailPage::_rebuild() {
    const S& s = S::current();
    _steps->setCurrentIndex(_step - 1);
    // Only the visible step's Send button is rewired; the other keeps whatever action it last had.
    UIButton* send = _step == 1 ? _send1 : _send2;
    auto* label = qobject_cast<UIText*>(send->child());
    // While seconds remain, e.g. 42, the label reads "42s" and the empty action makes the button
    // do nothing.
    if (_countdown->seconds() > 0) {
        if (label)
            label->setText(QStringLiteral("%1s").arg(_countdown->seconds()));
        send->setOnPressed({});
    } else {
        if (label)
            label->setText(s.account_registerSendCode());
        send->setOnPressed(_step == 1 ? UIButton::Action([this] { sendStep1(); })
                                      : UIButton::Action([this] { sendStep2(); }));
    }
    // Counts characters only: "12345" leaves Next inert, while "123456" wires it to submitStep1.
    _next->setOnPressed(_code1->text().size() == 6 ? UIButton::Action([this] { submitStep1(); })
                                                   : UIButton::Action());
    _apply->setOnPressed(_code2->text().size() == 6 ? UIButton::Action([this] { submitStep2(); })
                                                    : UIButton::Action());
}

void ChangeEmailPage::sendStep1() {
    _sendStep1();
}

QCoro::Task<> ChangeEmailPage::_sendStep1() {
    // The page can be destroyed while the request is awaited; `self` then turns null and every
    // member access after the co_await is skipped.
    const QPointer<ChangeEmailPage> self(this);
    const UntypedResponse reply =
        co_await ServiceHost::get<Tessaro>().userSendOriginalEmail(currentEmail());
    // A failed send starts no countdown, so `_rebuild` keeps the button pressable for another try.
    if (!self || !reply.successed())
        co_return;
    _countdown->start();         // the label follows at the first tick
    _code1Focus->requestFocus(); // the mailed code goes straight into its field
}

void ChangeEmailPage::submitStep1() {
    _submitStep1();
}

QCoro::Task<> ChangeEmailPage::_submitStep1() {
    if (QWidget* f = focusWidget())
        f->clearFocus();
    const QPointer<ChangeEmailPage> self(this);
    const UntypedResponse reply =
        co_await ServiceHost::get<Tessaro>().userCheckOriginalEmail(_code1->text());
    if (!self || !reply.successed())
        co_return;
    // The countdown is shared, so it is stopped here; otherwise step 2's Send button would stay
    // blocked by seconds left over from step 1.
    _countdown->cancel();
    _step = 2;
    _rebuild();
    // The next step's first empty field takes the keyboard.
    UIFocus::focusInitial(this);
}

void ChangeEmailPage::sendStep2() {
    _sendStep2();
}

QCoro::Task<> ChangeEmailPage::_sendStep2() {
    // Trimmed before the check, so surrounding blanks do not reject an address; an invalid one
    // sends no request and puts the cursor in the address field.
    const QString address = _email->text().trimmed();
    if (!StringTool::isEmail(address)) {
        _emailFocus->requestFocus();
        co_return;
    }
    const QPointer<ChangeEmailPage> self(this);
    const UntypedResponse reply = co_await ServiceHost::get<Tessaro>().userSendEmail(address);
    if (!self || !reply.successed())
        co_return;
    _countdown->start();
    _code2Focus->requestFocus(); // the mailed code goes straight into its field
}

void ChangeEmailPage::submitStep2() {
    _submitStep2();
}

QCoro::Task<> ChangeEmailPage::_submitStep2() {
    // Runs both step-2 validators, `isEmail` on the address and `mine::sixDigits` on the code; any
    // error stops before the request.
    _form2->validate();
    if (!_form2->errors().isEmpty())
        co_return;
    const QPointer<ChangeEmailPage> self(this);
    const UntypedResponse reply =
        co_await ServiceHost::get<Tessaro>().modifyEmail(_email->text(), _code2->text());
    if (!self || !reply.successed())
        co_return;
    UIToast::showSuccessMsg(S::current().base_success());
    // Asks the provider for the user info again; that is what `currentEmail()` reads.
    CloudProvider::provider().getUserInfo();
    mine::closeRoute(this);
}
