/*
 * Lets a signed-in user set a new password, judged live against three rules. Every edit of the
 * first field, and every change in its focus, reruns `_rebuild`. That recolours the three rule
 * lines from `rulesOf` and shows them only while the field has focus. Apply, or Enter in the
 * retype field, validates the form and sends both entries through Tessaro. On success it replaces
 * any remembered password and signs out.
 */
#include "account/mine/ChangePasswordPage.h"

#include "account/PasswordRuleText.h"
#include "account/mine/MineCommon.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "core/log/LogData.h"
#include "core/storage/StorageTool.h"
#include "core/util/StringTool.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIFocusNode.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/inputs/UITextInputFormatter.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIPressHold.h"
#include "uikit/widgets/UIText.h"

#include <QVBoxLayout>

namespace {

// Caps both fields' input; `rulesOf` repeats 32 as the upper bound of the length rule.
constexpr int kMaxLength = 32;

// A rule not yet judged falls through to the theme's tertiary text colour; the other two states
// use fixed colours.
QColor ruleColour(ChangePasswordPage::Rule r) {
    switch (r) {
    case ChangePasswordPage::Rule::met:
        return QColor(0x36, 0xA6, 0xB3);
    case ChangePasswordPage::Rule::notMet:
        return QColor(0xE0, 0x4C, 0x7E);
    case ChangePasswordPage::Rule::notYet:
        break;
    }
    return UIColor::tertiaryText();
}

// An empty input is never judged: it stays notYet whatever `met` says, so blank fields show
// neutral lines.
ChangePasswordPage::Rule rule(const QString& looked, bool met) {
    if (looked.isEmpty())
        return ChangePasswordPage::Rule::notYet;
    return met ? ChangePasswordPage::Rule::met : ChangePasswordPage::Rule::notMet;
}

} // namespace

ChangePasswordPage::Rules ChangePasswordPage::rulesOf(const QString& password) {
    const QString trimmed = password.trimmed();
    Rules r;
    // Length counts the trimmed text: "  abcdefghi  " trims to 9 characters and fails, while 10 to
    // 32 passes; a password of blanks only trims to empty and stays notYet here.
    r.length = rule(trimmed, trimmed.size() >= 10 && trimmed.size() <= 32);
    r.classes = rule(password, StringTool::checkPasswordFormat(password));
    // As typed: a blank at either end would be trimmed away at sign-in, so a
    // password that holds one could never be entered again.
    r.chars = rule(password, StringTool::checkPasswordChars(password));
    return r;
}

