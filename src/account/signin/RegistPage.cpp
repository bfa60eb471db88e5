/*
 * Builds the sign-up page inside a scrolled AppForm framed by signin::framePage: an optional
 * region row, username and password fields each with a live rule list, a confirmation, an email, a
 * code with a countdown-driven send button, the terms checkbox and the Sign Up button. _refresh
 * recolours both rule lists from usernameRules and passwordRules on every edit and focus change,
 * and gives Sign Up an action only while a name is typed. submitAction validates the form, asks
 * for the terms through a dialog when they are not yet agreed, then calls Tessaro::registerUser
 * and hands the name and password to onRegistered. Sending the code checks the address, calls
 * sendEmailCode and starts the countdown.
 */
#include "account/signin/RegistPage.h"

#include "account/CodeCountdown.h"
#include "account/PasswordRuleText.h"
#include "account/signin/SignInPageFrame.h"
#include "account/signin/TermsCheckView.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "core/config/ChannelType.h"
#include "core/util/StringTool.h"
#include "l10n/S.h"
#include "uikit/app_style/AppDialog.h"
#include "uikit/app_style/WarpButtonStyle.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/icons/UIIcons.h"
#include "uikit/inputs/UIFocusNode.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/inputs/UITextInputFormatter.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/theme/UIButtonStyles.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UIScroll.h"
#include "uikit/widgets/UIText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Neutral wins over the test result, so a rule shows grey rather than red while its input is
// empty. For example, judge(true, false) gives neutral and judge(false, false) gives fail.
RegistRule judge(bool neutral, bool passes) {
    if (neutral)
        return RegistRule::neutral;
    return passes ? RegistRule::pass : RegistRule::fail;
}

// A failing field gets AppTextField::errorMarker in place of a message. The detail is left to the
// rule list that is passed as the field's error widget.
std::optional<QString> ruleVerdict(bool valid) {
    return valid ? std::nullopt
                 : std::optional<QString>(QString::fromLatin1(AppTextField::errorMarker));
}

// The region row's frame: the row's own button paints over a decoration of
// the row, so the line is drawn around it instead.
class RegionFrame : public QWidget {
public:
    // The one-pixel margin leaves room for the border that paintEvent draws around the row.
    explicit RegionFrame(QWidget* row) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(1, 1, 1, 1);
        l->addWidget(row);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Draws an 8-radius, one-pixel border over the whole widget rect; the row sits inside the
        // margin.
        UIPaint::decoration(
            p, QRectF(rect()),
            UIDecoration{.radius = 8, .border = UIBorderSide{QColor(0xD9, 0xD9, 0xD9), 1.0}});
    }
};

} // namespace

// Every line starts neutral in the tertiary colour. _lines and _states grow together, so index i
// refers to the same rule in both.
RegistRuleList::RegistRuleList(const QStringList& lines, QWidget* parent) : QWidget(parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    for (const QString& line : lines) {
        auto* t = new UIText(line, UITextStyles::kit(14, 400, colorOf(RegistRule::neutral), 1.3));
        l->addWidget(t);
        _lines.append(t);
        _states.append(RegistRule::neutral);
    }
}

void RegistRuleList::setStates(const QList<RegistRule>& states) {
    // Only the first min(lines, states) entries change. Extra states are ignored, and lines
    // without a state keep their old colour.
    for (int i = 0; i < _lines.size() && i < states.size(); ++i) {
        _states[i] = states[i];
        _lines[i]->setTextStyle(UITextStyles::kit(14, 400, colorOf(states[i]), 1.3));
    }
}

QColor RegistRuleList::colorOf(RegistRule rule) {
    switch (rule) {
    case RegistRule::pass:
        return QColor(0x36, 0xA6, 0xB3);
    case RegistRule::fail:
        return QColor(0xE0, 0x4C, 0x7E);
    // Neutral, and any value the switch does not name, falls through to the tertiary text colour.
    case RegistRule::neutral:
        break;
    }
    return UIColor::tertiaryText();
}

// Region code and display name. The first entry is the default: the constructor takes its code as
// _region and its name as the row's initial label.
const QList<QPair<QString, QString>>& RegistPage::regions() {
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("jp"), QStringLiteral("Asia Pacific")},
        {QStringLiteral("us"), QStringLiteral("America")},
        {QStringLiteral("eu"), QStringLiteral("Europe")},
    };
    return table;
}

