/*
 * Draws a spinner of eight rounded ticks around the widget's centre, each with its own alpha from
 * tickAlpha. A looping animation feeds a 0..1 phase into setAnimationValue, which repaints.
 * showEvent and hideEvent start or stop that animation, and UILoading centres one such spinner in
 * a layout.
 */
#include "uikit/widgets/UIActivityIndicator.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

const int UIActivityIndicator::tickAlpha[8] = {47, 47, 47, 47, 72, 122, 180, 255};

namespace {
// Dark means the application palette's window colour has lightness below 0.5; it is read at every
// paint, so a palette switch shows on the next repaint.
bool darkMode() {
    const QColor window = QApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5;
}
} // namespace

UIActivityIndicator::UIActivityIndicator(bool animating, qreal radius, QColor color,
                                         QColor darkColor, QWidget* parent)
    : QWidget(parent), _animating(animating), _radius(radius), _color(color), _dark(darkColor) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One pass from 0 to 1 takes 1000 ms and loops forever; each value goes through
    // setAnimationValue.
    _driver = new QVariantAnimation(this);
    _driver->setStartValue(0.0);
    _driver->setEndValue(1.0);
    _driver->setDuration(1000);
    _driver->setLoopCount(-1);
    connect(_driver, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setAnimationValue(v.toReal()); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void UIActivityIndicator::setAnimationValue(qreal v) {
    // An unchanged phase triggers no repaint.
    if (v == _value)
        return;
    _value = v;
    update();
}

int UIActivityIndicator::activeTick() const {
    // Tick i is drawn with tickAlpha[(i - a) mod 8]; the brightest is a + 7.
    const int a = int(std::floor(_value * 8)) % 8;
    return (a + 7) % 8;
}

QColor UIActivityIndicator::indicatorColor() const {
    return darkMode() ? _dark : _color;
}

QSize UIActivityIndicator::sizeHint() const {
    const int s = qCeil(_radius * 2);
    return {s, s};
}

void UIActivityIndicator::syncDriver() {
    // The animation runs only while animating and visible, so a hidden spinner schedules no
    // repaints.
    if (_animating && isVisible()) {
        if (_driver->state() != QAbstractAnimation::Running)
            _driver->start();
    } else {
        _driver->stop();
    }
}

void UIActivityIndicator::showEvent(QShowEvent*) {
    syncDriver();
}

void UIActivityIndicator::hideEvent(QHideEvent*) {
    syncDriver();
}

void UIActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const int a = int(std::floor(_value * 8)) % 8;
    const QColor base = indicatorColor();
    const QRectF tick(-_radius / 10, -_radius, _radius / 5, _radius - _radius / 2.2);
    const qreal corner = _radius / 10;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        QColor c = base;
        // C++ % can be negative, so 8 is added before the final %. Example: i = 0 and a = 2 give
        // -2, then index 6.
        c.setAlpha(tickAlpha[((i - a) % 8 + 8) % 8]);
        p.setBrush(c);
        p.drawRoundedRect(tick, corner, corner);
        // Eight turns of 45° bring the painter back to where it started.
        p.rotate(45);
    }
}

UILoading::UILoading(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    _indicator = new UIActivityIndicator(true, 26);
    l->addWidget(_indicator, 0, Qt::AlignCenter);
}
