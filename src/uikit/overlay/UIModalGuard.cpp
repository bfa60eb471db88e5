/*
 * Filters application-wide input and focus against rules set per owner. Each rule says which
 * widgets are blocked, where focus should go, and which widget is the scope that Tab may move
 * within. Input reaching a blocked widget is swallowed, and focus landing on one is sent back or
 * moved out. Tab and Backtab are walked by hand inside the newest visible scope. Focus lost when a
 * control hides or goes away is put on the nearest stop of its page. Rules go away with their
 * owner or through clear.
 */
#include "uikit/overlay/UIModalGuard.h"

#include "base/ServiceHost.h"
#include "uikit/widgets/UIFocus.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

UIModalGuard::UIModalGuard() {
    install();
}

UIModalGuard::~UIModalGuard() {
    if (_installed && qApp)
        qApp->removeEventFilter(this);
}

UIModalGuard* UIModalGuard::running() {
    return qApp ? ServiceHost::find<UIModalGuard>() : nullptr;
}

// The flag keeps repeated set calls from installing the filter and the focus connection twice.
void UIModalGuard::install() {
    if (_installed || !qApp)
        return;
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &UIModalGuard::onFocusChanged);
    _installed = true;
}

// Does nothing without an application or an active ServiceHost. A second call for the same owner
// replaces its rule in place, keeping its position in the order topScope searches, and only the
// first call connects to the owner's destroyed signal. Without a scope, the focus target also
// serves as the scope. The current focus is then checked against the new rules.
void UIModalGuard::set(QObject* owner, Blocks blocks, FocusTarget focusTarget, Scope scope) {
    if (!qApp || !ServiceHost::active())
        return;
    UIModalGuard& g = ServiceHost::get<UIModalGuard>();
    g.install();
    if (!scope)
        scope = focusTarget;
    bool replaced = false;
    for (Rule& r : g._rules) {
        if (r.owner == owner) {
            r.blocks = std::move(blocks);
            r.focusTarget = std::move(focusTarget);
            r.scope = std::move(scope);
            replaced = true;
        }
    }
    if (!replaced) {
        g._rules.append({owner, std::move(blocks), std::move(focusTarget), std::move(scope)});
        // Also drops every rule whose owner already reads null.
        connect(owner, &QObject::destroyed, &g, [&g, owner] {
            g._rules.erase(
                std::remove_if(g._rules.begin(), g._rules.end(),
                               [owner](const Rule& r) { return r.owner == owner || !r.owner; }),
                g._rules.end());
        });
    }
    g.moveFocusOut();
}

void UIModalGuard::clear(QObject* owner) {
    UIModalGuard* g = running();
    if (!g)
        return;
    g->_rules.erase(std::remove_if(g->_rules.begin(), g->_rules.end(),
                                   [owner](const Rule& r) { return r.owner == owner || !r.owner; }),
                    g->_rules.end());
}

bool UIModalGuard::isBlocked(QWidget* target) {
    UIModalGuard* g = running();
    if (!target || !g)
        return false;
    for (const Rule& r : g->_rules)
        if (r.owner && r.blocks && r.blocks(target))
            return true;
    return false;
}