ChangePasswordPage::ChangePasswordPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ChangePasswordPage"));
    const S& s = S::current();
    _password = new UITextController({}, this);
    _retype = new UITextController({}, this);
    _passwordFocus = new UIFocusNode(this);
    _retypeFocus = new UIFocusNode(this);
    _form = new AppFormState(this);

    AppTextFieldOptions p;
    p.focusNode = _passwordFocus;
    p.obscureText = true;
    p.showEye = true;
    // Input is capped at 32 characters and CJK characters are refused as they are typed; the
    // retype field below has only the length cap.
    p.inputFormatters = {UIInputFilters::lengthLimit(kMaxLength), UIInputFilters::denyCjk()};
    p.textInputAction = UITextInputAction::next;
    p.onSubmitted = [this](const QString&) { _retypeFocus->requestFocus(); };
    p.onChanged = [this](const QString&) { _rebuild(); };
    // A failing password gets `AppTextField::errorMarker` rather than a message; the coloured rule
    // lines show which rule failed.
    p.validator = [](const std::optional<QString>& v) -> std::optional<QString> {
        if (rulesOf(v.value_or(QString())).acceptable())
            return std::nullopt;
        return QString::fromLatin1(AppTextField::errorMarker);
    };
    p.key = QStringLiteral("ChangePasswordNew");
    _passwordField = new AppTextFormField(_password, s.account_password(), p);

    _rules = new QWidget;
    _rules->setObjectName(QStringLiteral("ChangePasswordRules"));
    auto* rl = new QVBoxLayout(_rules);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    const QString texts[3] = {s.account_registerPasswordTip1(), s.account_registerPasswordTip2(),
                              passwordrules::allowedCharacters()};
    for (int i = 0; i < 3; ++i) {
        _ruleText[i] = new UIText(texts[i]);
        rl->addWidget(_ruleText[i]);
    }
    _rules->setVisible(false);
    // A press that takes the focus away hides the lines once the click is over.
    connect(_passwordFocus, &UIFocusNode::focusChanged, this,
            [this] { UIPressHold::afterRelease(this, [this] { _rebuild(); }); });

    AppTextFieldOptions r;
    r.focusNode = _retypeFocus;
    r.obscureText = true;
    r.showEye = true;
    r.inputFormatters = {UIInputFilters::lengthLimit(kMaxLength)};
    r.textInputAction = UITextInputAction::done;
    // Enter does what Apply does.
    r.onSubmitted = [this](const QString&) { submit(); };
    // Compares with the first field's text when validation runs, so editing the first field after
    // the retype can turn a match into an error.
    r.validator = [this](const std::optional<QString>& v) -> std::optional<QString> {
        const QString text = v.value_or(QString());
        if (text.isEmpty())
            return S::current().account_retypeNewPasswordTip1();
        if (text != _password->text())
            return S::current().account_retypeNewPasswordTip2();
        return std::nullopt;
    };
    r.key = QStringLiteral("ChangePasswordRetype");
    _retypeField = new AppTextFormField(_retype, s.account_retypeNewPassword(), r);

    auto* cancel = mine::cancelButton(this, QStringLiteral("ChangePasswordCancel"));
    _apply = UIButton::deskPrimarySmall([this] { submit(); }, s.base_apply(),
                                        {.key = QStringLiteral("ChangePasswordApply")});

    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(0, 8, 0, 0);
    l->setSpacing(8);
    l->addWidget(_passwordField);
    l->addWidget(_rules);
    l->addSpacing(8);
    l->addWidget(_retypeField);
    l->addSpacing(16);
    l->addWidget(mine::buttonRow({cancel, _apply}));
    l->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // AppForm ties both fields to `_form`, whose validate() runs their validators.
    outer->addWidget(new AppForm(_form, column));
    // Starts with every line notYet and the lines hidden, since nothing is typed or focused yet.
    _rebuild();
}

void ChangePasswordPage::_rebuild() {
    const Rules r = rulesOf(_password->text());
    const Rule states[3] = {r.length, r.classes, r.chars};
    for (int i = 0; i < 3; ++i)
        _ruleText[i]->setTextStyle(UITextStyles::kit(14, 400, ruleColour(states[i]), 1.3));
    // This line, rerun on each focus change, is what shows and hides the rules.
    _rules->setVisible(_passwordFocus->hasFocus());
}

void ChangePasswordPage::submit() {
    _submit();
}

QCoro::Task<> ChangePasswordPage::_submit() {
    // Both validators must pass: all three rules met, and a retype that is not empty and matches.
    _form->validate();
    if (!_form->errors().isEmpty())
        co_return;
    // Sent as typed; the rules let no blank through.
    const UntypedResponse reply =
        co_await ServiceHost::get<Tessaro>().modifyPassword(_password->text(), _retype->text());
    if (!reply.successed())
        co_return;
    // The next sign-in uses the new password: a remembered one is replaced by
    // it (the user name stays), so the sign-in page does not offer the old.
    if (StorageTool::cloudPwd() && !StorageTool::saveCloudPwd(_password->text())) {
        LogData::addLog(QStringLiteral("[ChangePassword] the remembered password could not be "
                                       "replaced; it is forgotten"));
        StorageTool::saveCloudPwd(std::nullopt);
    }
    // Runs after any successful change, whether or not a password was remembered.
    CloudProvider::provider().logOut();
}
