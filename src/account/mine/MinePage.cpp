/*
 * Builds the account tab's first page: a card with the user's avatar, name, email or phone, and a
 * Log Out button, plus a Manage Account row. UILanguageHost builds the content through
 * _buildContent and calls _refreshCard. The card also updates from CloudProvider's changed signal,
 * reading the current user record. Manage Account first asks the server whether the user is
 * authorised. Then it either pushes the account manager page or opens the identity verification
 * dialog. Log Out asks for confirmation before CloudProvider logs out.
 */
#include "account/mine/MinePage.h"

#include "account/mine/AccountManagerPage.h"
#include "account/mine/AuthorizePage.h"
#include "account/mine/MineCommon.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "uikit/app_style/WarpButtonStyle.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/icons/UIIcons.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIGroup.h"
#include "uikit/widgets/UILanguageHost.h"
#include "uikit/widgets/UIPaint.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UIText.h"

#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

// The card's avatar: the placeholder icon while there is no user record, else
// a circle with the name's letter.
class Avatar : public QWidget {
public:
    // The stacked layout holds the placeholder icon at index 0 and the letter at index 1. show()
    // switches between them, and the object starts in the placeholder state.
    Avatar() {
        setFixedSize(50, 50);
        setObjectName(QStringLiteral("MineAvatar"));
        auto* stack = new QStackedLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        _icon = FASolidIcons::circleUser(UIColor::primaryText());
        auto* iconBox = new QWidget;
        auto* il = new QVBoxLayout(iconBox);
        il->setContentsMargins(0, 0, 0, 0);
        il->addWidget(_icon, 0, Qt::AlignCenter);
        _letter = new UIText(QString(), UITextStyles::kit(24, 400, UIColor::primaryText()));
        _letter->setObjectName(QStringLiteral("MineAvatarLetter"));
        _letter->setAlignment(Qt::AlignCenter);
        // The user name beside it says it all.
        UIAccessible::setIgnored(_letter);
        stack->addWidget(iconBox);
        stack->addWidget(_letter);
        _stack = stack;
    }
    // Sets the letter even in the placeholder state, so letter() reports whatever was passed.
    // update() is needed because paintEvent draws the circle only outside the placeholder state.
    void show(bool placeholder, const QString& letter) {
        _placeholder = placeholder;
        _letter->setText(letter);
        _stack->setCurrentIndex(placeholder ? 0 : 1);
        update();
    }
    bool placeholder() const { return _placeholder; }
    QString letter() const { return _letter->text(); }

protected:
    // In the placeholder state nothing is painted and the icon stands alone.
    void paintEvent(QPaintEvent*) override {
        if (_placeholder)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A radius of 25 on the fixed 50×50 box makes the grey fill a full circle, with a faint
        // shadow offset one pixel down.
        UIPaint::decoration(p, QRectF(rect()),
                            UIDecoration{QColor(0xEA, 0xEA, 0xEA),
                                         25,
                                         std::nullopt,
                                         {UIBoxShadow{QColor(0, 0, 0, 20), {0, 1}, 3, 0}}});
    }

private:
    QWidget* _icon;
    UIText* _letter;
    QStackedLayout* _stack;
    bool _placeholder = true;
};

// The content builder and refresher capture this, so the host must not outlive the page; it is a
// child of this widget's layout.
MinePage::MinePage(AccountManagerTimings managerTimings, QWidget* parent)
    : QWidget(parent), _managerTimings(managerTimings) {
    setObjectName(kObjectName);
    // Lets the palette's window colour fill the page behind the content.
    setAutoFillBackground(true);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(
        new UILanguageHost([this] { return _buildContent(); }, [this] { _refreshCard(); }));

    connect(&CloudProvider::provider(), &CloudProvider::changed, this, &MinePage::_refreshCard);
    _refreshCard();
    // Not awaited: the card follows the holder when the record arrives.
    CloudProvider::provider().getUserInfo();
}

