/*
 * The home page for the cloud device list: an app bar above a stack that switches between an empty
 * view and a scrolled DeviceGridView. NetworkProvider holds the list. The page rebuilds on the
 * provider's changed signal, after its own fetches and on a language change, but it renews cards
 * only when the list differs or _built was cleared, and it keeps keyboard focus on the same device
 * and part. Two timers poll the list and the latency, and among the living pages in the static
 * registry only the newest one polls. Card actions go through HomePageHooks. The card menu is
 * placed on the menu button found through per-device shared anchors.
 */
#include "device/HomePage.h"

#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "core/process/Console.h"
#include "device/DeviceArt.h"
#include "l10n/S.h"
#include "state/NetworkProvider.h"
#include "uikit/app_style/WarpButtonStyle.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UILanguageHost.h"
#include "uikit/widgets/UIText.h"
#include "uikit/widgets/UITooltipButton.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Every living grid, oldest first; the last one polls.
QList<QPointer<HomePage>>& grids() {
    // A function-local static, created on first use and shared by every HomePage.
    static QList<QPointer<HomePage>> list;
    return list;
}

const QColor kBodyColor(0xF5, 0xF7, 0xF7);

// The MAC address is taken by value, so it stays alive in the coroutine frame across the co_await.
QCoro::Task<> restartDevice(QString mac) {
    const UntypedResponse result = co_await ServiceHost::get<Tessaro>().restartDevice(mac);
    // A failure has been shown by the cloud client's error toast.
    if (result.successed())
        UIToast::showSuccessMsg(S::current().base_success());
}

UITooltipButton* appBarAction(UIIconData icon, const QString& tip, const QString& key,
                              std::function<QString()> name, std::function<void()> onPressed,
                              UIButton** button) {
    // The inner button is handed back through `button`, and the widget returned wraps it with a
    // tooltip.
    auto* item = UIAppbarItem::icon(new QNFontIcon(icon, 24), std::move(onPressed), key);
    UIAccessible::setName(item, std::move(name));
    *button = item;
    return new UITooltipButton(item, tip, 40);
}

} // namespace

