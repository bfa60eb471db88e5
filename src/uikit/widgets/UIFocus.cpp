/*
 * Keeps keyboard-focus choices as dynamic properties on widgets, so any widget can be marked as a
 * scope, initial target, handing field, leaving part or layers page without subclassing. Lookups
 * walk up parents, or around Qt's circular focus chain, in which tabStops collects the descendants
 * of a scope that canTake accepts. initialFocus, nearestStop and placeAfter build on those lists
 * to pick or order Tab stops, and moveAmong steps through a given list by arrow keys. Targets are
 * stored as QPointer in a QVariant, so a deleted target reads back as null.
 */
#include "uikit/widgets/UIFocus.h"

#include "uikit/overlay/UIModalGuard.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace {
// The property names are private to this file; the values are either a bool or a QPointer<QWidget>
// wrapped in a QVariant.
constexpr char kScopeProperty[] = "uiFocusScope";
constexpr char kInitialProperty[] = "uiFocusInitial";
constexpr char kHandedByProperty[] = "uiFocusHandedBy";
constexpr char kLeavingProperty[] = "uiFocusLeaving";
constexpr char kLayersPageProperty[] = "uiFocusLayersPage";

// The Tab stops inside `scope`, in Tab order.
QList<QWidget*> tabStops(const QWidget* scope) {
    QList<QWidget*> out;
    auto* start = const_cast<QWidget*>(scope);
    // The chain is circular, so the walk ends on returning to the scope, or on null.
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        // The scope itself is never a stop of its own, even if it takes focus.
        if (!UIFocus::within(w, scope) || w == scope)
            continue;
        if (UIFocus::canTake(w))
            out << w;
    }
    return out;
}
} // namespace

bool UIFocus::within(const QWidget* w, const QWidget* scope) {
    return w && scope && (w == scope || scope->isAncestorOf(w));
}

void UIFocus::markScope(QWidget* page) {
    if (page)
        page->setProperty(kScopeProperty, true);
}

QWidget* UIFocus::scopeOf(const QWidget* w) {
    // The nearest marked widget, starting with w itself.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (p->property(kScopeProperty).toBool())
            return const_cast<QWidget*>(p);
    return nullptr;
}

void UIFocus::setLayersPage(QWidget* area, QWidget* page) {
    if (area)
        area->setProperty(kLayersPageProperty, QVariant::fromValue(QPointer<QWidget>(page)));
}

QWidget* UIFocus::pageOf(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (p->property(kScopeProperty).toBool())
            return const_cast<QWidget*>(p);
        // A layers page is read only on ancestors, and a scope mark on the same widget wins
        // because it is checked first.
        if (p != w)
            if (const auto page = p->property(kLayersPageProperty).value<QPointer<QWidget>>())
                return page;
    }
    return nullptr;
}

void UIFocus::setInitial(QWidget* scope, QWidget* target) {
    if (scope)
        scope->setProperty(kInitialProperty, QVariant::fromValue(QPointer<QWidget>(target)));
}

void UIFocus::setHandedBy(QWidget* scope, QWidget* field) {
    if (scope)
        scope->setProperty(kHandedByProperty, QVariant::fromValue(QPointer<QWidget>(field)));
}

QWidget* UIFocus::returnTarget(QWidget* w) {
    if (!w)
        return nullptr;
    const auto field = w->property(kHandedByProperty).value<QPointer<QWidget>>();
    // The handing field is returned only while it still exists, lies inside w and can take focus;
    // otherwise w itself is the target.
    return field && UIFocus::within(field, w) && canTake(field) ? field.data() : w;
}

void UIFocus::markLeaving(QWidget* scope) {
    if (scope)
        scope->setProperty(kLeavingProperty, true);
}

bool UIFocus::isLeaving(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (p->property(kLeavingProperty).toBool())
            return true;
    return false;
}

bool UIFocus::canTake(const QWidget* w) {
    if (!w || !w->isVisible() || !w->isEnabled() || isLeaving(w) ||
        UIModalGuard::isBlocked(const_cast<QWidget*>(w)))
        return false;
    // A QLineEdit counts even without a Tab focus policy.
    return (w->focusPolicy() & Qt::TabFocus) || qobject_cast<const QLineEdit*>(w);
}

namespace {
// The widget chosen for `scope` or for a part of it, if any is shown.
QWidget* chosenWithin(const QWidget* scope) {
    // The scope comes first, then every descendant in findChildren order, and the first live,
    // visible choice inside the scope wins.
    QList<const QWidget*> parts{scope};
    for (const QWidget* w : scope->findChildren<QWidget*>())
        parts << w;
    for (const QWidget* part : parts) {
        const auto chosen = part->property(kInitialProperty).value<QPointer<QWidget>>();
        if (chosen && UIFocus::within(chosen, scope) && chosen->isVisible())
            return chosen;
    }
    return nullptr;
}
} // namespace