// Each call creates new card widgets and reassigns the member pointers. The card, the refresh and
// the public accessors then use the newest build.
QWidget* MinePage::_buildContent() {
    const S& s = S::current();
    auto* content = new QWidget;
    _avatar = new Avatar;
    _title = new UIText(QString(), UITextStyles::kit(14, 400, UIColor::primaryText()));
    _title->setObjectName(QStringLiteral("MineUserName"));
    _subtitle = new UIText(QString(), UITextStyles::kit(14, 400, UIColorConfig::blackAt(0.35)));
    _subtitle->setObjectName(QStringLiteral("MineUserDetail"));
    WarpSecondaryArgs logoutLook;
    logoutLook.width = 80;
    logoutLook.height = 38;
    logoutLook.textColor = UIColor::secondaryText();
    // The secondary look and the button options both say 80×38 so the style and the button agree
    // on size.
    _logout = UIButton::text([this] { logOutAction(); }, s.account_logout(),
                             {.width = 80,
                              .height = 38,
                              .style = WarpButtonStyle::secondaryStyle(logoutLook),
                              .key = QStringLiteral("MineLogOut")});

    UIRowItemOptions card;
    card.leading = _avatar;
    card.title = _title;
    card.detail = _subtitle;
    card.trailing = _logout;
    card.padding = QMargins(16, 12, 16, 12);
    card.backgroundColor = UIColor::white();
    card.border = UIBorderSide{QColor(0xEA, 0xEA, 0xEA), 1};
    auto* cardRow = new UIRowItemInfo(card);
    cardRow->setObjectName(QStringLiteral("MineCard"));

    UIRowItemOptions manage;
    manage.leading = new QNFontIcon(QNIcons::manageAccount, 20, UIColor::secondaryText());
    manage.titleText = s.account_manageAccount();
    manage.trailing = UIIcons::angleRight(UIColor::tertiaryText());
    manage.onTap = [this] { manageAccount(); };
    _manageRow = new UIRowItem(manage);
    _manageRow->setObjectName(QStringLiteral("MineManageAccount"));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 16, 24, 16);
    body->setSpacing(16);
    body->addWidget(cardRow);
    body->addWidget(new UIGroup({_manageRow}));
    body->addStretch(1);

    auto* l = new QVBoxLayout(content);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(new UIAppBar({.titleText = s.account_center()}));
    l->addLayout(body, 1);

    return content;
}

QString MinePage::avatarLetter(const QString& userName) {
    // Takes the first UTF-16 unit upper-cased, so "alice" gives "A". An empty name gives "-".
    return userName.isEmpty() ? QStringLiteral("-") : userName.left(1).toUpper();
}

bool MinePage::showsPlaceholderAvatar() const {
    return _avatar->placeholder();
}

QString MinePage::avatarText() const {
    return _avatar->letter();
}

QString MinePage::titleText() const {
    return _title->text();
}

QString MinePage::subtitleText() const {
    return _subtitle->text();
}

// With no user record: placeholder avatar, empty title and empty detail. A record whose username
// is missing shows the "-" letter with an empty title.
void MinePage::_refreshCard() {
    const std::optional<UserInfoM>& user = CloudProvider::provider().userInfo();
    const QString name = user ? user->username.value_or(QString()) : QString();
    _avatar->show(!user, user ? avatarLetter(name) : QString());
    _title->setText(name);
    QString detail;
    // Prefers the email whenever it is present, even if empty, and only then falls back to the
    // phone, else empty.
    if (user)
        detail = user->email ? *user->email : user->phone.value_or(QString());
    _subtitle->setText(detail);
}

void MinePage::manageAccount() {
    _manageAccount();
}

// The QPointer guards the co_await. The page may be destroyed while the request runs, and a failed
// request or a dead page ends the task silently.
QCoro::Task<> MinePage::_manageAccount() {
    const QPointer<MinePage> self(this);
    const BaseResponse<bool> reply = co_await ServiceHost::get<Tessaro>().getAuthorizeStatus();
    if (!reply.successed() || !self)
        co_return;
    // A missing data field counts as not authorised and leads to the identity verification dialog.
    if (reply.data.value_or(false)) {
        // The timings are copied into the factory, and the push uses this page as its context so
        // the new page opens on the tab's navigator.
        UIRouter::pushTo([timings = _managerTimings] { return new AccountManagerPage(timings); },
                         {.context = self});
        co_return;
    }
    // AuthorizePage gets a guarded pointer to this tab, which becomes null if the tab is destroyed
    // before it is used.
    QPointer<QWidget> tab(self.data());
    mine::openDeskDialog(
        S::current().account_identityVerification(),
        [tab, timings = _managerTimings] { return new AuthorizePage(tab, timings); });
}

// Log-out runs only from the dialog's done action; cancel closes the alert. The confirm action
// does not capture the page, so it works even if the page is gone by then.
void MinePage::logOutAction() {
    const S& s = S::current();
    UIDialog::showDeskAlertDiaLog(UIRouter::rcontext(), s.base_cancel(), s.account_logoutTip(),
                                  s.base_done(), [] { CloudProvider::provider().logOut(true); },
                                  s.base_caution(), {.isWanring = true});
}