HomePage::HomePage(HomePageTimings timings, QWidget* parent) : QWidget(parent), _timings(timings) {
    setObjectName(QStringLiteral("HomePage"));
    // Registered as the newest page, so activeGrid and the polling check now favour it.
    grids().append(this);

    // The bar and the empty view are built again on a language switch; the
    // grid keeps its scroll position and only renews its cards.
    auto* bar = new UILanguageHost([this] { return _buildAppBar(); });

    _grid = new DeviceGridView;
    UIAccessible::setRole(_grid, QAccessible::List);
    UIAccessible::setName(_grid, [] { return S::current().device_title(); });
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("HomeGridScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFocusPolicy(Qt::NoFocus);
    // The grid sizes itself in layoutFor, so the scroll area must not resize it. Widths come from
    // the body and viewport, and no horizontal scrolling is needed.
    _scroll->setWidgetResizable(false);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidget(_grid);
    // The thin scroll bar is styled on its own: a style sheet on the scroll
    // area would stop the buttons' colours and fonts reaching the cards.
    _scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(0,0,0,0.18); border-radius: 3px;"
        " min-height: 32px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(0,0,0,0.3); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // Resizes of the scroll area, and of the body below, reach eventFilter, which lays the grid
    // out again.
    _scroll->installEventFilter(this);

    _empty = new UILanguageHost([this] { return _buildEmptyView(); });

    _body = new QStackedWidget;
    _body->setObjectName(QStringLiteral("HomeBody"));
    _body->addWidget(_empty);
    // The empty view is added first, then the scroll area. _rebuild picks between them by widget,
    // not by index.
    _body->addWidget(_scroll);
    _body->setAutoFillBackground(true);
    QPalette pal = _body->palette();
    pal.setColor(QPalette::Window, kBodyColor);
    _body->setPalette(pal);
    _body->installEventFilter(this);

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(bar);
    l->addWidget(_body, 1);

    _refreshTimer.callOnTimeout(this, [this] { _refreshTick(); });
    _latencyTimer.callOnTimeout(this, [this] { _latencyTick(); });
    // Each provider change rebuilds the page. A tick that gets a new list updates the cards this
    // way.
    connect(&NetworkProvider::provider(), &NetworkProvider::changed, this, &HomePage::_rebuild);

    // The list the provider already holds is shown at once, and then _start fetches a fresh one.
    _rebuild();
    _start();
}

HomePage::~HomePage() {
    // The page is removed from the registry, along with any null entries left by pages that are
    // already gone.
    grids().removeAll(QPointer<HomePage>(this));
    grids().removeAll(QPointer<HomePage>());
}

HomePage* HomePage::activeGrid() {
    QList<QPointer<HomePage>>& list = grids();
    // The registry is scanned from its newest end, so the most recently built living page wins.
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if (*it)
            return it->data();
    return nullptr;
}

QString HomePage::anchorText(const DeviceInfoM& device) {
    // Example: an id of "42" gives "42_online" or "42_offline". A device that changes state
    // therefore gets a new anchor entry.
    return device.id.value_or(QString()) + QLatin1Char('_') +
           (device.isOnline() ? QStringLiteral("online") : QStringLiteral("offline"));
}

// Device info is always listed and reboot only for online devices, the same items showCardMenu
// builds.
QStringList HomePage::menuEntries(const DeviceInfoM& device) {
    QStringList entries{S::current().device_deviceInfo()};
    if (device.isOnline())
        entries << S::current().device_reboot();
    return entries;
}

QList<DeviceCard*> HomePage::cards() const {
    QList<DeviceCard*> out;
    for (const QPointer<QWidget>& w : _grid->cards())
        if (auto* card = qobject_cast<DeviceCard*>(w.data()))
            out << card;
    return out;
}

bool HomePage::showsEmptyView() const {
    return _body->currentWidget() == _empty;
}

QCoro::Task<> HomePage::_start() {
    const QPointer<HomePage> self(this);
    NetworkProvider& network = NetworkProvider::provider();
    // The latency request is started without waiting, and its timer is restarted from zero.
    _latencyTimer.stop();
    network.getLatencyInfo(); // alongside the list fetch
    _latencyTimer.start(_timings.latencyMs);

    // The refresh timer starts only after the first list fetch ends, so no tick overlaps it.
    // `self` guards against the page being destroyed during the co_await.
    _refreshTimer.stop();
    co_await network.getDeviceList(false, false);
    if (!self)
        co_return;
    self->_refreshTimer.start(self->_timings.refreshMs);
    self->_rebuild();
}

QCoro::Task<> HomePage::_refreshTick() {
    // A grid covered by a newer one leaves the polling to it.
    if (!isActiveGrid())
        co_return;
    // Ticks do not wait for each other; the provider notifies the page.
    co_await NetworkProvider::provider().getDeviceList(false, false);
}

QCoro::Task<> HomePage::_latencyTick() {
    if (!isActiveGrid())
        co_return;
    co_await NetworkProvider::provider().getLatencyInfo();
}

QCoro::Task<> HomePage::reloadList() {
    const QPointer<HomePage> self(this);
    // The provider may also signal a change. A second _rebuild with an equal list leaves the cards
    // alone.
    co_await NetworkProvider::provider().getDeviceList(false, true);
    if (self)
        self->_rebuild();
}

void HomePage::addDevice() {
    if (const auto& addDeviceHook = HomePageHooks::current().addDeviceHook)
        addDeviceHook(this);
}

// The same key always returns the same shared pointer. Each new card for a device overwrites it
// with its new menu button, so menus open at the current card.
DeviceMenuAnchor HomePage::_anchorFor(const DeviceInfoM& device) {
    const QString text = anchorText(device);
    auto it = _anchors.find(text);
    if (it == _anchors.end())
        it = _anchors.insert(text, std::make_shared<QPointer<QWidget>>());
    return it.value();
}

void HomePage::_rebuild() {
    const std::optional<QList<DeviceInfoM>>& list = NetworkProvider::provider().deviceList();
    // A missing or empty list clears the cards and shows the empty view. _layoutGrid is skipped
    // because the scroll area is hidden.
    if (!list || list->isEmpty()) {
        _shown = list;
        _built = true;
        _grid->setCards({});
        _body->setCurrentWidget(_empty);
        return;
    }
    // Cards are rebuilt only when the list differs from the one shown, or after _built was cleared
    // by a language change.
    if (!_built || _shown != list) {
        _shown = list;
        _built = true;
        const QPointer<HomePage> self(this);
        QList<QWidget*> cards;
        for (const DeviceInfoM& device : *list) {
            DeviceCard::Actions actions;
            // Each closure holds a copy of the device and a QPointer to the page, so a tap after
            // the page is gone does nothing.
            actions.onRemoteControl = [self, device] {
                if (self)
                    self->remoteControlClicked(device);
            };
            actions.onMenu = [self, device](QWidget*) {
                if (self)
                    self->showCardMenu(device);
            };
            // Made without a parent; setCards reparents each card into the grid.
            cards << new DeviceCard(device, _anchorFor(device), std::move(actions));
        }
        // The keyboard stays on the same device's card as the cards renew.
        std::optional<QString> focusedId;
        DeviceCard::Part part = DeviceCard::Part::card;
        const QWidget* focus = QApplication::focusWidget();
        // The old cards are searched before setCards deletes them, because afterwards the focused
        // widget would no longer exist.
        for (DeviceCard* card : this->cards()) {
            if (focus && (card == focus || card->isAncestorOf(focus))) {
                focusedId = card->device().id.value_or(QString());
                part = card->partOf(focus);
            }
        }
        _grid->setCards(cards);
        // Where the keyboard starts on the page: the first device.
        UIFocus::setInitial(this, this->cards().isEmpty() ? nullptr : this->cards().first());
        // The new card with the same id gets focus on the same part. focusPart falls back to the
        // card itself, and the loop stops at the first card that takes focus.
        if (focusedId)
            for (DeviceCard* card : this->cards())
                if (card->device().id.value_or(QString()) == *focusedId && card->focusPart(part))
                    break;
    }
    // The scroll area is made current first, because _layoutGrid returns early unless it is
    // showing.
    _body->setCurrentWidget(_scroll);
    _layoutGrid();
}

void HomePage::_layoutGrid() {
    if (_body->currentWidget() != _scroll)
        return;
    // Columns come from the body width and the grid's own width from the viewport, so a vertical
    // scroll bar does not change how many columns there are.
    _grid->layoutFor(_body->width(), _scroll->viewport()->width());
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == _scroll || watched == _body) && event->type() == QEvent::Resize)
        _layoutGrid();
    // The base handler's result is returned, so the resize event still reaches the watched widget.
    return QWidget::eventFilter(watched, event);
}

