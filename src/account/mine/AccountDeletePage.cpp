/*
 * Three pages make up the account deletion flow. AccountDeletePage shows the reminders and keeps
 * Next without an action until its check box is ticked. Next replaces it with
 * AccountDeleteSurePage, which validates an address, asks the service to mail the deletion link
 * and, on success, replaces itself with VerifyEmailPage, whose Done signs out. Each page builds
 * its content through a language host, so state that must survive a language switch lives in
 * members created outside `_buildContent`, and AccountDeletePage reapplies its `_read` flag in
 * `_rebuild` after each build.
 */
#include "account/mine/AccountDeletePage.h"

#include "account/AppCheckbox.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "core/util/StringTool.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/icons/UIIcons.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UILanguageHost.h"
#include "uikit/widgets/UIScroll.h"
#include "uikit/widgets/UIText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The page's content (built again after a language switch) under the bar.
QVBoxLayout* pageLayout(QWidget* content) {
    // Zero margins and spacing let the bar sit flush at the top; callers append their body after
    // it.
    auto* l = new QVBoxLayout(content);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new UIAppBar({.titleText = S::current().account_deleteAccount()}));
    return l;
}

UIText* paragraph(const QString& text, const UITextStyle& style) {
    auto* t = new UIText(text, style);
    t->setMaxLines(0);
    return t;
}

// Fills `page` with content that `build` makes again on a language switch.
void hostContent(QWidget* page, UILanguageHost::Build build, std::function<void()> rebuilt = {}) {
    // Qt fills the background from the palette, so nothing beneath shows through the page.
    page->setAutoFillBackground(true);
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    // The host owns the built content and calls `rebuilt`, when given, after building again.
    l->addWidget(new UILanguageHost(std::move(build), std::move(rebuilt)));
}

} // namespace

AccountDeletePage::AccountDeletePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AccountDeletePage"));
    hostContent(
        this, [this] { return _buildContent(); }, [this] { _rebuild(); });
    // `_rebuild` dereferences `_box` and `_next`, which only `_buildContent` sets, so it relies on
    // the host having built the content by this point.
    _rebuild();
}

QWidget* AccountDeletePage::_buildContent() {
    const S& s = S::current();
    auto* content = new QWidget;
    QVBoxLayout* l = pageLayout(content);

    auto* body = new QWidget;
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(24, 16, 24, 16);
    bl->setSpacing(12);
    bl->addWidget(FASolidIcons::circleExclamation(UIColor::dangerFont()), 0, Qt::AlignHCenter);
    bl->addWidget(paragraph(s.account_importantReminder(),
                            UITextStyles::kit(16, 700, UIColor::primaryText())));
    bl->addWidget(
        paragraph(s.account_reminder1(), UITextStyles::kit(14, 400, UIColor::primaryText(), 1.3)));
    // Three reminders, numbered by `i + 1` as "1.", "2.", "3.".
    const QString items[3] = {s.account_reminder2(), s.account_reminder3(), s.account_reminder4()};
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        // Top alignment keeps each number level with the first line of a paragraph that wraps.
        row->addWidget(new UIText(QStringLiteral("%1.").arg(i + 1),
                                  UITextStyles::kit(13, 400, UIColor::dangerFont(), 1.5)),
                       0, Qt::AlignTop);
        // Stretch 1 gives the paragraph all the row width the number leaves.
        row->addWidget(
            paragraph(items[i], UITextStyles::kit(13, 400, UIColor::secondaryText(), 1.3)), 1);
        bl->addLayout(row);
    }
    // The stretch keeps the reminders at the top when the scroll area is taller than they are.
    bl->addStretch(1);
    // Stretch 1 lets the scroll area take the spare height, keeping the check row and Next at the
    // bottom.
    l->addWidget(UIScroll::vertical(body), 1);

    auto* check = new QHBoxLayout;
    check->setContentsMargins(120, 8, 24, 8);
    check->setSpacing(6);
    // Starting from `_read` keeps the tick across a language rebuild. A toggle stores the value,
    // then `_rebuild` attaches or removes Next's action.
    _box = new AppCheckbox(_read, [this](bool v) {
        _read = v;
        _rebuild();
    });
    _box->setObjectName(QStringLiteral("DeleteReadBox"));
    // The label's text also names the box for assistive tools.
    _box->setAccessibleName(s.account_reminder5());
    check->addWidget(_box);
    check->addWidget(
        new UIText(s.account_reminder5(), UITextStyles::kit(14, 400, UIColor::secondaryText())), 1);
    l->addLayout(check);
    // Created with no action; `_rebuild` decides whether Next has one.
    _next = UIButton::dangerDesk({}, s.base_next());
    _next->setObjectName(QStringLiteral("DeleteNext"));
    l->addWidget(_next, 0, Qt::AlignHCenter);
    l->addSpacing(24);
    return content;
}

void AccountDeletePage::_rebuild() {
    _box->setValue(_read);
    // While unread, an empty Action leaves Next with nothing to do. Once read, the confirmation
    // page is pushed with `replace` set, in place of this page.
    _next->setOnPressed(_read ? UIButton::Action([this] {
        UIRouter::pushTo([] { return new AccountDeleteSurePage; },
                         {.context = this, .replace = true});
    })
                              : UIButton::Action());
}

