/*
 * Draws the outlined border of the text fields and blends borders for animation. roundedPath
 * builds a closed rounded rectangle with each radius clamped to half the shorter side. strokePath
 * insets that rectangle by half the stroke width so the pen stays inside the box, and when a gap
 * is asked for it builds open subpaths that leave part of the top edge unstroked. paint strokes
 * that path, while scale and lerp interpolate color, width and radii so a border can grow from
 * nothing or shrink to nothing.
 */
#include "uikit/form/AppInputBorder.h"

#include <QHash>
#include <QPainter>
#include <cmath>

namespace {
qreal lerpD(qreal a, qreal b, qreal t) {
    // A t outside 0..1 extrapolates; nothing clamps it.
    return a + (b - a) * t;
}

QColor lerpColor(const QColor& a, const QColor& b, qreal t) {
    // Every channel, alpha included, is blended in floating point: halfway between opaque black
    // and transparent white gives a half-transparent grey.
    return QColor::fromRgbF(
        float(lerpD(a.redF(), b.redF(), t)), float(lerpD(a.greenF(), b.greenF(), t)),
        float(lerpD(a.blueF(), b.blueF(), t)), float(lerpD(a.alphaF(), b.alphaF(), t)));
}

QPainterPath roundedPath(const QRectF& r, const AppBorderRadius& rad) {
    // Example: a 100x30 rect with radius 20 gives maxR 15, so every corner becomes 15 and the
    // short sides are fully round.
    const qreal maxR = std::min(r.width(), r.height()) / 2;
    const qreal tl = std::clamp(rad.topLeft, 0.0, maxR), tr = std::clamp(rad.topRight, 0.0, maxR);
    const qreal br = std::clamp(rad.bottomRight, 0.0, maxR),
                bl = std::clamp(rad.bottomLeft, 0.0, maxR);
    QPainterPath p;
    // The outline runs clockwise from the end of the top-left arc. Qt measures angles
    // counter-clockwise from three o'clock, so each -90 sweep turns clockwise through one corner.
    p.moveTo(r.left() + tl, r.top());
    p.lineTo(r.right() - tr, r.top());
    p.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    p.lineTo(r.right(), r.bottom() - br);
    p.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    p.lineTo(r.left() + bl, r.bottom());
    p.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    p.lineTo(r.left(), r.top() + tl);
    p.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    p.closeSubpath();
    return p;
}
} // namespace

AppBorderRadius AppBorderRadius::lerp(const AppBorderRadius& a, const AppBorderRadius& b, qreal t) {
    return {lerpD(a.topLeft, b.topLeft, t), lerpD(a.topRight, b.topRight, t),
            lerpD(a.bottomRight, b.bottomRight, t), lerpD(a.bottomLeft, b.bottomLeft, t)};
}

AppInputBorder::AppInputBorder(UIBorderSide side, AppBorderRadius radius, qreal gapPadding)
    : _side(side), _radius(radius), _gapPadding(gapPadding) {}

QMarginsF AppInputBorder::dimensions() const {
    const qreal w = _side.width;
    return {w, w, w, w};
}

QPainterPath AppInputBorder::outerPath(const QRectF& rect) const {
    return roundedPath(rect, _radius);
}