void HomePage::remoteControlClicked(const DeviceInfoM& device) {
    // A second Remote Control click within clickGuardMs is ignored. The timer is parented to the
    // page, so it never fires after the page is gone.
    if (_clickGuard)
        return;
    _clickGuard = true;
    // Cleared on time, not when the connection is up.
    QTimer::singleShot(_timings.clickGuardMs, this, [this] { _clickGuard = false; });
    if (const auto& remoteControlHook = HomePageHooks::current().remoteControlHook)
        remoteControlHook(device);
}

void HomePage::showCardMenu(const DeviceInfoM& device) {
    const DeviceMenuAnchor anchor = _anchorFor(device);
    // No menu opens when no card has set this anchor yet or when its button has been destroyed.
    QWidget* at = anchor ? anchor->data() : nullptr;
    if (!at)
        return;
    const QPointer<HomePage> self(this);
    // The item builder holds only `self` and a copy of the device, so its callbacks check that the
    // page still exists.
    UIPopMenu::showMenu(at, [self, device](QWidget*, std::function<void()>) {
        const S& s = S::current();
        const UITextStyle text = UITextStyles::kit(14, 400, UIColor::primaryText());
        QList<UIPopupMenuItem*> items;
        UIPopupMenuItem::Options info;
        info.leading = new QNFontIcon(QNIcons::deviceDetails, 20);
        info.text = new UIText(s.device_deviceInfo(), text);
        info.onTap = [self, device] {
            if (!self)
                return;
            const QString id = device.id.value_or(QString());
            if (const auto& deviceInfoHook = HomePageHooks::current().deviceInfoHook)
                deviceInfoHook(self, id);
        };
        items << new UIPopupMenuItem(info);
        if (device.isOnline()) {
            UIPopupMenuItem::Options reboot;
            reboot.leading = new QNFontIcon(QNIcons::deviceRestart, 20);
            reboot.text = new UIText(s.device_reboot(), text);
            reboot.onTap = [self, device] {
                if (self)
                    self->_reboot(device);
            };
            items << new UIPopupMenuItem(reboot);
        }
        return items;
    });
}