AccountDeleteSurePage::AccountDeleteSurePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AccountDeleteSurePage"));
    // Parented to the page rather than to the rebuilt content, so the typed address and the form
    // state outlive a language switch.
    _email = new UITextController({}, this);
    _form = new AppFormState(this);
    hostContent(this, [this] { return _buildContent(); });
}

QWidget* AccountDeleteSurePage::_buildContent() {
    const S& s = S::current();
    auto* content = new QWidget;
    QVBoxLayout* l = pageLayout(content);

    auto* column = new QWidget;
    auto* cl = new QVBoxLayout(column);
    cl->setContentsMargins(24, 16, 24, 16);
    cl->setSpacing(16);
    cl->addWidget(paragraph(s.account_emailIdentityTip(),
                            UITextStyles::kit(14, 400, UIColor::secondaryText(), 1.25)));
    AppTextFieldOptions o;
    o.keyboardType = UIKeyboardType::emailAddress;
    // Returning nullopt means valid; any other result is the message shown under the field.
    o.validator = [](const std::optional<QString>& v) -> std::optional<QString> {
        if (StringTool::isEmail(v.value_or(QString())))
            return std::nullopt;
        return S::current().account_emailVaildTip();
    };
    // Pressing Enter in the field sends, like the button.
    o.onSubmitted = [this](const QString&) { submit(); };
    o.key = QStringLiteral("DeleteEmail");
    _emailField = new AppTextFormField(_email, s.account_registerEmailAddress(), o);
    _send = UIButton::deskPrimarySmall(
        [this] { submit(); }, s.account_sendEmail(),
        {.width = 113, .height = 40, .key = QStringLiteral("DeleteSendEmail")});
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Both top aligned, so the button stays level with the input when the field grows.
    row->addWidget(_emailField, 1, Qt::AlignTop);
    row->addWidget(_send, 0, Qt::AlignTop);
    cl->addLayout(row);
    cl->addStretch(1);
    // AppForm ties the field to `_form`, which `_submit` validates.
    l->addWidget(new AppForm(_form, column), 1);
    return content;
}

void AccountDeleteSurePage::submit() {
    // Starts the coroutine without awaiting it; the task is not kept.
    _submit();
}

QCoro::Task<> AccountDeleteSurePage::_submit() {
    _form->validate();
    // Any validation error stops here, before a request is made.
    if (!_form->errors().isEmpty())
        co_return;
    const QString email = _email->text().trimmed();
    // The page can be destroyed while the request is pending; the guard turns null then.
    const QPointer<AccountDeleteSurePage> self(this);
    const UntypedResponse reply = co_await ServiceHost::get<Tessaro>().deleteUserSendEmail(email);
    // On failure the page stays as it is; nothing is shown from here.
    if (!self || !reply.successed())
        co_return;
    // The address is captured by value for the new page, which takes this page's place.
    UIRouter::pushTo([email] { return new VerifyEmailPage(email); },
                     {.context = self, .replace = true});
}

VerifyEmailPage::VerifyEmailPage(QString email, QWidget* parent)
    : QWidget(parent), _email(std::move(email)) {
    setObjectName(QStringLiteral("VerifyEmailPage"));
    hostContent(this, [this] { return _buildContent(); });
}

QWidget* VerifyEmailPage::_buildContent() {
    const S& s = S::current();
    auto* content = new QWidget;
    QVBoxLayout* l = pageLayout(content);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addStretch(1);
    auto* title =
        new UIText(s.account_emailSent(), UITextStyles::kit(20, 700, UIColor::primaryText()));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(32);
    AppRichTip::Options to;
    to.style = UITextStyles::kit(14, 400, UIColor::secondaryText());
    to.activeStyle = UITextStyles::kit(14, 700, UIColor::primaryText());
    to.textAlign = Qt::AlignHCenter;
    to.paddingLeft = 0;
    to.paddingTop = 0;
    to.paddingBottom = 0;
    to.key = QStringLiteral("VerifyEmailTip");
    // Text between the markers is drawn in the bold active style, with no action attached.
    UIRichTipMarkers markers{{QString::fromLatin1(UIRichTip::marker), KeyInfo{to.activeStyle, {}}}};
    auto* tip = new AppRichTip(s.account_sendEmailTip(_email), markers, to);
    // A fixed 300 pixel width makes the tip wrap into a centered block.
    tip->setFixedWidth(300);
    column->addWidget(tip, 0, Qt::AlignHCenter);
    column->addSpacing(50);
    // Done only signs out through the provider; no navigation happens here.
    _done = UIButton::deskSecodarySmall([] { CloudProvider::provider().logOut(); }, s.base_done(),
                                        {.key = QStringLiteral("VerifyEmailDone")});
    column->addWidget(_done, 0, Qt::AlignHCenter);
    // Stretch 1 above and 2 below place the column above the vertical center.
    column->addStretch(2);
    column->addSpacing(30);
    l->addLayout(column, 1);
    return content;
}
