/*
 * Paints the circled-cross cancel mark as a single filled shape: a circle with the stroked cross
 * subtracted, so the cross is a hole through which the background shows. The widget is fixed at
 * the icon size and lets mouse events pass through to what lies beneath.
 */
#include "uikit/inputs/UICancelIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QtMath>

UICancelIcon::UICancelIcon(qreal size, const QColor& color, QWidget* parent)
    : QWidget(parent), _size(size), _color(color) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize UICancelIcon::sizeHint() const {
    // Rounded up so a fractional size still fits: 18.5 gives 19 x 19.
    return {qCeil(_size), qCeil(_size)};
}

void UICancelIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    // Proportions of a 24-unit icon grid: circle of radius 10, cross arms 3.5.
    const qreal unit = _size / 24.0;
    QPainterPath circle;
    circle.addEllipse(c, 10 * unit, 10 * unit);
    QPainterPath cross;
    const qreal a = 3.5 * unit;
    cross.moveTo(c + QPointF(-a, -a));
    cross.lineTo(c + QPointF(a, a));
    cross.moveTo(c + QPointF(a, -a));
    cross.lineTo(c + QPointF(-a, a));
    QPainterPathStroker stroker;
    // At size 18 the unit is 0.75: circle radius 7.5, arm offset 2.625, stroke 1.5.
    stroker.setWidth(2 * unit);
    stroker.setCapStyle(Qt::FlatCap);
    // createStroke turns the lines into an area, and simplified merges the crossing arms before
    // the subtraction.
    p.fillPath(circle.subtracted(stroker.createStroke(cross).simplified()), _color);
}
