#include "device/HoverWidget.h"

#include "uikit/nav/UITransitions.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

HoverWidget::HoverWidget(QWidget* normal, QWidget* hover, QWidget* parent)
    : QWidget(parent), _normal(normal), _hover(hover) {
    setAttribute(Qt::WA_Hover);
    _normal->setParent(this);
    _hover->setParent(this);
    _effect = new QGraphicsOpacityEffect(_hover);
    _effect->setOpacity(0);
    _hover->setGraphicsEffect(_effect);
    _hover->hide();
    _fade = new QPropertyAnimation(_effect, "opacity", this);
    connect(_fade, &QPropertyAnimation::finished, this, [this] {
        // A hidden hover child leaves the clicks to the normal one.
        if (!_showing)
            hideHover();
    });
}

qreal HoverWidget::hoverOpacity() const {
    return _hover->isVisible() ? _effect->opacity() : 0.0;
}

void HoverWidget::setHovered(bool hovered) {
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    showHover(_hovered || _pinned);
}

void HoverWidget::setPinned(bool pinned) {
    if (_pinned == pinned)
        return;
    _pinned = pinned;
    showHover(_hovered || _pinned);
}

void HoverWidget::showHover(bool hover) {
    if (_showing == hover)
        return;
    _showing = hover;
    _fade->stop();
    if (hover) {
        _hover->show();
        _hover->raise();
    }
    const int ms = UITransitions::scaled(fadeMs);
    if (ms <= 0) {
        _effect->setOpacity(hover ? 1.0 : 0.0);
        if (!hover)
            hideHover();
        return;
    }
    _fade->setDuration(ms);
    _fade->setStartValue(_effect->opacity());
    _fade->setEndValue(hover ? 1.0 : 0.0);
    _fade->start();
}

void HoverWidget::hideHover() {
    // The window's focus on a part of the hover child (Remote Control, while
    // the console's window has the keyboard) goes to the Tab stop around
    // this, so the window gets it back there, not on the next card.
    QWidget* focus = window()->focusWidget();
    if (focus && _hover->isAncestorOf(focus)) {
        QWidget* around = parentWidget();
        while (around && !(around->focusPolicy() & Qt::TabFocus) && !around->isWindow())
            around = around->parentWidget();
        if (around && !around->isWindow())
            around->setFocus(Qt::OtherFocusReason);
    }
    _hover->hide();
}

void HoverWidget::enterEvent(QEnterEvent* e) {
    setHovered(true);
    QWidget::enterEvent(e);
}

void HoverWidget::leaveEvent(QEvent* e) {
    setHovered(false);
    QWidget::leaveEvent(e);
}

void HoverWidget::resizeEvent(QResizeEvent* e) {
    _normal->setGeometry(rect());
    _hover->setGeometry(rect());
    QWidget::resizeEvent(e);
}
