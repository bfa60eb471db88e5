/*
 * Draws an animated radar: RadarScanView runs a looping QVariantAnimation from 0 to 1 over
 * periodMs while shown, turns the value into an angle and has a RadarPainter draw the frame. The
 * painter draws two fixed discs, then rotates about the centre and draws the sweep sector, its
 * bright edge, a centre dot and a pointer line.
 */
#include "device/discovery/RadarScanView.h"

#include "l10n/S.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIAccessible.h"

#include <QConicalGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

namespace {

QColor withAlpha(QColor c, qreal a) {
    c.setAlphaF(float(a));
    return c;
}

} // namespace

void RadarPainter::paint(QPainter& p, const QSizeF& size) const {
    // The colour is read once, on the first paint of any radar, and kept for the rest of the run.
    static const QColor primary = UIColor::primary();
    const qreal w = size.width();
    const qreal h = size.height();
    const QPointF c(w / 2, h / 2);
    // The radius is half the shorter side, so the discs fit inside a size that is not square.
    const qreal r = std::min(w / 2, h / 2);
    const QColor rim(0xE9, 0xF0, 0xF2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    QRadialGradient outer(c, std::max(w, h) / 2);
    outer.setColorAt(0, withAlpha(Qt::white, 0.3));
    outer.setColorAt(1, rim);
    p.setPen(Qt::NoPen);
    p.setBrush(outer);
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xF7, 0xF7, 0xF7), 0.01 * r));
    p.drawEllipse(c, r, r);

    QRadialGradient inner(c, std::max(w, h) / 4);
    inner.setColorAt(0, withAlpha(Qt::white, 0.15));
    inner.setColorAt(1, rim);
    p.setPen(Qt::NoPen);
    p.setBrush(inner);
    p.drawEllipse(c, 0.625 * r, 0.625 * r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xF2, 0xF7, 0xF8), 0.01 * r));
    p.drawEllipse(c, 0.625 * r, 0.625 * r);

    p.translate(c);
    // rotate() takes degrees, so an angle of π/2 turns everything drawn below by 90°.
    p.rotate(_angle * 180 / std::numbers::pi);
    p.translate(-c);
    const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // Clockwise on screen from 0 to a quarter turn: gradient positions 1 to 0.75.
    QConicalGradient sweep(c, 0);
    const qreal alphas[] = {0, 0.066, 0.156, 0.21, 0.24};
    // Positions 1, 0.9375, 0.875, 0.8125 and 0.75 get alphas from 0 to 0.24, so the sector is
    // faint where it starts and strongest at its quarter-turn edge.
    for (int i = 0; i < 5; ++i)
        sweep.setColorAt(1.0 - 0.0625 * i, withAlpha(primary, alphas[i]));
    sweep.setColorAt(0, withAlpha(primary, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sweep);
    // Start 0 and a span of −90×16 sixteenths of a degree cover a quarter turn clockwise from
    // three o'clock, the range the gradient fills.
    p.drawPie(circle, 0, -90 * 16);

    QConicalGradient arc(c, 0);
    arc.setColorAt(1.0, withAlpha(Qt::white, 0));
    arc.setColorAt(0.75, primary);
    arc.setColorAt(0, withAlpha(Qt::white, 0));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(arc), 0.02 * r));
    p.drawArc(circle, 0, -90 * 16);

    p.setPen(Qt::NoPen);
    p.setBrush(primary);
    p.drawEllipse(c, 0.075 * r, 0.075 * r);
    p.setPen(QPen(primary, 0.02 * r));
    // Drawn while the rotation is still in effect, so this line turns with the sweep.
    p.drawLine(c, QPointF(w / 2, h));
    p.restore();
}

RadarScanView::RadarScanView(int size, QWidget* parent) : QWidget(parent), _size(size) {
    setFixedSize(size, size);
    _anim.setStartValue(0.0);
    _anim.setEndValue(1.0);
    _anim.setDuration(periodMs);
    // A loop count of −1 repeats without end, and each value change repaints the widget.
    _anim.setLoopCount(-1);
    connect(&_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The sweep says the scan runs: a busy indicator a reader can find.
    QAccessible::State busy;
    busy.busy = true;
    UIAccessible::setRole(this, QAccessible::ProgressBar, busy);
    UIAccessible::setName(this, [] { return S::current().bind_findDevice(); });
}

qreal RadarScanView::sweepAngle() const {
    // For example, an animation value of 0.25 gives π/2.
    return 2 * std::numbers::pi * _anim.currentValue().toReal();
}

void RadarScanView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    RadarPainter(sweepAngle()).paint(p, QSizeF(_size, _size));
}

void RadarScanView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Started on show and stopped on hide, so a hidden radar does not repaint.
    _anim.start();
}

void RadarScanView::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    _anim.stop();
}
