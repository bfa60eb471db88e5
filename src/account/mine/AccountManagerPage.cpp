/*
 * Shows the account's security settings as rows for e-mail, password, two-factor and deletion. The
 * status texts are filled by `_rebuild`, which runs after each language build, on every
 * CloudProvider change and whenever new security data is stored; it reads the e-mail from the
 * provider's user record and the state from `_twoFactor`. On construction the page loads the
 * security map once and starts a timer that re-checks the authorization, rebuilding after each
 * successful check. The two-factor row hands the stored map to TwoFaPage, whose change callback
 * stores the new map through `_setSecurity`.
 */
#include "account/mine/AccountManagerPage.h"

#include "account/mine/AccountDeletePage.h"
#include "account/mine/ChangeEmailPage.h"
#include "account/mine/ChangePasswordPage.h"
#include "account/mine/MineCommon.h"
#include "account/mine/TwoFaPage.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "uikit/icons/UIIcons.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIGroup.h"
#include "uikit/widgets/UILanguageHost.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UIText.h"

#include <QVBoxLayout>

namespace {

// The rows' labels keep off their edges.
const QMargins kRowPadding(13, 0, 13, 0);

// `status` may be null, as the password row has no status text; `key` becomes the object name.
UIRowItem* settingRow(const QString& title, UIText* status, std::function<void()> onTap,
                      const QString& key) {
    UIRowItemOptions o;
    o.titleText = title;
    o.status = status;
    o.trailing = UIIcons::angleRight(UIColor::tertiaryText());
    o.onTap = std::move(onTap);
    o.padding = kRowPadding;
    // White fill, no radius, and a 1 pixel light grey border.
    o.decoration = UIDecoration{UIColor::white(), 0, UIBorderSide{QColor(0xEA, 0xEA, 0xEA), 1}, {}};
    auto* row = new UIRowItem(o);
    row->setObjectName(key);
    return row;
}

} // namespace

AccountManagerPage::AccountManagerPage(AccountManagerTimings timings, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("AccountManagerPage"));
    setAutoFillBackground(true);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // `_rebuild` after each build refills the fresh status labels, which start empty.
    l->addWidget(new UILanguageHost([this] { return _buildContent(); }, [this] { _rebuild(); }));

    // Changes such as a new user record refresh the e-mail text.
    connect(&CloudProvider::provider(), &CloudProvider::changed, this,
            &AccountManagerPage::_rebuild);
    // The timer is a member: it stops with the page.
    connect(&_timer, &QTimer::timeout, this, [this] { _recheck(); });
    // With the default 300000 ms the check runs every 300 seconds, that is five minutes.
    _timer.start(timings.recheckMs);
    // Runs before the security map arrives, so the two-factor text starts empty (pending).
    _rebuild();
    _loadSecurity();
}

QWidget* AccountManagerPage::_buildContent() {
    const S& s = S::current();
    const UITextStyle statusStyle = UITextStyles::kit(14, 400, UIColor::tertiaryText());
    // New labels on each build replace the old pointers; they stay empty until `_rebuild` fills
    // them.
    _email = new UIText(QString(), statusStyle);
    _email->setObjectName(QStringLiteral("ManagerEmail"));
    _twoFactorState = new UIText(QString(), statusStyle);
    _twoFactorState->setObjectName(QStringLiteral("ManagerTwoFactorState"));

    _emailRow = settingRow(
        s.account_registerEmail(), _email,
        [] {
            mine::openDeskDialog(S::current().account_changeEmailTile(),
                                 [] { return new ChangeEmailPage; });
        },
        QStringLiteral("ManagerEmailRow"));
    _passwordRow = settingRow(
        s.account_changeLoginPassword(), nullptr,
        [] {
            mine::openDeskDialog(S::current().account_changePassword(),
                                 [] { return new ChangePasswordPage; });
        },
        QStringLiteral("ManagerPasswordRow"));
    _twoFactorRow = settingRow(
        s.account_2FAAuthentication(), _twoFactorState, [this] { openTwoFactor(); },
        QStringLiteral("ManagerTwoFactorRow"));

    UIRowItemOptions del;
    auto* delTitle =
        new UIText(s.account_deleteAccount(), UITextStyles::kit(14, 400, UIColor::dangerFont()));
    del.title = delTitle;
    del.padding = kRowPadding;
    // Pushed on this page's navigator without replace, so going back returns here.
    del.onTap = [this] {
        UIRouter::pushTo([] { return new AccountDeletePage; }, {.context = this});
    };
    _deleteRow = new UIRowItem(del);
    _deleteRow->setObjectName(QStringLiteral("ManagerDeleteRow"));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 16, 24, 16);
    body->setSpacing(12);
    body->addWidget(_emailRow);
    body->addWidget(_passwordRow);
    body->addWidget(_twoFactorRow);
    body->addSpacing(12);
    // The deletion row sits alone in its own group, set apart by the extra spacing.
    body->addWidget(new UIGroup({_deleteRow}));
    body->addStretch(1);

    auto* content = new QWidget;
    auto* l = new QVBoxLayout(content);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new UIAppBar({.titleText = s.account_manageAccount()}));
    l->addLayout(body, 1);
    return content;
}

