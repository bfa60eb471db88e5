/*
 * Paints a box's decoration as shadows, then fill, then border, all with one corner radius capped
 * to the box, and reports how far the shadows reach so a caller can leave room for them. The focus
 * ring is split in two: noteFocusIn stores on the widget, as a dynamic property, whether a click
 * gave it the focus, and showsFocusRing reads that back while painting. roundClip builds its mask
 * from the widget's size at the call, so a later resize does not change the mask.
 */
#include "uikit/widgets/UIPaint.h"

#include "uikit/theme/UIColor.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <QtMath>
#include <cmath>

namespace UIPaint {

void boxShadow(QPainter& p, const QRectF& box, qreal radius, const UIBoxShadow& s) {
    // A fully transparent shadow draws nothing.
    if (s.color.alpha() == 0)
        return;
    p.save();
    p.setPen(Qt::NoPen);
    // The shadow's own box is the box moved by the offset and grown by the spread on each side:
    // spread 2 on 100 x 40 gives 104 x 44.
    const QRectF base = box.translated(s.offset).adjusted(-s.spreadRadius, -s.spreadRadius,
                                                          s.spreadRadius, s.spreadRadius);
    const qreal blur = qMax<qreal>(0, s.blurRadius);
    // Under half a pixel of blur the shadow is one solid rounded rectangle.
    if (blur < 0.5) {
        p.setBrush(s.color);
        p.drawRoundedRect(base, radius, radius);
        p.restore();
        return;
    }
    // Stacked rings from the blur's outer edge inwards approximate a blur:
    // the accumulated alpha ramps from 0 outside to the colour's alpha inside.
    const int steps = qMax(2, qCeil(blur));
    const qreal target = s.color.alphaF();
    // Each ring's alpha is chosen so that all the rings laid over one another give the target: 1 -
    // (1 - per)^steps = target. For target 0.5 and 2 steps, per = 1 - sqrt(0.5), about 0.29.
    const qreal per = 1.0 - std::pow(1.0 - target, 1.0 / steps);
    QColor c = s.color;
    c.setAlphaF(float(per));
    p.setBrush(c);
    for (int i = 0; i < steps; ++i) {
        // The rings shrink from half the blur outside the shadow box inwards: blur 4 with 4 steps
        // grows by 2, 1, 0 and -1, so the middle is covered by every ring.
        const qreal grow = blur / 2 - blur * i / steps;
        const QRectF r = base.adjusted(-grow, -grow, grow, grow);
        // The corner grows with the ring and is held at 0 for rings inside it.
        const qreal rr = qMax<qreal>(0, radius + grow);
        p.drawRoundedRect(r, rr, rr);
    }
    p.restore();
}

void decoration(QPainter& p, const QRectF& box, const UIDecoration& d) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The radius is capped at half the shorter side: 100 x 30 with radius 20 uses 15, for the
    // shadows, the fill and the border alike, so their curves line up.
    const qreal radius = qMin(d.radius, qMin(box.width(), box.height()) / 2);
    for (const UIBoxShadow& s : d.shadows)
        boxShadow(p, box, radius, s);
    if (d.color && d.color->alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        p.fillPath(path, *d.color);
    }
    if (d.border && d.border->width > 0) {
        // A pen is centred on its path, so the border is drawn half its width inside the box and
        // its radius shrinks by the same half to follow the fill's curve.
        const qreal half = d.border->width / 2;
        p.setPen(QPen(d.border->color, d.border->width));
        p.setBrush(Qt::NoBrush);
        const qreal ir = qMax<qreal>(0, radius - half);
        p.drawRoundedRect(box.adjusted(half, half, -half, -half), ir, ir);
    }
    p.restore();
}

qreal shadowExtent(const QList<UIBoxShadow>& shadows) {
    qreal e = 0;
    for (const UIBoxShadow& s : shadows)
        e = qMax(e, s.blurRadius / 2 + s.spreadRadius +
                        qMax(std::abs(s.offset.x()), std::abs(s.offset.y())));
    return e;
}

void roundClip(QWidget* w, qreal radius) {
    if (!w)
        return;
    // A non-positive radius or an empty widget removes any mask.
    if (radius <= 0 || w->width() <= 0 || w->height() <= 0) {
        w->clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()), radius, radius);
    // The region comes from an integer polygon, so the mask's edge is not antialiased.
    w->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

} // namespace UIPaint

void UIPaint::focusRing(QPainter& p, const QRectF& box, qreal radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // The 2-px pen is centred 1 px in, so the brand ring covers the box's outer 2 px; its radius
    // is 1 less to stay concentric.
    const QRectF outer = box.adjusted(1, 1, -1, -1);
    const qreal r = qMax<qreal>(0, qMin(radius, qMin(box.width(), box.height()) / 2) - 1);
    p.setPen(QPen(UIColor::primary(), 2));
    p.drawRoundedRect(outer, r, r);
    // The white 1-px line is centred 2.5 px in, covering the pixels from 2 to 3, just inside the
    // brand ring.
    const QRectF inner = box.adjusted(2.5, 2.5, -2.5, -2.5);
    const qreal ir = qMax<qreal>(0, r - 1.5);
    p.setPen(QPen(UIColor::white(), 1));
    p.drawRoundedRect(inner, ir, ir);
    p.restore();
}

namespace {
constexpr char kFocusByMouseProperty[] = "uiFocusByMouse";
}

bool UIPaint::showsFocusRing(const QWidget* w) {
    // A widget whose property was never set reads false, so focus given by the program shows the
    // ring.
    return w->hasFocus() && !w->property(kFocusByMouseProperty).toBool();
}

void UIPaint::noteFocusIn(QWidget* w, Qt::FocusReason reason) {
    // The window coming back or a popup closing returns the focus as it was.
    if (!w || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    // True only for a click; Tab, a shortcut or any other reason clears it.
    w->setProperty(kFocusByMouseProperty, reason == Qt::MouseFocusReason);
}
