/*
 * Stacks a window's content and its overlays, and tracks which overlays are modal. setContent and
 * addOverlay reparent widgets into the host; restack then sorts the entries by layer and then by
 * the order they were added, and raises each in turn so the last one lies on top. Each change to
 * the entries or their modal flags ends in updateModal, which either hands the guard a rule built
 * from blocks() and the topmost visible modal entry or clears the rule. An entry that turns modal
 * records the focus and the navigators around it. restoreFocus sends the focus back there when the
 * entry is hidden, unmarked, or removed while nothing holds the focus.
 */
#include "uikit/overlay/UIOverlayHost.h"

#include "base/ServiceHost.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/overlay/UIModalGuard.h"
#include "uikit/overlay/UIOverlayState.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIFocus.h"

#include <QApplication>
#include <QChildEvent>
#include <algorithm>

UIOverlayHost::UIOverlayHost(QWidget* parent) : QWidget(parent) {
    // With no active service host, no guard is made and this host is not recorded as primary.
    if (!ServiceHost::active())
        return;
    // The run's guard keeps the keyboard on the window's pages.
    ServiceHost::get<UIModalGuard>();
    QPointer<UIOverlayHost>& primary = ServiceHost::get<UIOverlayState>().primary;
    // primary is a QPointer, so once the first host is deleted the next host made takes its place.
    if (!primary)
        primary = this;
}

UIOverlayHost::~UIOverlayHost() {
    UIModalGuard::clear(this);
}

UIOverlayHost* UIOverlayHost::of(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* h = qobject_cast<UIOverlayHost*>(const_cast<QWidget*>(p)))
            return h;
    if (w && w->window())
        return w->window()->findChild<UIOverlayHost*>();
    return nullptr;
}

UIOverlayHost* UIOverlayHost::primary() {
    const UIOverlayState* state = ServiceHost::find<UIOverlayState>();
    return state ? state->primary.data() : nullptr;
}

void UIOverlayHost::setPrimary(UIOverlayHost* host) {
    ServiceHost::get<UIOverlayState>().primary = host;
}

void UIOverlayHost::setContent(QWidget* content) {
    if (_content == content)
        return;
    // The old content is deleted later, not at once, so it stays valid while the current event is
    // still being handled.
    if (_content)
        _content->deleteLater();
    _content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(rect());
        content->show();
    }
    restack();
}

void UIOverlayHost::addOverlay(QWidget* w, Layer layer, bool fill) {
    if (!w)
        return;
    // Any earlier entry for `w` is dropped, along with entries whose widget is gone, so adding `w`
    // again moves it to the top of its layer. Its modal flag starts false.
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(),
                                  [w](const Entry& e) { return !e.widget || e.widget == w; }),
                   _entries.end());
    w->setParent(this);
    // Sequence numbers only grow: two toasts added in turn get seq 1 and 2, and the second stacks
    // above the first.
    _entries.append({w, layer, fill, false, ++_seq});
    if (fill)
        w->setGeometry(rect());
    w->show();
    restack();
}

void UIOverlayHost::setModal(QWidget* w, bool modal) {
    for (Entry& e : _entries) {
        if (e.widget != w || e.modal == modal)
            continue;
        e.modal = modal;
        if (modal) {
            QWidget* focus = QApplication::focusWidget();
            // The focus is saved only when it is in this window and outside the layer; focus
            // already inside `w` has no place to go back to.
            e.savedFocus = focus && focus->window() == window() && !UIFocus::within(focus, w)
                               ? focus
                               : nullptr;
            e.savedNavigators.clear();
            for (UINavigator* nav = UINavigator::of(e.savedFocus); nav;
                 nav = UINavigator::of(nav->parentWidget()))
                e.savedNavigators.append(nav);
            // The filter lets the layer's Hide event give the focus back (see eventFilter).
            w->installEventFilter(this);
        } else {
            w->removeEventFilter(this);
            restoreFocus(e);
        }
    }
    updateModal();
}

