#pragma once

#include <QList>

class QPoint;
class QWidget;

// Where the keyboard focus goes when a page or a layer opens, and where a
// field hands it when Enter submits.
namespace UIFocus {
// `w` is `scope` or lies inside it.
bool within(const QWidget* w, const QWidget* scope);
// A route's page: the scope a field's Enter hands the focus to.
void markScope(QWidget* page);
// The nearest marked ancestor of `w`, or null.
QWidget* scopeOf(const QWidget* w);
// Layers laid over `area` (its children that lie in none of its pages: a
// card, a tip) belong to `page`, the one it shows on top.
void setLayersPage(QWidget* area, QWidget* page);
// The page or dialog `w` belongs to: its nearest marked ancestor, or the
// page beneath the layer it lies in; null when none.
QWidget* pageOf(const QWidget* w);
// The widget that takes the focus when `scope` (or a page holding it) opens,
// in place of the rule below; a target that is no Tab stop (a pane) hands
// it on to where it starts itself.
void setInitial(QWidget* scope, QWidget* target);
// The widget given by setInitial, else the first empty field, else the first
// field, else the first Tab stop, within `scope`; null when none can take the
// focus.
QWidget* initialFocus(const QWidget* scope);
// Puts the focus on initialFocus(scope); false when nothing took it.
bool focusInitial(const QWidget* scope);
// A field whose Enter gave its page the focus: focus that comes back to the
// page (a layer over it closed) goes on to the field.
void setHandedBy(QWidget* scope, QWidget* field);
// Where focus saved at `w` goes back to when a layer over it closes: `w`, or
// the field that handed it to `w` when that can still take it.
QWidget* returnTarget(QWidget* w);
// A page on its way out (popped, replaced, removed): nothing in it takes the
// focus back, though it still shows while it leaves.
void markLeaving(QWidget* scope);
// Whether `w` lies in a page on its way out.
bool isLeaving(const QWidget* w);
// Alive, shown, enabled, a Tab stop (or a text field), under no modal layer
// and not in a page on its way out.
bool canTake(const QWidget* w);
// The control of `page` that stands nearest to `at` (a point of the page's
// window) and can take the focus, leaving out what is being hidden; null
// when none can.
QWidget* nearestStop(const QWidget* page, QPoint at);
// Puts `stops` (widgets that take the focus, in this order) right after
// `anchor` in its window's Tab order; `anchor` itself need take no focus.
// Widgets made later than the ones around them join the end of the chain:
// this puts them where the screen shows them.
void placeAfter(QWidget* anchor, const QList<QWidget*>& stops);
// A menu's arrow keys: Down and Up go round its entries, Home and End to the
// first and the last.  True when `key` is one of them (and `entries` got the
// focus on the entry it leads to).
bool moveAmong(const QList<QWidget*>& entries, int key);
} // namespace UIFocus