void HomePage::_reboot(const DeviceInfoM& device) {
    const S& s = S::current();
    const QString mac = device.mac.value_or(QString());
    UIDialog::showDeskAlertDiaLog(
        this, s.base_cancel(), s.device_rebootDeviceTip(), s.base_confirm(),
        [mac] { restartDevice(mac); }, s.base_caution());
}

UIAppBar* HomePage::_buildAppBar() {
    const S& s = S::current();
    const QPointer<HomePage> self(this);
    QList<QWidget*> actions;
    // The app bar is rebuilt on each language switch, which also writes the new buttons into
    // _reloadButton and _addButton.
    actions << appBarAction(
        QNIcons::reloadList, s.device_reloadList(), QStringLiteral("HomeReloadList"),
        [] { return S::current().device_reloadList(); },
        [self] {
            if (self)
                self->reloadList();
        },
        &_reloadButton);
    actions << appBarAction(
        QNIcons::addDevice, s.device_addDevice(), QStringLiteral("HomeAddDevice"),
        [] { return S::current().bind_addDevice(); },
        [self] {
            if (self)
                self->addDevice();
        },
        &_addButton);
    // A 1×1 placeholder takes the leading slot.
    auto* leading = new QWidget; // no back button, also above another grid
    leading->setFixedSize(1, 1);
    // No title on screen; a reader still hears what the page is.
    auto* title = new UIText(QString());
    title->setObjectName(QStringLiteral("HomeTitle"));
    title->setAccessibleName(s.device_title());
    _appBar = new UIAppBar({.leading = leading, .title = title, .actions = actions});
    return _appBar;
}

void HomePage::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        // The list has not changed, so _built is cleared to force new cards whose texts and
        // accessible names use the new language.
        _built = false;
        _rebuild();
    }
    QWidget::changeEvent(e);
}

QWidget* HomePage::_buildEmptyView() {
    const S& s = S::current();
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("HomeEmptyView"));
    auto* l = new QVBoxLayout(view);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(0);
    l->addStretch(3);
    auto* pic = new DevicePicture(DeviceArt::homeEmpty, 0);
    pic->setFixedSize(160, 160);
    l->addWidget(pic, 0, Qt::AlignHCenter);
    l->addSpacing(12);
    l->addStretch(1);
    auto* tip =
        new UIText(s.device_emptyTip(), UITextStyles::kit(14, 400, UIColor::secondaryText()));
    tip->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    tip->setObjectName(QStringLiteral("HomeEmptyTip"));
    l->addWidget(tip);
    l->addSpacing(20);
    l->addStretch(1);
    const QPointer<HomePage> self(this);
    auto* add = UIButton::primary(
        [self] {
            if (self)
                self->addDevice();
        },
        s.device_addDevice(),
        {.width = 128,
         .height = 38,
         .style = WarpButtonStyle::primaryStyle({.fontSize = 14, .height = 38, .width = 128}),
         .key = QStringLiteral("HomeEmptyAddDevice")});
    l->addWidget(add, 0, Qt::AlignHCenter);
    l->addStretch(4);
    return view;
}

void HomePage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The route may exist only once the page is shown, and the widths may only now be real, so
    // both steps run on show.
    _subscribeRoute();
    _layoutGrid();
}

void HomePage::_subscribeRoute() {
    // Subscribes at most once, and never again after didPop, even if the page is shown later.
    if (_subscribed || _routeGone)
        return;
    UIRoute* route = UIRoute::of(this);
    if (!route)
        return;
    _subscribed = true;
    UIRouter::deskDeviceObserver()->subscribe(this, route);
}

void HomePage::didPush() {
    printConsoleLine(QStringLiteral("didPush"));
}

void HomePage::didPushNext() {
    printConsoleLine(QStringLiteral("didPushNext"));
}

void HomePage::didPopNext() {
    printConsoleLine(QStringLiteral("didPopNext"));
    // Back on top (details or find-device page closed): fetch quietly.
    NetworkProvider::provider().getDeviceList(false, false);
    _rebuild();
}

void HomePage::didPop() {
    printConsoleLine(QStringLiteral("didPop"));
    // Marking the route as gone stops later show events from subscribing again.
    _routeGone = true;
    UIRouter::deskDeviceObserver()->unsubscribe(this);
}
