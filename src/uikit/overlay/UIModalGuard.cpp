#include "UIModalGuard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

UIModalGuard::UIModalGuard() = default;

UIModalGuard& UIModalGuard::instance() {
    static UIModalGuard* guard = [] {
        auto* g = new UIModalGuard;
        g->setParent(qApp);
        return g;
    }();
    return *guard;
}

void UIModalGuard::set(QObject* owner, Blocks blocks, FocusTarget focusTarget) {
    if (!qApp)
        return;
    UIModalGuard& g = instance();
    if (!g._installed) {
        qApp->installEventFilter(&g);
        connect(qApp, &QApplication::focusChanged, &g, &UIModalGuard::onFocusChanged);
        g._installed = true;
    }
    bool replaced = false;
    for (Rule& r : g._rules) {
        if (r.owner == owner) {
            r.blocks = std::move(blocks);
            r.focusTarget = std::move(focusTarget);
            replaced = true;
        }
    }
    if (!replaced) {
        g._rules.append({owner, std::move(blocks), std::move(focusTarget)});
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
    if (!qApp)
        return;
    UIModalGuard& g = instance();
    g._rules.erase(std::remove_if(g._rules.begin(), g._rules.end(),
                                  [owner](const Rule& r) { return r.owner == owner || !r.owner; }),
                   g._rules.end());
}

bool UIModalGuard::isBlocked(QWidget* target) {
    if (!target || !qApp)
        return false;
    for (const Rule& r : instance()._rules)
        if (r.owner && r.blocks && r.blocks(target))
            return true;
    return false;
}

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

void UIModalGuard::onFocusChanged(QWidget* old, QWidget* now) {
    if (!now || !isBlocked(now))
        return;
    if (old && !isBlocked(old) && old->isVisible()) {
        old->setFocus(Qt::OtherFocusReason);
        return;
    }
    moveFocusOut();
}

bool UIModalGuard::eventFilter(QObject* watched, QEvent* event) {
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
    if (_rules.isEmpty())
        return false;
    QWidget* target = qobject_cast<QWidget*>(watched);
    if (!target && watched && !watched->isWidgetType())
        target = qobject_cast<QWidget*>(watched->parent()); // shortcuts, actions
    if (!target)
        return false;
    return isBlocked(target);
}
