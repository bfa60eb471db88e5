/*
 * Draws and drives a two-state switch. Painting scales a 50 x 30 drawing by 0.6 about the box's
 * right centre, which is the area switchRect returns; presses and releases count only inside it. A
 * tap, or Space or Enter through UIKeyActivation, calls toggle, which only reports the opposite
 * value to the callback; the drawn value changes when the caller calls setValue. The focus ring
 * shows only for focus not given by a click.
 */
#include "uikit/widgets/UISwitch.h"

#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIPaint.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr qreal kScale = 0.6;
}

UISwitch::UISwitch(bool value, OnChanged onChanged, bool enabled, QWidget* parent)
    : QWidget(parent), _value(value), _onChanged(std::move(onChanged)), _enabled(enabled) {
    UIAccessible::install();
    setFixedSize(50, 30);
    // A disabled switch takes no focus.
    setFocusPolicy(enabled ? Qt::TabFocus : Qt::NoFocus);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void UISwitch::setValue(bool value) {
    _value = value;
    update();
}

void UISwitch::setSwitchEnabled(bool enabled) {
    _enabled = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(enabled ? Qt::TabFocus : Qt::NoFocus);
    // Losing the focus here stops a disabled switch from keeping its ring.
    if (!enabled && hasFocus())
        clearFocus();
    update();
}

void UISwitch::toggle() {
    // _value is not changed here.
    if (_enabled && _onChanged)
        _onChanged(!_value);
}

QRectF UISwitch::switchRect() const {
    // Scaled about the right centre of the box.
    const qreal w = 50 * kScale, h = 30 * kScale;
    return {50 - w, (30 - h) / 2, w, h};
}

void UISwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling about (50, 15) maps the drawing's (0, 0) to (20, 6), so the drawing lands exactly on
    // switchRect.
    p.translate(50, 15);
    p.scale(kScale, kScale);
    p.translate(-50, -15);
    const QRectF track(0, 0, 50, 30);
    QColor trackColor;
    QColor thumb = UIColor::white();
    if (_enabled) {
        trackColor = _value ? UIColor::primary() : UIColor::tertiaryBoder();
    } else {
        trackColor = _value ? UIColor::primaryFontDisable() : UIColor::mainBg();
        thumb.setAlpha(220);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor);
    p.drawRoundedRect(track, 15, 15);
    const qreal d = 26;
    // The 26-px thumb sits 2 px in: at x 2 when off, at x 22 when on.
    const QRectF knob(_value ? 50 - 2 - d : 2, 2, d, d);
    // The thumb's soft shadow.
    for (int i = 3; i >= 1; --i) {
        QColor s(0, 0, 0, 10);
        p.setBrush(s);
        p.drawEllipse(knob.adjusted(-i * 0.5, -i * 0.5 + 1.5, i * 0.5, i * 0.5 + 1.5));
    }
    p.setBrush(thumb);
    p.drawEllipse(knob);
    if (UIPaint::showsFocusRing(this)) {
        // The ring is drawn unscaled, in widget pixels, 3 px outside the switch.
        p.resetTransform();
        UIPaint::focusRing(p, switchRect().adjusted(-3, -3, 3, 3), 15);
    }
}

void UISwitch::mousePressEvent(QMouseEvent* e) {
    // A press outside the drawn switch is not accepted, so it goes on to the parent.
    _pressed = e->button() == Qt::LeftButton && switchRect().contains(e->position());
    e->setAccepted(_pressed);
}

void UISwitch::mouseReleaseEvent(QMouseEvent* e) {
    // A tap needs the press and the release both inside the switch; toggle does nothing while
    // disabled.
    const bool tap = _pressed && switchRect().contains(e->position());
    _pressed = false;
    if (tap)
        toggle();
}

void UISwitch::keyPressEvent(QKeyEvent* e) {
    if (!_enabled) {
        QWidget::keyPressEvent(e);
        return;
    }
    // Keys the activation does not use go to the base class, so keys such as Tab keep their usual
    // effect.
    const UIKeyActivation::Step step = _keys.press(e);
    if (step == UIKeyActivation::Step::ignored) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    if (step == UIKeyActivation::Step::activate)
        toggle();
}

void UISwitch::keyReleaseEvent(QKeyEvent* e) {
    // Space acts here, on release, when the press started on this switch.
    if (_keys.release(e) != UIKeyActivation::Step::activate) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    e->accept();
    toggle();
}

void UISwitch::focusInEvent(QFocusEvent* e) {
    // The reason is stored before the repaint that reads it.
    UIPaint::noteFocusIn(this, e->reason());
    update();
    QWidget::focusInEvent(e);
}

void UISwitch::focusOutEvent(QFocusEvent* e) {
    // A key held as the focus leaves cannot act later.
    _keys.reset();
    update();
    QWidget::focusOutEvent(e);
}