// The first rule that blocks the focused widget and has an unblocked focus target receives the
// focus. When no rule has one, the focus is cleared so that keys stop reaching the blocked widget.
void UIModalGuard::moveFocusOut() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isBlocked(focus))
        return;
    for (const Rule& r : _rules) {
        if (!r.owner || !r.blocks || !r.blocks(focus))
            continue;
        QWidget* target = r.focusTarget ? r.focusTarget() : nullptr;
        if (target && !isBlocked(target)) {
            target->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    focus->clearFocus();
}

QWidget* UIModalGuard::topScope(const QWidget* window) {
    UIModalGuard* g = running();
    if (!g || !window)
        return nullptr;
    const QList<Rule>& rules = g->_rules;
    // Newest rules come last, so walking backwards finds the most recent scope that is shown in
    // this window and not blocked by another rule.
    for (auto it = rules.crbegin(); it != rules.crend(); ++it) {
        QWidget* scope = it->owner && it->scope ? it->scope() : nullptr;
        if (scope && scope->window() == window && scope->isVisible() && !isBlocked(scope))
            return scope;
    }
    return nullptr;
}

bool UIModalGuard::focusNext(QWidget* from, bool backwards) {
    return from && qApp && ServiceHost::active() &&
           ServiceHost::get<UIModalGuard>().moveTabFocus(from, backwards);
}

// Walks the focus chain from `from` in the chosen direction and returns false on wrapping back to
// it or reaching the end. A stop must be in the same window, accept Tab focus, be visible, enabled
// and unblocked, and lie inside the scope when there is one.
bool UIModalGuard::moveTabFocus(QWidget* from, bool backwards) {
    QWidget* scope = topScope(from->window());
    QWidget* w = from;
    for (;;) {
        w = backwards ? w->previousInFocusChain() : w->nextInFocusChain();
        if (!w || w == from)
            return false;
        if (w->window() == from->window() && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() &&
            w->isEnabled() && !isBlocked(w) && (!scope || w == scope || scope->isAncestorOf(w))) {
            // As Qt's own Tab handling does: the window now shows focus marks.
            w->window()->setAttribute(Qt::WA_KeyboardFocusChange);
            w->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return true;
        }
    }
}

// Focus goes to the stop on the hidden widget's page nearest to its centre, measured in window
// coordinates.
void UIModalGuard::keepOnPage(QWidget* gone) {
    QWidget* window = gone->window();
    if (QWidget* target =
            UIFocus::nearestStop(UIFocus::pageOf(gone), gone->mapTo(window, gone->rect().center())))
        target->setFocus(Qt::OtherFocusReason);
}

// The check waits for the next event-loop turn. It acts only when nothing has focus by then, the
// old widget is gone or hidden, and its page and window still exist with the window active.
void UIModalGuard::keepOnPageLater(QWidget* old) {
    QWidget* window = old->window();
    QWidget* page = UIFocus::pageOf(old);
    if (old == window || !page)
        return;
    // `old` may be in its destructor: only where it stood is read now.
    const QPoint at = old->mapTo(window, old->rect().center());
    const QPointer<QWidget> lost(old), onPage(page), inWindow(window);
    QTimer::singleShot(0, this, [lost, onPage, inWindow, at] {
        // Still there and shown: the window lost the keyboard, or the focus
        // was let go on purpose.
        if (QApplication::focusWidget() || (lost && lost->isVisible()) || !onPage || !inWindow ||
            !inWindow->isActiveWindow())
            return;
        if (QWidget* target = UIFocus::nearestStop(onPage, at))
            target->setFocus(Qt::OtherFocusReason);
    });
}

// Focus lost to nothing is handled later. Focus moved onto a blocked widget goes back to the old
// widget if that one is unblocked and visible, and otherwise out through the rules.
void UIModalGuard::onFocusChanged(QWidget* old, QWidget* now) {
    if (old && !now)
        keepOnPageLater(old);
    if (!now || !isBlocked(now))
        return;
    if (old && !isBlocked(old) && old->isVisible()) {
        old->setFocus(Qt::OtherFocusReason);
        return;
    }
    moveFocusOut();
}

bool UIModalGuard::eventFilter(QObject* watched, QEvent* event) {
    // The focused control's own Hide comes after its hidden ancestor's
    // handlers (a menu that hands the focus back) and before Qt moves it.
    if (event->type() == QEvent::Hide) {
        // Only a Hide sent by the program to a non-window widget that holds its visible window's
        // focus triggers the move; the event itself always continues.
        if (!event->spontaneous() && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (!w->isWindow() && w->window()->isVisible() && w->window()->focusWidget() == w)
                keepOnPage(w);
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        break;
    default:
        return false;
    }
    // With no rules, every input event passes untouched.
    if (_rules.isEmpty())
        return false;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        auto* at = qobject_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // Once, where Qt itself would act on it: the focus widget, or the
        // window while nothing has focus.
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && at &&
            (focus ? at == focus : at->isWindow()) && !isBlocked(at)) {
            // Shift makes Tab go backwards, as Backtab does; Tab with Ctrl or Alt was already left
            // to other handlers.
            const bool back =
                key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            // Tab is consumed when it moved the focus, and also whenever the window has a scope,
            // so focus cannot leave a modal layer even when it has no stop left.
            if (moveTabFocus(at, back) || topScope(at->window()))
                return true; // a modal layer keeps Tab even with nothing to go to
        }
    }
    QWidget* target = qobject_cast<QWidget*>(watched);
    // Receivers that are not widgets, such as shortcuts and actions, are judged by their parent
    // widget; anything with no widget to judge passes.
    if (!target && watched && !watched->isWidgetType())
        target = qobject_cast<QWidget*>(watched->parent()); // shortcuts, actions
    if (!target)
        return false;
    return isBlocked(target);
}
