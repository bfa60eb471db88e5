#pragma once

#include "uikit/theme/UIButtonStyle.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QtCore/qnamespace.h>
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
// The keyboard focus mark inside `box`: a 2-px brand-colour ring with a
// white line within it, so it shows on light and on brand-filled controls.
void focusRing(QPainter& p, const QRectF& box, qreal radius);
// Whether `w` shows the ring: it has the focus and did not get it from a
// click.  The focus the program gives shows as the focus the keyboard moves.
bool showsFocusRing(const QWidget* w);
// Called as `w` gets the focus, so its ring knows how it came.
void noteFocusIn(QWidget* w, Qt::FocusReason reason);
} // namespace UIPaint