QWidget* UIFocus::initialFocus(const QWidget* scope) {
    if (!scope)
        return nullptr;
    // A chosen part that is no stop itself (a pane) starts where it starts.
    if (QWidget* chosen = chosenWithin(scope)) {
        if (canTake(chosen))
            return chosen;
        // A chosen pane that takes no focus is searched in turn for its own initial widget.
        if (chosen != scope)
            if (QWidget* inner = initialFocus(chosen))
                return inner;
    }
    const QList<QWidget*> stops = tabStops(scope);
    QWidget* firstField = nullptr;
    for (QWidget* w : stops) {
        auto* edit = qobject_cast<QLineEdit*>(w);
        // Read-only fields are skipped; the first empty editable field wins at once.
        if (!edit || edit->isReadOnly())
            continue;
        if (edit->text().isEmpty())
            return w;
        if (!firstField)
            firstField = w;
    }
    // Every field filled (a remembered sign-in): the first of them, not a
    // button before it (a window's caption).
    if (firstField)
        return firstField;
    // With no editable field, the first stop in Tab order, or null when there is none.
    return stops.isEmpty() ? nullptr : stops.first();
}

bool UIFocus::focusInitial(const QWidget* scope) {
    QWidget* target = initialFocus(scope);
    if (!target)
        return false;
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget* UIFocus::nearestStop(const QWidget* page, QPoint at) {
    if (!page)
        return nullptr;
    QWidget* best = nullptr;
    qint64 bestEdge = 0;
    qint64 bestCentre = 0;
    // Squares are taken in 64 bits so far-apart window coordinates cannot overflow.
    const auto squared = [](QPoint d) { return qint64(d.x()) * d.x() + qint64(d.y()) * d.y(); };
    for (QWidget* w : tabStops(page)) {
        // A part of what is being hidden still reads as shown until its turn.
        if (!w->isVisibleTo(w->window()))
            continue;
        const QRect box(w->mapTo(w->window(), QPoint(0, 0)), w->size());
        // Per axis, the gap from the point to the box, zero when the point lies within it.
        // Example: box x 100..199 and point x 250 give 51, and with y inside the edge value is
        // 2601.
        const QPoint outside(std::max({box.left() - at.x(), 0, at.x() - box.right()}),
                             std::max({box.top() - at.y(), 0, at.y() - box.bottom()}));
        // Of the controls around the point, the one centred nearest to it.
        const qint64 edge = squared(outside);
        const qint64 centre = squared(box.center() - at);
        // The smallest edge distance wins, and on a tie the closer centre.
        if (!best || edge < bestEdge || (edge == bestEdge && centre < bestCentre)) {
            best = w;
            bestEdge = edge;
            bestCentre = centre;
        }
    }
    return best;
}

void UIFocus::placeAfter(QWidget* anchor, const QList<QWidget*>& stops) {
    if (!anchor || stops.isEmpty())
        return;
    // setTabOrder moves only widgets that take the focus; the anchor is one
    // for the time it takes.
    const Qt::FocusPolicy own = anchor->focusPolicy();
    // For the duration of the reorder, the anchor is given TabFocus and afterwards gets its own
    // policy back.
    if (own == Qt::NoFocus)
        anchor->setFocusPolicy(Qt::TabFocus);
    QWidget* previous = anchor;
    for (QWidget* w : stops) {
        // Null entries, repeats of the previous stop and widgets in another window are skipped,
        // since setTabOrder links only widgets of the same window.
        if (!w || w == previous || w->window() != anchor->window())
            continue;
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
    if (own == Qt::NoFocus)
        anchor->setFocusPolicy(own);
}

bool UIFocus::moveAmong(const QList<QWidget*>& entries, int key) {
    if (key != Qt::Key_Down && key != Qt::Key_Up && key != Qt::Key_Home && key != Qt::Key_End)
        return false;
    // An arrow, Home or End key is reported as handled even when the list is empty.
    if (entries.isEmpty())
        return true;
    const int n = int(entries.size());
    // When the focus lies outside the list, indexOf gives -1, and Down then starts at the first
    // entry and Up at the last.
    int at = int(entries.indexOf(QApplication::focusWidget()));
    if (key == Qt::Key_Home)
        at = 0;
    else if (key == Qt::Key_End)
        at = n - 1;
    else if (at < 0)
        at = key == Qt::Key_Down ? 0 : n - 1;
    else
        at = (at + (key == Qt::Key_Down ? 1 : -1) + n) % n;
    QWidget* target = entries.at(at);
    // As Tab does: the window now shows focus marks.
    target->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    target->setFocus(Qt::TabFocusReason);
    return true;
}