void UIOverlayHost::restoreFocus(Entry& e) {
    // The layer goes: the focus it took goes back where it was, before Qt
    // hands it on to whatever comes next in the window.
    QWidget* focus = QApplication::focusWidget();
    QPointer<QWidget> saved = e.savedFocus;
    // Copies are taken before the entry is cleared, so a later call for the same entry (Hide, then
    // setModal false) has nothing saved.
    const QList<QPointer<UINavigator>> navigators = e.savedNavigators;
    e.savedFocus = nullptr;
    e.savedNavigators.clear();
    // Focus already outside the layer is left where it is; only focus inside it, or no focus at
    // all, is moved.
    if (focus && !UIFocus::within(focus, e.widget))
        return;
    // A page that a field handed the focus to on Enter gives it to the field.
    QWidget* back = UIFocus::returnTarget(saved);
    if (back && back->isVisible() && back->isEnabled() && !UIFocus::isLeaving(back) &&
        !UIModalGuard::isBlocked(back)) {
        back->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Its page was popped while the layer was up (or it is gone): where the
    // page now on top had the focus.
    for (const QPointer<UINavigator>& nav : navigators) {
        if (nav && nav->isVisible() && !UIFocus::isLeaving(nav)) {
            nav->focusTopRoute();
            return;
        }
    }
}

bool UIOverlayHost::eventFilter(QObject* watched, QEvent* event) {
    // The entry stays modal; only the focus moves while the layer hides.
    if (event->type() == QEvent::Hide)
        for (Entry& e : _entries)
            if (e.widget == watched && e.modal)
                restoreFocus(e);
    return QWidget::eventFilter(watched, event);
}

QList<QWidget*> UIOverlayHost::overlays(Layer layer) const {
    QList<QWidget*> out;
    for (const Entry& e : _entries)
        if (e.widget && e.layer == layer)
            out.append(e.widget);
    return out;
}

void UIOverlayHost::restack() {
    _entries.erase(
        std::remove_if(_entries.begin(), _entries.end(), [](const Entry& e) { return !e.widget; }),
        _entries.end());
    // The layer comes first, then seq. A toast (layer 4, seq 2) sorts after the loading overlay
    // (layer 3, seq 5), so it is raised last and stays on top.
    std::stable_sort(_entries.begin(), _entries.end(), [](const Entry& a, const Entry& b) {
        return a.layer != b.layer ? int(a.layer) < int(b.layer) : a.seq < b.seq;
    });
    if (_content)
        _content->lower();
    for (const Entry& e : _entries)
        e.widget->raise();
    updateModal();
}

bool UIOverlayHost::blocks(QWidget* target) const {
    // Widgets outside this host, and the host itself, are never blocked here.
    if (!UIFocus::within(target, this) || target == this)
        return false;
    // The topmost modal entry blocks everything beneath it.
    const Entry* top = nullptr;
    // The entries are sorted, so the last visible modal match is the topmost one.
    for (const Entry& e : _entries)
        if (e.widget && e.modal && e.widget->isVisible())
            top = &e;
    if (!top)
        return false;
    for (const Entry& e : _entries) {
        if (!e.widget)
            continue;
        // An entry counts as above when its layer is higher, or when it is in the same layer with
        // seq at least top's, which includes top itself. Under the loading overlay a toast stays
        // reachable, while the content and the log layer are blocked.
        const bool above =
            int(e.layer) > int(top->layer) || (e.layer == top->layer && e.seq >= top->seq);
        if (above && UIFocus::within(target, e.widget))
            return false;
    }
    return true;
}

void UIOverlayHost::updateModal() {
    bool any = false;
    for (const Entry& e : _entries)
        any = any || (e.widget && e.modal);
    // No scope is passed, so the guard takes the focus target as the layer Tab cycles in.
    if (any)
        UIModalGuard::set(
            this, [this](QWidget* t) { return blocks(t); },
            [this]() -> QWidget* {
                // Walking back from the end finds the topmost visible modal entry. It is null when
                // every modal entry is hidden.
                for (auto it = _entries.crbegin(); it != _entries.crend(); ++it)
                    if (it->widget && it->modal && it->widget->isVisible())
                        return it->widget;
                return nullptr;
            });
    else
        UIModalGuard::clear(this);
    // What a modal layer covers is not read while it is up.
    UIAccessible::childrenChanged(this);
}

void UIOverlayHost::resizeEvent(QResizeEvent*) {
    if (_content)
        _content->setGeometry(rect());
    // Only fill entries follow the host's size; the others (toast cards) place themselves.
    for (const Entry& e : _entries)
        if (e.widget && e.fill)
            e.widget->setGeometry(rect());
}

void UIOverlayHost::childEvent(QChildEvent* e) {
    QWidget::childEvent(e);
    if (e->removed()) {
        const QObject* child = e->child();
        // `had` is taken before the erase, so updateModal runs only when the removed child was an
        // entry.
        const bool had = std::any_of(_entries.begin(), _entries.end(),
                                     [child](const Entry& en) { return en.widget == child; });
        // A modal entry deleted while shown took the focus with it.
        for (Entry& en : _entries)
            if ((!en.widget || en.widget == child) && en.modal && !QApplication::focusWidget())
                restoreFocus(en);
        _entries.erase(
            std::remove_if(_entries.begin(), _entries.end(),
                           [child](const Entry& en) { return !en.widget || en.widget == child; }),
            _entries.end());
        if (had)
            updateModal();
    }
}