QPainterPath AppInputBorder::strokePath(const QRectF& rect, std::optional<qreal> gapStart,
                                        qreal gapExtent, qreal gapPercentage,
                                        Qt::LayoutDirection direction) const {
    const qreal half = _side.width / 2;
    // Insetting by half the width keeps the whole stroke inside rect: a 2-wide pen on a 0..100 box
    // is centred on 1..99.
    const QRectF r = rect.adjusted(half, half, -half, -half);
    // A missing gap, an empty one or one at zero percent falls back to the closed outline.
    if (!gapStart || gapExtent <= 0 || gapPercentage == 0)
        return roundedPath(r, _radius);

    // The gap grows with gapPercentage: with gapExtent 40, padding 4 and percentage 0.5, extent is
    // 24.
    const qreal extent = lerpD(0, gapExtent + 2 * _gapPadding, gapPercentage);
    // In right-to-left text gapStart is counted from the right edge and is mirrored here: width
    // 200, gapStart 10 and extent 24 put the gap at 166. A negative start is clamped to the left
    // edge.
    const qreal start = std::max<qreal>(
        0, direction == Qt::RightToLeft ? r.width() - *gapStart - extent : *gapStart);
    const qreal maxR = std::min(r.width(), r.height()) / 2;
    const qreal tl = std::clamp(_radius.topLeft, 0.0, maxR);
    const qreal tr = std::clamp(_radius.topRight, 0.0, maxR);
    const qreal br = std::clamp(_radius.bottomRight, 0.0, maxR);
    const qreal bl = std::clamp(_radius.bottomLeft, 0.0, maxR);
    const QRectF tlArc(r.left(), r.top(), 2 * tl, 2 * tl);
    const QRectF trArc(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr);
    const QRectF brArc(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br);
    const QRectF blArc(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl);
    const auto deg = [](qreal rad) { return rad * 180.0 / M_PI; };

    QPainterPath p;
    // Top-left corner up to where the gap begins (angles counter-clockwise,
    // so clockwise sweeps are negative).
    const qreal tlSweep = tl > 0 ? deg(std::acos(std::clamp(1 - start / tl, 0.0, 1.0))) : 0;
    p.arcMoveTo(tlArc, 180);
    p.arcTo(tlArc, 180, -tlSweep);
    if (start > tl)
        p.lineTo(r.left() + start, r.top());
    // From the end of the gap round the top-right corner.
    if (start + extent < r.width() - tr) {
        p.moveTo(r.left() + start + extent, r.top());
        p.lineTo(r.right() - tr, r.top());
        p.arcTo(trArc, 90, -90);
    } else if (start + extent < r.width() && tr > 0) {
        // A gap that reaches into the corner leaves only the part of the arc beyond it. The arc
        // starts at 90 - asin(1 - dx/tr), which equals acos(1 - dx/tr); dx 3 with tr 6 starts it
        // at 60 degrees. Past the right edge, or with no radius, the top right draws nothing.
        const qreal dx = r.width() - (start + extent);
        const qreal sweep = deg(std::asin(std::clamp(1 - dx / tr, 0.0, 1.0)));
        p.arcMoveTo(trArc, 90 - sweep);
        p.arcTo(trArc, 90 - sweep, -(90 - sweep));
    }
    p.moveTo(r.right(), r.top() + tr);
    p.lineTo(r.right(), r.bottom() - br);
    p.arcTo(brArc, 0, -90);
    p.lineTo(r.left() + bl, r.bottom());
    p.arcTo(blArc, 270, -90);
    // The path ends where the top-left arc began, so the outline meets up without a closeSubpath.
    p.lineTo(r.left(), r.top() + tl);
    return p;
}

void AppInputBorder::paint(QPainter* painter, const QRectF& rect, std::optional<qreal> gapStart,
                           qreal gapExtent, qreal gapPercentage,
                           Qt::LayoutDirection direction) const {
    // Zero width or a fully transparent color draws nothing, so a border that lerp scaled to 0
    // disappears.
    if (_side.width <= 0 || _side.color.alpha() == 0)
        return;
    // save and restore leave the caller's pen, brush and render hints as they were.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(_side.color, _side.width));
    painter->drawPath(strokePath(rect, gapStart, gapExtent, gapPercentage, direction));
    painter->restore();
}

AppInputBorder AppInputBorder::scale(qreal t) const {
    // The width is kept non-negative for a negative t, while radii and padding scale as given. The
    // color stays the same, so a shrinking border gets thinner rather than fading.
    return AppInputBorder({_side.color, std::max<qreal>(0, _side.width * t)}, _radius.scaled(t),
                          _gapPadding * t);
}

std::optional<AppInputBorder> AppInputBorder::lerp(const std::optional<AppInputBorder>& a,
                                                   const std::optional<AppInputBorder>& b,
                                                   qreal t) {
    if (a && b) {
        const UIBorderSide side{lerpColor(a->_side.color, b->_side.color, t),
                                lerpD(a->_side.width, b->_side.width, t)};
        // The gap padding is taken from b rather than blended.
        return AppInputBorder(side, AppBorderRadius::lerp(a->_radius, b->_radius, t),
                              b->_gapPadding);
    }
    // With only a, the border shrinks as t goes from 0 to 1; t 0.25 keeps 75% of its width.
    if (a)
        return a->scale(1 - t);
    if (b)
        return b->scale(t);
    return std::nullopt;
}

size_t qHash(const AppInputBorder& b, size_t seed) {
    // Hashes the same values operator== compares, so equal borders hash alike.
    return qHashMulti(seed, b.borderSide().color.rgba(), b.borderSide().width,
                      b.borderRadius().topLeft, b.borderRadius().topRight,
                      b.borderRadius().bottomRight, b.borderRadius().bottomLeft, b.gapPadding());
}
