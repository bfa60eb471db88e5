#pragma once

#include "core/util/ScopedConnection.h"
#include "models/DeviceInfoM.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class HoverWidget;
class UIButton;

// Where a card's menu icon is on screen, found again by its anchor text.
using DeviceMenuAnchor = std::shared_ptr<QPointer<QWidget>>;

// The pill beside a device's name: "Online" on light teal, "Offline" on light
// grey.
class DeviceStatusBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int badgeWidth = 49;
    static constexpr int badgeHeight = 22;

    explicit DeviceStatusBadge(bool online, QWidget* parent = nullptr);
    bool isOnline() const { return _online; }
    QString text() const;
    QColor groundColor() const;
    QColor textColor() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool _online;
};

// One device of the grid: name and state, its local address, the menu icon
// and the console picture (Remote Control while online).
class DeviceCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int preferredWidth = 265;
    static constexpr int cardHeight = 159;
    static constexpr int pictureHeight = 90;
    // Longer names are cut with an ellipsis; shorter ones can be selected.
    static constexpr int selectableNameLength = 20;

    struct Actions {
        std::function<void()> onRemoteControl;
        std::function<void(QWidget* anchor)> onMenu;
    };

    DeviceCard(const DeviceInfoM& device, DeviceMenuAnchor anchor, Actions actions,
               QWidget* parent = nullptr);

    const DeviceInfoM& device() const { return _device; }
    bool isOnline() const { return _device.isOnline(); }
    DeviceStatusBadge* badge() const { return _badge; }
    // The name as shown: a selectable label or a one-line cut text.
    QWidget* nameWidget() const { return _name; }
    bool nameIsSelectable() const;
    // The "Local IP:" line, null when the device has no address.
    QWidget* detailWidget() const { return _detail; }
    UIButton* menuButton() const { return _menu; }
    // The picture area: a HoverWidget while online, a still picture otherwise.
    QWidget* picture() const { return _picture; }
    HoverWidget* hoverPicture() const;
    // The Remote Control button of the hover picture, null while offline.
    UIButton* remoteControlButton() const { return _remote; }

    QSize sizeHint() const override { return {preferredWidth, cardHeight}; }

    // Where the keyboard can be on a card.
    enum class Part { card, menu, remoteControl };
    Part partOf(const QWidget* w) const;
    // Puts the focus on that part (the card itself when the part cannot take
    // it); false when the card cannot take it either.
    bool focusPart(Part part);

private:
    DeviceInfoM _device;
    Actions _actions;
    DeviceStatusBadge* _badge = nullptr;
    QWidget* _name = nullptr;
    QWidget* _detail = nullptr;
    UIButton* _menu = nullptr;
    QWidget* _picture = nullptr;
    UIButton* _remote = nullptr;
    // Last member: ends first, while the rest of the card is still whole.
    ScopedConnection _focusWatch;
};
