#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Checks on the live widgets of a shown window, read from their geometry and
// their fonts' metrics.  Each returns one line per fault, empty when none.
namespace layoutcheck {

// A widget as a fault names it: class, object name, text and its rectangle
// in window coordinates.
QString describe(const QWidget* w);

// Text of a button, label, tip, tab, menu entry or field that is cut: wider
// than the widget's contents, taller than it, stopped by a line limit without
// an ellipsis, or hidden past the edge of a parent.  Texts that elide on purpose
// (an ellipsis) are left alone.
QStringList clippedTexts(const QWidget* window);

// Visible widgets that reach past the edge of their window.  Content scrolled
// inside a scroll area counts by its viewport, not by itself.
QStringList outsideWindow(const QWidget* window);

// Two visible widgets of one row or column (a box layout) whose rectangles
// overlap.
QStringList overlappingRows(const QWidget* window);

// All three.
QStringList all(const QWidget* window);

} // namespace layoutcheck
