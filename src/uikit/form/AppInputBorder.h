#pragma once

#include "uikit/theme/UIButtonStyle.h"

#include <QPainterPath>
#include <QRectF>
#include <optional>

class QPainter;

// Radii of the four corners.
struct AppBorderRadius {
    qreal topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;

    static AppBorderRadius circular(qreal r) { return {r, r, r, r}; }
    AppBorderRadius scaled(qreal t) const {
        return {topLeft * t, topRight * t, bottomRight * t, bottomLeft * t};
    }
    static AppBorderRadius lerp(const AppBorderRadius& a, const AppBorderRadius& b, qreal t);
    bool operator==(const AppBorderRadius&) const = default;
};

// The outlined border of the application's text fields: a rounded rectangle
// stroked inside its box, with a gap in the top edge for a floating label.
class AppInputBorder {
public:
    AppInputBorder(UIBorderSide side = {QColor(0, 0, 0), 1.0},
                   AppBorderRadius radius = AppBorderRadius::circular(6), qreal gapPadding = 4);

    const UIBorderSide& borderSide() const { return _side; }
    const AppBorderRadius& borderRadius() const { return _radius; }
    qreal gapPadding() const { return _gapPadding; }

    // The stroke width on every side.
    QMarginsF dimensions() const;
    QPainterPath outerPath(const QRectF& rect) const;

    // Strokes the border.  With a gap (start from the left edge, or from the
    // right edge in right-to-left text), the top edge is interrupted by
    // gapExtent + 2 * gapPadding, scaled by gapPercentage.
    void paint(QPainter* painter, const QRectF& rect, std::optional<qreal> gapStart = {},
               qreal gapExtent = 0, qreal gapPercentage = 0,
               Qt::LayoutDirection direction = Qt::LeftToRight) const;
    // The path paint() strokes.
    QPainterPath strokePath(const QRectF& rect, std::optional<qreal> gapStart = {},
                            qreal gapExtent = 0, qreal gapPercentage = 0,
                            Qt::LayoutDirection direction = Qt::LeftToRight) const;

    // Stroke, radii and gap padding times t.
    AppInputBorder scale(qreal t) const;
    // Blends two borders; from or to nothing scales the other by t (1 - t).
    static std::optional<AppInputBorder> lerp(const std::optional<AppInputBorder>& a,
                                              const std::optional<AppInputBorder>& b, qreal t);

    bool operator==(const AppInputBorder& o) const {
        return _side == o._side && _radius == o._radius && _gapPadding == o._gapPadding;
    }

private:
    UIBorderSide _side;
    AppBorderRadius _radius;
    qreal _gapPadding;
};

size_t qHash(const AppInputBorder& border, size_t seed = 0);