// Rules in display order: length 5 to kUsernameMax, judged on the trimmed text; the first
// character; and the allowed characters, judged on the raw text. For example, "abc" gives fail for
// the length rule, and an empty string gives three neutrals.
QList<RegistRule> RegistPage::usernameRules(const QString& text) {
    const QString trimmed = text.trimmed();
    return {
        judge(trimmed.isEmpty(), trimmed.size() >= 5 && trimmed.size() <= kUsernameMax),
        judge(text.isEmpty(), StringTool::isFirstCharacte(text.left(1))),
        judge(text.isEmpty(), StringTool::isUsername(text)),
    };
}

// Rules in display order: length 10 to kPasswordMax, format, and allowed characters, all judged on
// the untrimmed text. An empty password leaves all three neutral.
QList<RegistRule> RegistPage::passwordRules(const QString& text) {
    return {
        judge(text.isEmpty(), text.size() >= 10 && text.size() <= kPasswordMax),
        judge(text.isEmpty(), StringTool::checkPasswordFormat(text)),
        judge(text.isEmpty(), StringTool::checkPasswordChars(text)),
    };
}

// Neutral does not count as a pass, so empty input fails validation even though its rules show
// grey. An empty list passes.
bool RegistPage::allPass(const QList<RegistRule>& rules) {
    return std::all_of(rules.begin(), rules.end(),
                       [](RegistRule r) { return r == RegistRule::pass; });
}

