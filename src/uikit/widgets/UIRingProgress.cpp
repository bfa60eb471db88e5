/*
 * Draws a track circle and a clockwise progress arc inside a square of the given radius, and owns
 * an optional child widget. On each resize the child is sized to its hint within the area inside
 * the ring, centred there, and masked to that circle. The value is held in 0..1 and each change
 * repaints.
 */
#include "uikit/widgets/UIRingProgress.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QtMath>

UIRingProgress::UIRingProgress(qreal radius, qreal ringWidth, QColor progressColor,
                               QColor trackColor, qreal value, QWidget* child, QWidget* parent)
    : QWidget(parent), _radius(radius), _ring(ringWidth), _progress(progressColor),
      _track(trackColor), _child(child) {
    // Goes through setValue so the first value is clamped too.
    setValue(value);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The child becomes this widget's; _child is a QPointer, so it reads null if the child is
    // deleted elsewhere.
    if (child)
        child->setParent(this);
}

void UIRingProgress::setValue(qreal value) {
    _value = qBound<qreal>(0, value, 1);
    update();
}

QSize UIRingProgress::sizeHint() const {
    // The side is the diameter rounded up: radius 20.3 gives 41 x 41.
    const int s = qCeil(_radius * 2);
    return {s, s};
}

void UIRingProgress::resizeEvent(QResizeEvent*) {
    if (!_child)
        return;
    // The child area is inset by the ring width rounded up on every side.
    const int inset = qCeil(_ring);
    const QRect inner = rect().adjusted(inset, inset, -inset, -inset);
    // The child's hint is capped by that area; an invalid or empty hint fills all of it.
    QSize cs = _child->sizeHint().boundedTo(inner.size());
    if (!cs.isValid() || cs.isEmpty())
        cs = inner.size();
    QRect box(QPoint(0, 0), cs);
    box.moveCenter(inner.center());
    _child->setGeometry(box);
    // Clip the child to the circle inside the ring.
    QPainterPath circle;
    // A mask is in the child's own coordinates, so the inner circle is moved by the child's
    // top-left.
    const QRectF circleRect = QRectF(inner).translated(-box.topLeft());
    circle.addEllipse(circleRect);
    _child->setMask(QRegion(circle.toFillPolygon().toPolygon()));
}

void UIRingProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = _ring / 2;
    // The pen is centred on the path, so the arc's box is inset by half the ring to keep the
    // stroke inside the widget.
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    QPen track(_track, _ring);
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(rect()).center(), width() / 2.0 - half, height() / 2.0 - half);
    if (_value > 0) {
        QPen arc(_progress, _ring, Qt::SolidLine, Qt::SquareCap);
        p.setPen(arc);
        // Qt angles: 1/16 degree, counter-clockwise from 3 o'clock.
        const int start = 90 * 16;
        // A negative span runs clockwise: value 0.25 gives -1440, a quarter from 12 to 3 o'clock.
        const int span = -qRound(_value * 360.0 * 16);
        // At 1 the whole circle is drawn, with no square caps to overlap where a full arc would
        // meet itself.
        if (_value >= 1.0)
            p.drawEllipse(box);
        else
            p.drawArc(box, start, span);
    }
}
