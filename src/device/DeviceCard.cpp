/*
 * Builds one card of the device grid and the status pill beside its name. The constructor
 * assembles a bordered card with four parts. A title row holds the name, the badge and a menu
 * button. A local-address line appears only when an address is known. The picture is a HoverWidget
 * with a Remote Control button while online, and a still picture otherwise. The picture, the
 * button and Enter on the focused card all call the same onRemoteControl action. The menu button
 * passes itself to onMenu and is stored in the shared anchor so the page can find it later. A
 * focusChanged watcher pins the hover picture while focus is inside the card. focusPart and partOf
 * let the page restore keyboard focus on a renewed card.
 */
#include "device/DeviceCard.h"

#include "device/DeviceArt.h"
#include "device/HoverWidget.h"
#include "l10n/S.h"
#include "uikit/app_style/WarpButtonStyle.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/theme/UIButtonStyles.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UICard.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIFocusable.h"
#include "uikit/widgets/UISelectableText.h"
#include "uikit/widgets/UIText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Text from the cloud, one line high.
QLabel* selectableText(const QString& text, const UITextStyle& style) {
    QLabel* label = uiSelectableText(text, style);
    // A fixed vertical policy keeps the label one line tall in the card's column, while its width
    // follows the text.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

// A compact 28×28 icon style for the card menu, with a hover overlay, a shape value of 6 and no
// splash.
UIButtonStyle menuIconStyle() {
    return UIButtonStyles::styleFrom({.minimumSize = QSizeF(28, 28),
                                      .onSurface = UIColor::secondaryText(),
                                      .overlayColor = UIColor::hover(),
                                      .padding = QMarginsF(2, 2, 2, 2),
                                      .primary = UIColor::tertiaryText(),
                                      .shape = 6,
                                      .splashFactory = UISplash::none});
}

} // namespace

DeviceStatusBadge::DeviceStatusBadge(bool online, QWidget* parent)
    : QWidget(parent), _online(online) {
    // 49×22 pixels, so the pill keeps one size whichever language text it paints.
    setFixedSize(badgeWidth, badgeHeight);
    setObjectName(QStringLiteral("DeviceStatusBadge"));
    // Painted words: read as the text they are.
    UIAccessible::setRole(this, QAccessible::StaticText);
    // The name is supplied as a callback into text() rather than as a fixed string.
    UIAccessible::setName(this, [this] { return text(); });
}

QString DeviceStatusBadge::text() const {
    return _online ? S::current().device_online() : S::current().device_offline();
}

QColor DeviceStatusBadge::groundColor() const {
    // The offline ground is a fixed light grey rather than a theme colour.
    return _online ? UIColor::primaryBgActive() : QColor(0xF0, 0xF0, 0xF0);
}

QColor DeviceStatusBadge::textColor() const {
    return _online ? UIColor::primary() : UIColor::tertiaryText();
}

void DeviceStatusBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(groundColor());
    const QRectF r = QRectF(rect());
    // Painted: a style sheet would drop a radius of half the height.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(textColor());
    p.setFont(UITextStyles::kit(12, 500).font());
    p.drawText(r, Qt::AlignCenter, text());
}

