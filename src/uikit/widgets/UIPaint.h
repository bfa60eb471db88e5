#pragma once

#include "theme/UIButtonStyle.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <optional>

class QPainter;
class QWidget;

struct UIBoxShadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
    qreal spreadRadius = 0;
};

// Fill, corner radius, border and shadows of a box.
struct UIDecoration {
    std::optional<QColor> color;
    qreal radius = 0;
    std::optional<UIBorderSide> border;
    QList<UIBoxShadow> shadows;
};

namespace UIPaint {
// Soft shadow around a rounded rectangle (drawn outside and under it).
void boxShadow(QPainter& p, const QRectF& box, qreal radius, const UIBoxShadow& shadow);
void decoration(QPainter& p, const QRectF& box, const UIDecoration& d);
// How far the shadows reach outside the box.
qreal shadowExtent(const QList<UIBoxShadow>& shadows);
// Clips `w` (and its children) to a rounded rectangle of its own size.
void roundClip(QWidget* w, qreal radius);
} // namespace UIPaint