// _region defaults to the first table code even when the region row is never built, so
// registerUser always receives a region.
RegistPage::RegistPage(RegisteredAction onRegistered, QWidget* parent)
    : QWidget(parent), _onRegistered(std::move(onRegistered)), _region(regions().first().first) {
    setObjectName(QStringLiteral("RegistPage"));
    const S& s = S::current();
    _name = new UITextController({}, this);
    _pwd = new UITextController({}, this);
    _confirm = new UITextController({}, this);
    _email = new UITextController({}, this);
    _code = new UITextController({}, this);
    _nameFocus = new UIFocusNode(this);
    _pwdFocus = new UIFocusNode(this);
    _confirmFocus = new UIFocusNode(this);
    _emailFocus = new UIFocusNode(this);
    _codeFocus = new UIFocusNode(this);
    _formState = new AppFormState(this);
    _countdown = new CodeCountdown(this);
    // Each countdown tick relabels the send button.
    connect(_countdown, &CodeCountdown::ticked, this, [this] { _refreshSendButton(); });
    // The rule lists follow the focus.
    connect(_nameFocus, &UIFocusNode::focusChanged, this, [this] { _refresh(); });
    connect(_pwdFocus, &UIFocusNode::focusChanged, this, [this] { _refresh(); });

    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(24, 24, 24, 24);
    l->setSpacing(0);

    // 1. Region row: not offered in the channels of the Chinese cloud.
    if (!isChinaChannel(currentChannelType())) {
        // The arrow doubles as the popup menu's anchor. _regionAnchor stays null when this row is
        // skipped, and _showRegionMenu then returns early.
        auto* arrow = UIIcons::angleDown({.color = UIColor::tertiaryText()});
        _regionAnchor = arrow;
        _regionName = new UIText(regions().first().second, UITextStyles::rowItemTitle());
        _regionName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* row = new UIRowItem({.titleText = s.account_registerRegion(),
                                   .status = _regionName,
                                   .trailing = arrow,
                                   .height = 36,
                                   .padding = QMargins(12, 4, 12, 4),
                                   .onTap = [this] { _showRegionMenu(); },
                                   .radius = 8,
                                   .statusExpanded = true,
                                   .backgroundColor = QColor(Qt::transparent)});
        // The row's title is restyled after construction, and only when it is a UIText.
        if (auto* title = qobject_cast<UIText*>(row->titleWidget()))
            title->setTextStyle(UITextStyles::kit(14, 400, UIColor::primaryText()));
        auto* frame = new RegionFrame(row);
        frame->setObjectName(QStringLiteral("RegistRegion"));
        _regionRow = frame;
        l->addWidget(frame);
        l->addSpacing(16);
    }

    // 2. User name, with its rule list.
    _nameRules =
        new RegistRuleList({s.account_registerUsernameTip1(), s.account_registerUsernameTip2(),
                            s.account_registerUsernameTip3()});
    AppTextFieldOptions nameOpts;
    nameOpts.focusNode = _nameFocus;
    nameOpts.error = _nameRules;
    // The length filter caps input at kUsernameMax, so the upper bound of the length rule is
    // reached only through the filter.
    nameOpts.inputFormatters = {UIInputFilters::lengthLimit(kUsernameMax),
                                UIInputFilters::denyCjk()};
    nameOpts.textInputAction = UITextInputAction::next;
    // Enter on the name moves the focus to the password field.
    nameOpts.onSubmitted = [this](const QString&) { _pwdFocus->requestFocus(); };
    nameOpts.onChanged = [this](const QString&) { _refresh(); };
    // The validator recomputes the rules from the value it is given rather than reading the
    // controller.
    nameOpts.validator = [](const std::optional<QString>& v) {
        return ruleVerdict(allPass(usernameRules(v.value_or(QString()))));
    };
    nameOpts.key = QStringLiteral("RegistUsername");
    _nameField = new AppTextFormField(_name, s.account_username(), nameOpts);
    l->addWidget(_nameField);
    l->addSpacing(16);

    // 3. Password, with its rule list.
    _pwdRules =
        new RegistRuleList({s.account_registerPasswordTip1(), s.account_registerPasswordTip2(),
                            passwordrules::allowedCharacters()});
    AppTextFieldOptions pwdOpts;
    pwdOpts.focusNode = _pwdFocus;
    pwdOpts.error = _pwdRules;
    pwdOpts.inputFormatters = {UIInputFilters::lengthLimit(kPasswordMax),
                               UIInputFilters::denyCjk()};
    pwdOpts.obscureText = true;
    pwdOpts.showEye = true;
    pwdOpts.textInputAction = UITextInputAction::next;
    pwdOpts.onSubmitted = [this](const QString&) { _confirmFocus->requestFocus(); };
    pwdOpts.onChanged = [this](const QString&) { _refresh(); };
    pwdOpts.validator = [](const std::optional<QString>& v) {
        return ruleVerdict(allPass(passwordRules(v.value_or(QString()))));
    };
    pwdOpts.key = QStringLiteral("RegistPassword");
    _pwdField = new AppTextFormField(_pwd, s.account_password(), pwdOpts);
    l->addWidget(_pwdField);
    l->addSpacing(12);

    // 4. Confirmation: no character filter, so it holds what was typed.
    AppTextFieldOptions confirmOpts;
    confirmOpts.focusNode = _confirmFocus;
    // Only a length cap applies here, so characters the password field rejects can still be typed
    // into the confirmation.
    confirmOpts.inputFormatters = {UIInputFilters::lengthLimit(kPasswordMax)};
    confirmOpts.obscureText = true;
    confirmOpts.showEye = true;
    confirmOpts.textInputAction = UITextInputAction::next;
    confirmOpts.onSubmitted = [this](const QString&) { _emailFocus->requestFocus(); };
    confirmOpts.validator = [this, tip = s.account_passwordNotMatch()](
                                const std::optional<QString>& v) -> std::optional<QString> {
        // The confirmation is compared with the trimmed password; while the password is empty or
        // blank, every confirmation fails.
        const QString password = _pwd->text().trimmed();
        if (!password.isEmpty() && v.value_or(QString()) == password)
            return std::nullopt;
        return tip;
    };
    confirmOpts.key = QStringLiteral("RegistConfirm");
    _confirmField =
        new AppTextFormField(_confirm, s.account_registerConfirmPassword(), confirmOpts);
    l->addWidget(_confirmField);
    l->addSpacing(12);

    // 5. E-mail address.
    AppTextFieldOptions emailOpts;
    emailOpts.focusNode = _emailFocus;
    emailOpts.keyboardType = UIKeyboardType::emailAddress;
    emailOpts.textInputAction = UITextInputAction::next;
    emailOpts.onSubmitted = [this](const QString&) { _codeFocus->requestFocus(); };
    // The address must pass StringTool::isEmail; any other value gets the address tip as its
    // error.
    emailOpts.validator = [tip = s.account_registerEmailTip()](const std::optional<QString>& v) {
        return StringTool::isEmail(v.value_or(QString())) ? std::nullopt
                                                          : std::optional<QString>(tip);
    };
    emailOpts.key = QStringLiteral("RegistEmail");
    _emailField = new AppTextFormField(_email, s.account_registerEmailAddress(), emailOpts);
    l->addWidget(_emailField);
    l->addSpacing(8);

    // 6. Code and its send button.
    auto* codeRow = new QWidget;
    auto* cl = new QHBoxLayout(codeRow);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(8);
    AppTextFieldOptions codeOpts;
    codeOpts.focusNode = _codeFocus;
    codeOpts.keyboardType = UIKeyboardType::number;
    codeOpts.inputFormatters = {UIInputFilters::lengthLimit(kCodeLength),
                                UIInputFilters::digitsOnly()};
    codeOpts.textInputAction = UITextInputAction::done;
    // The code field's "done" action submits the whole form.
    codeOpts.onSubmitted = [this](const QString&) { submitAction(); };
    codeOpts.validator = [tip = s.account_verificationCodeTip()](const std::optional<QString>& v) {
        return v.value_or(QString()).size() == kCodeLength ? std::nullopt
                                                           : std::optional<QString>(tip);
    };
    codeOpts.key = QStringLiteral("RegistCode");
    _codeField = new AppTextFormField(_code, s.account_verificationCode(), codeOpts);
    cl->addWidget(_codeField, 1, Qt::AlignTop);
    auto* sendBox = new QWidget;
    // The fixed 44-pixel box lets the 40-pixel button centre itself beside the top-aligned code
    // field.
    sendBox->setFixedHeight(44);
    auto* sl = new QVBoxLayout(sendBox);
    sl->setContentsMargins(0, 0, 0, 0);
    _sendButton = UIButton::deskSecodarySmall(
        {}, s.account_registerSendCode(),
        {.width = 110, .height = 40, .key = QStringLiteral("RegistSendCode")});
    sl->addWidget(_sendButton, 0, Qt::AlignCenter);
    cl->addWidget(sendBox, 0, Qt::AlignTop);
    l->addWidget(codeRow);
    // The first call installs the send action and its label, since the button was created with
    // none.
    _refreshSendButton();

    // 7. Terms and "Sign Up" at the bottom.
    l->addStretch(1);
    l->addSpacing(16);
    // The terms view starts from _agreed and routes every change through _setAgreed, so the flag
    // and the view stay in step.
    _terms = new CheckTermView(_agreed, [this](bool value) { _setAgreed(value); });
    l->addWidget(_terms);
    l->addSpacing(12);
    _signUpButton = UIButton::primary(
        {}, s.account_registerSignUp(),
        {.style = WarpButtonStyle::primaryStyle(), .key = QStringLiteral("RegistSignUp")});
    l->addWidget(_signUpButton);
    l->addSpacing(12);
    // Beyond the fields' onChanged callbacks, _refresh also runs on every change signalled by the
    // name and password controllers.
    connect(_name, &UITextController::changed, this, [this] { _refresh(); });
    connect(_pwd, &UITextController::changed, this, [this] { _refresh(); });
    // Initial pass: both rule lists are neutral and Sign Up has no action, because the name is
    // empty.
    _refresh();

    // With autovalidation disabled, field errors appear only when _submit calls validate.
    auto* form = new AppForm(_formState, column, AppAutovalidateMode::disabled);
    QScrollArea* scroll = UIScroll::vertical(form, QStringLiteral("RegistScroll"));
    form->setAutoFillBackground(false);
    signin::framePage(this, s.account_registerSignUp(), scroll, UIColor::white());
}