DeviceCard::DeviceCard(const DeviceInfoM& device, DeviceMenuAnchor anchor, Actions actions,
                       QWidget* parent)
    : QWidget(parent), _device(device), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("DeviceCard"));
    setFixedHeight(cardHeight);
    // The online state is read once. A card never switches between its online and offline layouts;
    // the page builds a new card instead.
    const bool online = _device.isOnline();
    const S& s = S::current();

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(0);

    // Title line: name, state, and the menu at the far end.
    auto* title = new QWidget;
    title->setFixedHeight(28);
    auto* tl = new QHBoxLayout(title);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(8);
    // A missing name becomes an empty string, which takes the selectable branch.
    const QString name = _device.deviceName.value_or(QString());
    const UITextStyle nameStyle = UITextStyles::kit(16, 500, UIColor::primaryText());
    // Example: a 25-character name is longer than 20, so it gets an elided one-line text. That
    // text has stretch 1 and an Ignored width, so it shrinks to the room left, and its tooltip
    // shows the full name. A 12-character name gets a selectable label at its natural width.
    if (name.size() > selectableNameLength) {
        auto* cut = new UIText(name, nameStyle);
        cut->setMaxLines(1);
        cut->setOverflow(UITextOverflow::ellipsis);
        cut->setToolTip(name);
        cut->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        cut->setFixedHeight(24);
        _name = cut;
        tl->addWidget(cut, 1, Qt::AlignVCenter);
    } else {
        _name = selectableText(name, nameStyle);
        tl->addWidget(_name, 0, Qt::AlignVCenter);
    }
    _name->setObjectName(QStringLiteral("DeviceName"));
    _badge = new DeviceStatusBadge(online);
    tl->addWidget(_badge, 0, Qt::AlignVCenter);
    // Only the short-name case needs this stretch to push the menu to the far end. In the
    // long-name case the elided text already takes the spare room.
    if (name.size() <= selectableNameLength)
        tl->addStretch(1);
    auto* menuIcon = new QNFontIcon(QNIcons::deviceMenu, 24);
    _menu = new UIButton(
        [this] {
            // The button passes itself as the anchor, so the receiver can place a menu on it.
            if (_actions.onMenu)
                _actions.onMenu(_menu);
        },
        menuIcon,
        {.width = 28, .height = 28, .style = menuIconStyle(), .key = QStringLiteral("DeviceMenu")});
    _menu->setAccessibleName(s.device_deviceMenu(name));
    // The button is marked as a menu button, and its open state is asked from UIPopMenu for this
    // button.
    UIAccessible::setMenuButton(_menu, [this] { return UIPopMenu::isOpenAt(_menu); });
    // The anchor may be null. When it is given, the shared QPointer now points at this card's
    // button, so anyone holding the same anchor sees the newest card's button.
    if (anchor)
        *anchor = _menu;
    tl->addWidget(_menu, 0, Qt::AlignVCenter);
    col->addWidget(title);

    // The address line appears only for a present, non-empty address. Otherwise _detail stays null
    // and the stretch takes its space.
    if (_device.deviceIp && !_device.deviceIp->isEmpty()) {
        col->addSpacing(2);
        auto* detail = selectableText(s.device_localIp() + QLatin1Char(' ') + *_device.deviceIp +
                                          QStringLiteral("  "),
                                      UITextStyles::kit(12, 400, UIColor::tertiaryText()));
        detail->setObjectName(QStringLiteral("DeviceDetail"));
        _detail = detail;
        col->addWidget(detail);
    }
    col->addStretch(1);

    if (online) {
        auto remote = [this] {
            if (_actions.onRemoteControl)
                _actions.onRemoteControl();
        };
        // The still picture and the hover picture share one remote action, so a tap on either
        // opens the console.
        auto* normal = new DevicePicture(DeviceArt::picOnline, 4, remote);
        // The picture opens the console as its button does.
        UIAccessible::setRole(normal, QAccessible::Graphic);
        UIAccessible::setName(normal, [] { return S::current().device_remoteControl(); });
        auto* hover = new DevicePicture(DeviceArt::picOnlineHover, 4, remote);
        // The zero-margin layout on the hover picture centres the Remote Control button over it.
        auto* hl = new QVBoxLayout(hover);
        hl->setContentsMargins(0, 0, 0, 0);
        _remote = UIButton::primary(
            remote, s.device_remoteControl(),
            {.width = 123,
             .height = 30,
             .style = WarpButtonStyle::primaryStyle({.fontSize = 14, .height = 30, .width = 123}),
             .key = QStringLiteral("DeviceRemoteControl")});
        hl->addWidget(_remote, 0, Qt::AlignCenter);
        auto* hw = new HoverWidget(normal, hover);
        hw->setObjectName(QStringLiteral("DevicePictureOnline"));
        _picture = hw;
    } else {
        // An offline picture has no tap action. It shows a forbidden cursor and is read as the
        // offline word.
        auto* still = new DevicePicture(DeviceArt::picOffline, 4);
        still->setObjectName(QStringLiteral("DevicePictureOffline"));
        still->setCursor(Qt::ForbiddenCursor);
        UIAccessible::setRole(still, QAccessible::Graphic);
        UIAccessible::setName(still, [] { return S::current().device_offline(); });
        _picture = still;
    }
    // Both variants are 90 pixels tall. With the 159-pixel card, 10+10 margins and the 28-pixel
    // title, about 21 pixels remain for the address line and the stretch, before any inset UICard
    // applies.
    _picture->setFixedHeight(pictureHeight);
    col->addWidget(_picture);

    // The 1-pixel border belongs to the UICard around the content, and the card itself adds no
    // margins around it.
    auto* card = new UICard(content, {.border = UIBorderSide{UIColor::tertiaryBoder(), 1.0}});
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    // A Tab stop of its own, read as the device and its state; Enter opens
    // the console of an online device.  While the keyboard is on the card,
    // Remote Control shows as under the pointer, so Tab reaches it.
    std::function<void()> open;
    // An offline card leaves `open` empty, so Enter on it does nothing.
    if (online)
        open = [this] {
            if (_actions.onRemoteControl)
                _actions.onRemoteControl();
        };
    UIFocusable::make(this, std::move(open), QAccessible::ListItem, 10);
    UIAccessible::setRole(this, QAccessible::ListItem);
    UIAccessible::setName(this, [this] {
        // Example: "Office PC, Online". The badge text follows the current language each time this
        // is read.
        return _device.deviceName.value_or(QString()) + QStringLiteral(", ") + _badge->text();
    });
    // Kept in _focusWatch, so the connection ends with the card. Focus on the card or any child
    // pins the hover picture, and focus anywhere else, including none, unpins it. Offline cards
    // have no HoverWidget, so the watcher does nothing.
    _focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (HoverWidget* hw = hoverPicture())
            hw->setPinned(now && (now == this || isAncestorOf(now)));
    });
}

// Focus goes to the chosen part, falling back to the card and then to failure. Part::remoteControl
// counts only when _remote exists, that is, for an online card. There the picture is pinned before
// focus moves, and the focus watcher then keeps it pinned while focus stays inside.
bool DeviceCard::focusPart(Part part) {
    QWidget* target = this;
    if (part == Part::menu)
        target = _menu;
    if (part == Part::remoteControl && _remote) {
        if (HoverWidget* hw = hoverPicture())
            hw->setPinned(true);
        target = _remote;
    }
    if (!UIFocus::canTake(target))
        target = this;
    // The card itself cannot take focus either, for example while it is hidden, so the caller must
    // look elsewhere.
    if (!UIFocus::canTake(target))
        return false;
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

// A null widget, or any child other than the two buttons, counts as the card itself.
DeviceCard::Part DeviceCard::partOf(const QWidget* w) const {
    if (w && w == _menu)
        return Part::menu;
    if (w && _remote && w == _remote)
        return Part::remoteControl;
    return Part::card;
}

bool DeviceCard::nameIsSelectable() const {
    return qobject_cast<QLabel*>(_name) != nullptr;
}

HoverWidget* DeviceCard::hoverPicture() const {
    // Null for an offline card, whose picture is a plain DevicePicture.
    return qobject_cast<HoverWidget*>(_picture);
}