AccountManagerPage::TwoFactor AccountManagerPage::twoFactorOf(const QJsonObject& security) {
    const QJsonValue v = security.value(QStringLiteral("security"));
    // `{"security": 1}` or `1.0` gives on; `"1"` is not a double, so it gives off, as does a
    // missing key or `2`.
    return v.isDouble() && v.toDouble() == 1 ? TwoFactor::on : TwoFactor::off;
}

QString AccountManagerPage::emailText() const {
    return _email->text();
}

QString AccountManagerPage::twoFactorText() const {
    return _twoFactorState->text();
}

QCoro::Task<> AccountManagerPage::_recheck() {
    const QPointer<AccountManagerPage> self(this);
    const BaseResponse<bool> reply =
        co_await ServiceHost::get<Tessaro>().getAuthorizeStatus(false, false);
    // The returned value is not read; only a successful reply, on a page still alive, refreshes
    // the texts.
    if (self && reply.successed())
        self->_rebuild();
}

QCoro::Task<> AccountManagerPage::_loadSecurity() {
    const QPointer<AccountManagerPage> self(this);
    const UntypedResponse reply = co_await ServiceHost::get<Tessaro>().getSecurity();
    if (!self || !reply.successed())
        co_return;
    // Missing or non-object data becomes an empty object, which `twoFactorOf` turns into off.
    self->_setSecurity(reply.data && reply.data->isObject() ? reply.data->toObject()
                                                            : QJsonObject());
}

void AccountManagerPage::_setSecurity(const QJsonObject& map) {
    // Even an empty map engages `_security`, so the optional is set after the first successful
    // load.
    _security = map;
    _twoFactor = twoFactorOf(map);
    _rebuild();
}

void AccountManagerPage::openTwoFactor() {
    const QPointer<AccountManagerPage> self(this);
    // TwoFaPage may call back after this page is gone; the guard drops the update then.
    TwoFaPage::Changed onChanged = [self](const QJsonObject& map) {
        if (self)
            self->_setSecurity(map);
    };
    // `_security` is still empty here when the load has not succeeded yet.
    TwoFaPage::open(_security, onChanged);
}

void AccountManagerPage::_rebuild() {
    // Counts every call, for `rebuildCount`.
    ++_rebuilds;
    const S& s = S::current();
    const std::optional<UserInfoM>& user = CloudProvider::provider().userInfo();
    // No user record, or one without an e-mail, leaves the text empty.
    _email->setText(user ? user->email.value_or(QString()) : QString());
    switch (_twoFactor) {
    // Pending lasts until the security map arrives, and shows no text.
    case TwoFactor::pending:
        _twoFactorState->setText(QString());
        break;
    case TwoFactor::on:
        _twoFactorState->setText(s.account_enable());
        break;
    case TwoFactor::off:
        _twoFactorState->setText(s.account_Disable());
        break;
    }
}
