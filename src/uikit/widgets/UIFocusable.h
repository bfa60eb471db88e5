#pragma once

#include <QAccessible>
#include <QRect>
#include <functional>

class QWidget;

// For a painted control that is not a kit button: makes `w` a Tab stop that
// Space (on release) or Enter press once, shows the kit's focus ring over it
// while focused, and tells assistive technology its role and name (its own
// accessible name, else the kit texts inside it). `ringArea`, when given,
// is the part of `w` the ring goes round (a link inside a paragraph).
namespace UIFocusable {
void make(QWidget* w, std::function<void()> activate, QAccessible::Role role = QAccessible::Button,
          qreal ringRadius = 0, std::function<QRect()> ringArea = {});
// Runs the activation `make` gave `w`; false when it has none.
bool activate(QWidget* w);
// `w` was given an activation (an empty one makes a Tab stop that only reads).
bool canActivate(const QWidget* w);
} // namespace UIFocusable