RegistPage::~RegistPage() = default;

int RegistPage::countdown() const {
    return _countdown->seconds();
}

QString RegistPage::sendButtonText() const {
    if (auto* t = qobject_cast<UIText*>(_sendButton->child()))
        return t->text();
    return {};
}

void RegistPage::_refresh() {
    _nameRules->setStates(usernameRules(_name->text()));
    _pwdRules->setStates(passwordRules(_pwd->text()));
    // Sign Up is inert only while the raw name is empty; a name of spaces still enables it, and
    // validation then rejects it.
    if (_name->text().isEmpty())
        _signUpButton->setOnPressed({});
    else
        _signUpButton->setOnPressed([this] { submitAction(); });
}

void RegistPage::_refreshSendButton() {
    const int left = _countdown->seconds();
    auto* label = qobject_cast<UIText*>(_sendButton->child());
    if (left > 0) {
        if (label)
            label->setText(QStringLiteral("%1s").arg(left));
        _sendButton->setOnPressed({});
    } else {
        if (label)
            label->setText(S::current().account_registerSendCode());
        _sendButton->setOnPressed([this] { sendCodeAction(); });
    }
}

void RegistPage::_setAgreed(bool value) {
    // Sets both the flag and the view; the dialog's Agree button relies on this to tick the box
    // before resubmitting.
    _agreed = value;
    _terms->setValue(value);
}

