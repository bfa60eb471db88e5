/*
 * Builds the signed-in window: a caption on top, a fixed-width sidebar with the account row, the
 * device item and the version row, and a stacked area that holds the account and device navigation
 * panes. Taps, menu choices, menu dismissal and the hover filter change three flags
 * (selectedPane_, accountRowSelected_, accountRowHovered_) and then call refresh(), which repaints
 * the sidebar rows from those flags and from the cloud user and app settings. The settings menu is
 * built again each time it opens. Its callbacks hold a QPointer, so they do nothing once the page
 * is gone.
 */
#include "app/DeskTabPage.h"

#include "account/mine/MinePage.h"
#include "app/CustomWindowCaption.h"
#include "app/HoverContainer.h"
#include "app/NavContainer.h"
#include "app/ShellHooks.h"
#include "core/config/AppEnvConfig.h"
#include "core/log/LogData.h"
#include "desktop/LogExport.h"
#include "device/HomePage.h"
#include "l10n/S.h"
#include "state/AppSettingProvider.h"
#include "state/CloudProvider.h"
#include "uikit/app_style/CustomPopupMenu.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/icons/UIIcons.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIFocusable.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UIText.h"
#include "uikit/widgets/UITooltipButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// kSidebarBg fills the sidebar and is given to both row items as their background. kLine draws the
// sidebar's right edge, the avatar disc and the menu separators. kBrand marks the selected device
// item.
const QColor kSidebarBg(0xF2, 0xF2, 0xF2);
const QColor kLine(0xEA, 0xEA, 0xEA);
const QColor kBrand(0x36, 0xA6, 0xB3);
const QColor kDot(0xE0, 0x4C, 0x7E);

// The first character of a name, upper case (a surrogate pair stays whole).
QString firstLetter(const QString& name) {
    if (name.isEmpty())
        return {};
    // For "émile", n is 1 and the result is "É". A name that starts with a surrogate pair keeps
    // both halves (n = 2). A lone high surrogate in a one-character name takes n = 1.
    const int n = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(n).toUpper();
}

// The sidebar's surface with its 1-pixel line on the right edge.
class Sidebar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kSidebarBg);
        // The line fills the rightmost pixel column. The sidebar column's right margin of 1 keeps
        // the rows from painting over it.
        p.fillRect(QRect(width() - 1, 0, 1, height()), kLine);
    }
};

// The round box with the user's initial.
class AvatarBox : public QWidget {
public:
    // The layout reparents child into the box and centres it. A radius of 16 on a 32×32 box draws
    // a full circle.
    explicit AvatarBox(QWidget* child) {
        setFixedSize(32, 32);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(child, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kLine);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

// One row of the settings menu: glyph, text, the update dot where asked for;
// highlighted under the pointer and while pressed.
class SettingMenuRow : public QWidget {
public:
    SettingMenuRow(const SettingActionM& entry, bool dot, std::function<void()> onTap)
        : onTap_(std::move(onTap)) {
        // The width matches the popup card, so the hover and press shading fill the whole width of
        // the menu.
        setFixedSize(CustomPopupMenuEntry::cardWidth, 32);
        // WA_Hover makes Qt send HoverEnter and HoverLeave, which event() turns into repaints.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // Activation through UIFocusable runs tap(), the same path that a mouse release inside the
        // row takes.
        UIFocusable::make(
            this, [this] { tap(); }, QAccessible::MenuItem);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(0);
        row->addWidget(new QNFontIcon(entry.icon, 20, UIColor::praimaryIcon()));
        row->addSpacing(8);
        auto* text = new UIText(entry.text, UITextStyles::kit(13, 400, UIColor::primaryText()));
        text->setObjectName(QStringLiteral("SettingMenuText"));
        text->setMaxLines(1);
        row->addWidget(text);
        if (dot) {
            row->addSpacing(4);
            auto* d = new QWidget;
            d->setObjectName(QStringLiteral("SettingMenuDot"));
            d->setFixedSize(6, 6);
            d->setAttribute(Qt::WA_StyledBackground);
            // A 6×6 box with a 3 px radius renders as a round dot.
            d->setStyleSheet(QStringLiteral("background: #E04C7E; border-radius: 3px;"));
            row->addWidget(d);
        }
        // The trailing stretch keeps the glyph, text and dot packed to the left.
        row->addStretch(1);
    }

    void tap() {
        // An empty callback makes a tap do nothing.
        if (onTap_)
            onTap_();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The pressed shade wins over hover. With neither, nothing is painted and the popup's own
        // background shows.
        if (pressed_)
            p.fillRect(rect(), UIColor::primaryBgActive());
        else if (underMouse())
            p.fillRect(rect(), UIColor::hover());
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Only a left press arms the row. Any other button clears a pending press.
        pressed_ = e->button() == Qt::LeftButton;
        update();
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const bool was = pressed_;
        pressed_ = false;
        update();
        e->accept();
        // The callback fires only for a left press that is released inside the row. Dragging off
        // before release cancels the tap.
        if (was && rect().contains(e->position().toPoint()))
            tap();
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(e);
    }

private:
    std::function<void()> onTap_;
    bool pressed_ = false;
};

// A 1 px separator, filled through the palette's Window role because autoFillBackground is on.
QWidget* menuLine() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, kLine);
    line->setPalette(pal);
    return line;
}
} // namespace