void RegistPage::_showRegionMenu() {
    if (!_regionAnchor)
        return;
    const QPointer<RegistPage> self(this);
    // The item list is built on each opening. The current region gets a check mark, and each item
    // captures its own copy of the code and name for its tap handler.
    UIPopMenu::showMenu(_regionAnchor,
                        [self](QWidget*, std::function<void()>) {
                            QList<UIPopupMenuItem*> items;
                            if (!self)
                                return items;
                            for (const auto& [code, name] : regions()) {
                                const QString picked = code;
                                const QString shown = name;
                                items.append(new UIPopupMenuItem(
                                    {.value = code,
                                     .textText = name,
                                     .trailing = code == self->_region ? UIIcons::check() : nullptr,
                                     .width = 150,
                                     .onTap = [self, picked, shown] {
                                         if (!self)
                                             return;
                                         // Choosing a region changes only _region and the label;
                                         // nothing is sent until the page is submitted.
                                         self->_region = picked;
                                         if (self->_regionName)
                                             self->_regionName->setText(shown);
                                     }}));
                            }
                            return items;
                        },
                        {.offset = QPointF(13, 18)});
}

void RegistPage::sendCodeAction() {
    _send();
}

QCoro::Task<> RegistPage::_send() {
    // The address is trimmed before it is checked. An invalid one only moves the focus to the
    // email field, and no request is made.
    const QString email = _email->text().trimmed();
    if (!StringTool::isEmail(email)) {
        _emailFocus->requestFocus();
        co_return;
    }
    const QPointer<RegistPage> self(this);
    const UntypedResponse result = co_await ServiceHost::get<Tessaro>().sendEmailCode(email);
    if (!self || !result.successed())
        co_return;
    // The countdown starts only after a successful reply, so a failed send leaves the button
    // active.
    self->_startTime();
    // The mailed code goes straight into its field.
    self->_codeFocus->requestFocus();
}

void RegistPage::_startTime() {
    // The count shows from the first tick on.
    _countdown->start();
}

void RegistPage::submitAction() {
    _submit();
}

QCoro::Task<> RegistPage::_submit() {
    // Validation comes before the terms check, so the terms dialog opens only for a form without
    // field errors.
    _formState->validate();
    if (!_formState->errors().isEmpty())
        co_return;
    if (!_agreed) {
        showAgreeDialog();
        co_return;
    }
    // Every value is copied and trimmed before the suspension, including the confirmation, so
    // edits made during the request do not affect it.
    const QString name = _name->text().trimmed();
    const QString password = _pwd->text().trimmed();
    const QPointer<RegistPage> self(this);
    const QString email = _email->text().trimmed();
    const QString code = _code->text().trimmed();
    const QString region = _region;
    const QString confirmation = _confirm->text().trimmed();
    const UntypedResponse result = co_await ServiceHost::get<Tessaro>().registerUser(
        email, code, name, password, region, confirmation);
    if (!self || !result.successed())
        co_return;
    // The page stays: the sign-in that follows takes the window away.
    if (_onRegistered)
        _onRegistered(name, password);
}

void RegistPage::showAgreeDialog() {
    const S& s = S::current();
    AppRichTip::Options opts;
    opts.padding = QMargins();
    opts.key = QStringLiteral("RegistTermsTip");
    // The marked words in the tip open their term links when tapped.
    auto* tip = new AppRichTip(
        s.account_registerTermsServiceTip(),
        AppRichTip::markers([](const QString& word) { CheckTermView::openTermLink(word); }), opts);
    auto* disagree =
        UIButton::normal({}, UIButtonStyles::normalStyle(), s.account_registerDisagree());
    disagree->setObjectName(QStringLiteral("RegistDisagree"));
    // Disagree only closes the dialog; the form stays filled and unsubmitted.
    disagree->setOnPressed([disagree] { UIRouter::pop(disagree); });
    auto* agree = UIButton::primary({}, s.account_registerAgree(),
                                    {.width = 86,
                                     .height = 36,
                                     .style = UIButtonStyles::primaryStyle(15),
                                     .key = QStringLiteral("RegistAgree")});
    const QPointer<RegistPage> self(this);
    // Agree ticks the box, closes the dialog and submits again, which revalidates. The page
    // pointer is checked before each use in case the page is gone by then.
    agree->setOnPressed([agree, self] {
        if (self)
            self->_setAgreed(true);
        UIRouter::pop(agree);
        if (self)
            self->submitAction();
    });
    AppDialog::showTerms(UIRouter::rcontext(), {disagree, agree}, tip,
                         s.account_registerTermsTip());
}