// The device item's picture: a small screen, in the brand colour when chosen.
class DeviceTabIcon : public QWidget {
public:
    DeviceTabIcon() { setFixedSize(18, 18); }
    void setActive(bool active) {
        active_ = active;
        update();
    }
    bool active() const { return active_; }

protected:
    // Drawn in fixed 18×18 coordinates: the screen spans x 1.5–16.5 and y 2.5–12.5, a stem runs
    // down from its bottom centre at x 9, and a base spans x 5.5–12.5.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = active_ ? kBrand : UIColor::hint();
        QPen pen(c, 1.5);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 2.5, 15, 10), 2, 2);
        p.drawLine(QPointF(9, 12.5), QPointF(9, 15.5));
        p.drawLine(QPointF(5.5, 15.75), QPointF(12.5, 15.75));
    }

private:
    bool active_ = false;
};

DeskTabPage::DeskTabPage(QWidget* parent) : QWidget(parent) {
    setObjectName(kObjectName);
    // With autoFillBackground on, the palette's Window colour paints the page behind the panes.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, UIColor::mainBg());
    setPalette(pal);

    auto* caption = new CustomWindowCaption;
    caption->setFixedHeight(CustomWindowCaption::kBarHeight);

    // Both panes are built at once and kept; only the chosen one is shown.
    accountPane_ = new NavContainer([]() -> QWidget* { return new MinePage; },
                                    UIRouteSettings{QString::fromLatin1(UIRouter::homeTab), {}},
                                    {UIRouter::deskAccountObserver()});
    accountPane_->setObjectName(QStringLiteral("AccountPane"));
    devicePane_ = new NavContainer([]() -> QWidget* { return new HomePage; },
                                   UIRouteSettings{QString::fromLatin1(UIRouter::homeTab), {}},
                                   {UIRouter::deskDeviceObserver()});
    devicePane_->setObjectName(QStringLiteral("DevicePane"));
    // Signed in, the keyboard starts on the devices.
    UIFocus::setInitial(this, devicePane_);
    // Index 0 holds accountPane_ and index 1 holds devicePane_, in the same order as the Pane
    // values, but showPane() selects by pointer rather than by index.
    panes_ = new QStackedWidget;
    panes_->addWidget(accountPane_);
    panes_->addWidget(devicePane_);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // buildSidebar() must run before refresh(), because refresh() dereferences the row widgets it
    // stores in members.
    body->addWidget(buildSidebar());
    body->addWidget(panes_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(caption);
    layout->addLayout(body, 1);

    // A cloud change repaints only the account row. The device item and the version row do not
    // depend on CloudProvider.
    connect(&CloudProvider::provider(), &CloudProvider::changed, this,
            &DeskTabPage::refreshAccountRow);
    // selectedPane_ starts as devicePane, so the device pane shows first, in line with the initial
    // focus set above.
    showPane(selectedPane_);
    refresh();
}

QWidget* DeskTabPage::buildSidebar() {
    auto* sidebar = new Sidebar;
    sidebar->setObjectName(QStringLiteral("Sidebar"));
    sidebar->setFixedWidth(kSidebarWidth);

    avatarLetter_ = new UIText(QString(), UITextStyles::kit(14, 400, UIColor::primaryText()));
    avatarLetter_->setObjectName(QStringLiteral("SidebarAvatarLetter"));
    avatarLetter_->setAlignment(Qt::AlignCenter);
    // The name beside it says it all: the row is read without the initial.
    UIAccessible::setIgnored(avatarLetter_);
    accountTitle_ = new UIText(QString(), UITextStyles::kit(14, 400, UIColor::primaryText()));
    accountTitle_->setObjectName(QStringLiteral("SidebarUserName"));
    accountDetail_ = new UIText(QString(), UITextStyles::kit(12, 400, UIColor::tertiaryText()));
    accountDetail_->setObjectName(QStringLiteral("SidebarUserDetail"));
    // A tap on the arrow calls tapMenuAnchor(), which unlike tapAccountRow() leaves the hover flag
    // as it is.
    menuAnchor_ = UIAppbarItem::icon(
        UIIcons::angleDown({.color = UIColor::secondaryText(), .size = 16}),
        [this] { tapMenuAnchor(); }, kMenuAnchorName);
    // The row opens the same menu; the arrow is a stop of its own and says
    // what it opens.
    UIAccessible::setName(menuAnchor_, [] {
        const S& s = S::current();
        return s.device_deviceMenu(s.account_accunt());
    });
    // Keeps its place in the row while hidden.
    QSizePolicy keep = menuAnchor_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    menuAnchor_->setSizePolicy(keep);

    // isTab and the shared background make the account row look like the device item. A tap opens
    // the settings menu without switching panes.
    accountRow_ = new UIRowItem({.leading = new AvatarBox(avatarLetter_),
                                 .title = accountTitle_,
                                 .detail = accountDetail_,
                                 .trailing = menuAnchor_,
                                 .height = 60,
                                 .padding = QMargins(12, 0, 4, 0),
                                 .onTap = [this] { tapAccountRow(); },
                                 .backgroundColor = kSidebarBg,
                                 .isTab = true});
    accountRow_->setObjectName(kAccountRowName);
    // Enter and Leave on this row reach eventFilter(), which sets accountRowHovered_ and so shows
    // or hides the arrow.
    accountRow_->installEventFilter(this);

    deviceIcon_ = new DeviceTabIcon;
    deviceTitle_ = new UIText(QString());
    deviceTitle_->setObjectName(QStringLiteral("SidebarDeviceTitle"));
    deviceItem_ = new UIRowItem({.leading = deviceIcon_,
                                 .title = deviceTitle_,
                                 .height = 32,
                                 .padding = QMargins(12, 0, 12, 0),
                                 .onTap = [this] { tapDeviceItem(); },
                                 .backgroundColor = kSidebarBg,
                                 .isTab = true});
    deviceItem_->setObjectName(kDeviceItemName);

    // The row starts with an empty layout that refreshVersionRow() fills.
    versionRow_ = new QWidget;
    versionRow_->setObjectName(kVersionRowName);
    versionRow_->setFixedHeight(20);
    auto* versionLayout = new QHBoxLayout(versionRow_);
    versionLayout->setContentsMargins(0, 0, 0, 0);
    versionLayout->setSpacing(0);

    auto* column = new QVBoxLayout(sidebar);
    // The right margin of 1 leaves Sidebar's painted edge uncovered. The stretch below pushes the
    // version row to the bottom, 12 px above the edge.
    column->setContentsMargins(0, 0, 1, 12);
    column->setSpacing(0);
    column->addWidget(accountRow_);
    column->addSpacing(12);
    column->addWidget(deviceItem_);
    column->addStretch(1);
    column->addWidget(versionRow_);
    return sidebar;
}

// These read back the labels as refreshAccountRow() last set them, so they are empty until a user
// is known.
QString DeskTabPage::accountLetter() const {
    return avatarLetter_->text();
}

QString DeskTabPage::accountTitle() const {
    return accountTitle_->text();
}

QString DeskTabPage::accountDetail() const {
    return accountDetail_->text();
}

void DeskTabPage::refresh() {
    refreshAccountRow();
    refreshDeviceItem();
    // Not forced, so the version row is rebuilt only when the update flag differs from the one it
    // shows.
    refreshVersionRow(false);
}

void DeskTabPage::refreshAccountRow() {
    // Texts from the cloud are drawn as they are: UIText paints plain text.
    const std::optional<UserInfoM>& user = CloudProvider::provider().userInfo();
    // Without a user, the name, initial and detail are all empty. A missing username gives an
    // empty name with a detail line still filled. The email wins over the phone whenever it is
    // set, even if it is an empty string.
    const QString name = user ? user->username.value_or(QString()) : QString();
    QString detail;
    if (user)
        detail = user->email ? *user->email : user->phone.value_or(QString());
    avatarLetter_->setText(firstLetter(name));
    accountTitle_->setText(name);
    accountDetail_->setText(detail);
    accountRow_->button()->setSelected(accountRowSelected_);
    // The arrow shows while the row is hovered or selected. Its size policy keeps the title from
    // shifting when it hides.
    menuAnchor_->setVisible(accountRowHovered_ || accountRowSelected_);
}

void DeskTabPage::refreshDeviceItem() {
    // The device item depends only on selectedPane_. The text and style are set again each time,
    // so a language change picks up the new title.
    const bool selected = selectedPane_ == devicePane;
    deviceIcon_->setActive(selected);
    deviceTitle_->setText(S::current().base_device());
    deviceTitle_->setTextStyle(UITextStyles::kit(14, 400, selected ? kBrand : UIColor::hint()));
    deviceItem_->button()->setSelected(selected);
}

void DeskTabPage::refreshVersionRow(bool force) {
    // Read without subscribing, whenever the sidebar is rebuilt.
    const bool update = AppSettingProvider::provider().haveNewVerison();
    // versionRowShowsUpdate_ starts empty, so the first call always builds. Afterwards an
    // unchanged flag returns early unless force is set, as it is after a language change.
    if (!force && versionRowShowsUpdate_ == update)
        return;
    versionRowShowsUpdate_ = update;
    auto* layout = static_cast<QHBoxLayout*>(versionRow_->layout());
    // takeAt(0) removes the stretches as well as the widgets. hide() takes each widget out of view
    // at once, and deleteLater() frees it once control returns to the event loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    layout->addStretch(1);
    // The text is "V", the version, a space and the build suffix. The stretches on both sides
    // centre it, together with the optional update icon.
    auto* version = new UIText(QStringLiteral("V") + AppEnvConfig::version() + QLatin1Char(' ') +
                                   AppEnvConfig::buildSuffix(),
                               UITextStyles::kit(13, 400, UIColor::tertiaryText()));
    version->setObjectName(QStringLiteral("SidebarVersionText"));
    version->setMaxLines(1);
    layout->addWidget(version);
    if (update) {
        auto* icon = new HoverContainer([] {
            // The hook is checked on each click, so a click does nothing while no hook is set.
            if (ShellHooks::current().checkFromUpdateIcon)
                ShellHooks::current().checkFromUpdateIcon();
        });
        icon->setAccessibleName(S::current().account_upgradeTip());
        layout->addWidget(new UITooltipButton(icon, S::current().account_upgradeTip(), 20));
        // Made after the panes and their cards, it would come last in the
        // window's Tab order: it goes where the sidebar shows it, below Device.
        UIFocus::placeAfter(deviceItem_->button(), {icon});
    }
    layout->addStretch(1);
}

void DeskTabPage::showPane(int pane) {
    // Any value other than accountPane shows the device pane.
    panes_->setCurrentWidget(pane == accountPane ? accountPane_ : devicePane_);
}

void DeskTabPage::tapAccountRow() {
    // The row counts as hovered after its own tap, so the arrow stays visible while the menu is
    // open. The selected pane does not change.
    accountRowHovered_ = true;
    accountRowSelected_ = true;
    refresh();
    showSettingMenu();
}

void DeskTabPage::tapMenuAnchor() {
    accountRowSelected_ = true;
    refresh();
    showSettingMenu();
}

void DeskTabPage::tapDeviceItem() {
    // The device stack returns to its first page on every tap, even when the device pane is
    // already showing. This also clears the account row's selection.
    devicePane_->navigator()->popToFirst();
    selectedPane_ = devicePane;
    accountRowSelected_ = false;
    showPane(selectedPane_);
    refresh();
}

void DeskTabPage::showSettingMenu() {
    const bool newVersion = AppSettingProvider::provider().haveNewVerison();
    QList<QWidget*> children;
    const QList<SettingActionM> entries = SettingActionM::all();
    // Each entry gets a row and only inner gaps get a separator, so three entries give three rows
    // and two lines.
    for (int i = 0; i < entries.size(); ++i) {
        const SettingActionM& entry = entries.at(i);
        // Only the checkUpdate row carries the dot, and only while the settings report a new
        // version.
        const bool dot = entry.action == SettingActionM::Action::checkUpdate && newVersion;
        QPointer<DeskTabPage> self(this);
        auto* row = new SettingMenuRow(entry, dot, [self, action = entry.action] {
            if (self)
                self->chooseSetting(action);
        });
        // Rows are named kMenuRowPrefix plus their index, such as "SettingMenuRow0". Separators
        // stay unnamed.
        row->setObjectName(kMenuRowPrefix + QString::number(i));
        children << row;
        if (i + 1 < entries.size())
            children << menuLine();
    }
    QPointer<DeskTabPage> self(this);
    CustomPopupMenu::show(menuAnchor_, children, this, [self] {
        if (self)
            self->onMenuDismissed();
    });
}

void DeskTabPage::onMenuDismissed() {
    // When the menu closes, the account row stays selected only while the account pane is the one
    // showing.
    accountRowSelected_ = selectedPane_ != devicePane;
    refresh();
}

void DeskTabPage::chooseSetting(SettingActionM::Action action) {
    // The menu closes before any action. In the account case the flags are set afterwards, so they
    // override whatever the dismissal callback set.
    CustomPopupMenu::dismiss();
    switch (action) {
    case SettingActionM::Action::account:
        // The account stack returns to its first page before it is shown.
        accountPane_->navigator()->popToFirst();
        selectedPane_ = accountPane;
        accountRowSelected_ = true;
        showPane(selectedPane_);
        refresh();
        break;
    case SettingActionM::Action::settings:
        // Each shell hook may be unset and is checked before the call. Without a hook the choice
        // only closes the menu.
        if (ShellHooks::current().showLanguageDialog)
            ShellHooks::current().showLanguageDialog();
        break;
    case SettingActionM::Action::about:
        if (ShellHooks::current().showAbout)
            ShellHooks::current().showAbout();
        break;
    case SettingActionM::Action::checkUpdate:
        if (ShellHooks::current().checkForUpdate)
            ShellHooks::current().checkForUpdate();
        break;
    case SettingActionM::Action::exportLog:
        LogExport::exportCurrentLogs(this, S::current().account_exportLog());
        break;
    case SettingActionM::Action::logOut: {
        const S& s = S::current();
        // The confirm action signs out through CloudProvider::logOut(true). Cancel closes the
        // dialog without a callback.
        UIDialog::showDeskAlertDiaLog(
            UIRouter::rcontext(), s.base_cancel(), s.account_logoutTip(), s.base_confirm(),
            [] { CloudProvider::provider().logOut(true); }, s.base_caution(), {.isWanring = false});
        break;
    }
    }
}

void DeskTabPage::changeEvent(QEvent* e) {
    // The device title and the version row hold translated texts, and the version row is forced to
    // rebuild even when its flag is unchanged. The account texts come from the cloud and are not
    // re-read here.
    if (e->type() == QEvent::LanguageChange) {
        refreshDeviceItem();
        refreshVersionRow(true);
    }
    QWidget::changeEvent(e);
}

bool DeskTabPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == accountRow_) {
        // Only a change of the hover flag triggers a refresh. The event always continues to the
        // base filter, so the row still handles it.
        if (event->type() == QEvent::Enter && !accountRowHovered_) {
            accountRowHovered_ = true;
            refresh();
        } else if (event->type() == QEvent::Leave && accountRowHovered_) {
            accountRowHovered_ = false;
            refresh();
        }
    }
    return QWidget::eventFilter(watched, event);
}
