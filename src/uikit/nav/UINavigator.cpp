#include "uikit/nav/UINavigator.h"

#include "uikit/nav/UIRouteObserver.h"
#include "uikit/overlay/UIModalGuard.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIFocus.h"

#include <QApplication>
#include <QChildEvent>

namespace {
// When a route's host or an overlay came, in the navigator's order.
const char* kStackSeq = "_uiStackSeq";

quint64 stackSeq(const QWidget* w) {
    return w ? w->property(kStackSeq).toULongLong() : 0;
}
} // namespace

UINavigator::UINavigator(UIRoute::Builder initialPage,
                         std::optional<UIRouteSettings> initialSettings, const Options& options,
                         QWidget* parent)
    : QWidget(parent), _key(options.key) {
    setAttribute(Qt::WA_NoSystemBackground);
    if (_key)
        _key->_navigator = this;
    for (UIRouteObserver* o : options.observers) {
        if (!o)
            continue;
        o->_navigator = this;
        _observers.append(o);
    }
    if (initialPage) {
        auto* first =
            new UIRoute(std::move(initialPage), initialSettings.value_or(UIRouteSettings{}));
        addRoute(first);
        first->_entering = false;
        restack();
        notify([first](UIRouteObserver* o) { o->notifyPush(first, nullptr); });
    }
}

UINavigator::~UINavigator() {
    UIModalGuard::clear(this);
    // Routes complete (without a value) as they are destroyed with the navigator.
}

UINavigator* UINavigator::of(const QWidget* context, bool root) {
    UINavigator* found = nullptr;
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<UINavigator*>(const_cast<QWidget*>(w))) {
            found = nav;
            if (!root)
                break;
        }
    }
    return found;
}

QStringList UINavigator::routeNames() const {
    QStringList names;
    for (const UIRoute* r : _routes)
        names << r->name();
    return names;
}

void UINavigator::notify(const std::function<void(UIRouteObserver*)>& fn) {
    const auto observers = _observers;
    for (const auto& o : observers)
        if (o)
            fn(o);
}

void UINavigator::addRoute(UIRoute* route) {
    route->install(this);
    route->_entering = true;
    _routes.append(route);
    route->host()->setProperty(kStackSeq, ++_stackSeq);
    route->host()->show();
}

UIRouteResult UINavigator::push(UIRoute* route) {
    if (!route)
        return UIRouteResult::completed();
    UIRoute* previous = topRoute();
    if (previous && UIFocus::within(QApplication::focusWidget(), previous->host()))
        previous->_savedFocus = QApplication::focusWidget();
    addRoute(route);
    const UIRouteResult result = route->result();
    restack();
    updateModal();
    focusTop(false);
    QPointer<UIRoute> guard(route);
    route->animateIn([this, guard] {
        if (!guard)
            return;
        guard->_entering = false;
        restack();
        emit guard->entered();
    });
    notify([route, previous](UIRouteObserver* o) { o->notifyPush(route, previous); });
    emit routesChanged();
    return result;
}

UIRouteResult UINavigator::pushReplacement(UIRoute* route, const QVariant& result) {
    if (!route)
        return UIRouteResult::completed();
    UIRoute* old = topRoute();
    if (!old)
        return push(route);
    addRoute(route);
    _routes.removeOne(old);
    leave(old);
    const UIRouteResult res = route->result();
    restack();
    updateModal();
    focusTop(false);
    QPointer<UIRoute> guard(route);
    QPointer<UIRoute> oldGuard(old);
    if (old->_host)
        old->_host->setAttribute(Qt::WA_TransparentForMouseEvents);
    _exiting.prepend(old); // stays beneath the new route until it is in
    restack();
    route->animateIn([this, guard, oldGuard] {
        if (oldGuard)
            finishExit(oldGuard);
        if (!guard)
            return;
        guard->_entering = false;
        restack();
        emit guard->entered();
    });
    notify([route, old](UIRouteObserver* o) { o->notifyReplace(route, old); });
    if (oldGuard)
        oldGuard->_result.complete(result);
    emit routesChanged();
    return res;
}

UIRouteResult UINavigator::pushAndRemoveUntil(UIRoute* route,
                                              std::function<bool(const UIRoute*)> keep) {
    if (!route)
        return UIRouteResult::completed();
    UIRoute* previous = topRoute();
    QList<UIRoute*> below = _routes;
    addRoute(route);
    QList<UIRoute*> removed;
    for (int i = below.size() - 1; i >= 0; --i) {
        if (keep && keep(below[i]))
            break;
        removed.append(below[i]);
    }
    for (UIRoute* r : removed) {
        _routes.removeOne(r);
        leave(r);
    }
    const UIRouteResult res = route->result();
    restack();
    updateModal();
    focusTop(false);
    QList<QPointer<UIRoute>> gone;
    for (UIRoute* r : removed) {
        gone.append(r);
        if (r->_host)
            r->_host->setAttribute(Qt::WA_TransparentForMouseEvents);
        _exiting.prepend(r);
    }
    restack();
    QPointer<UIRoute> guard(route);
    route->animateIn([this, guard, gone] {
        for (const auto& r : gone)
            if (r)
                finishExit(r);
        if (!guard)
            return;
        guard->_entering = false;
        restack();
        emit guard->entered();
    });
    notify([route, previous](UIRouteObserver* o) { o->notifyPush(route, previous); });
    for (UIRoute* r : removed) {
        int idx = _routes.indexOf(route);
        UIRoute* under = idx > 0 ? _routes[idx - 1] : nullptr;
        notify([r, under](UIRouteObserver* o) { o->notifyRemove(r, under); });
    }
    for (const auto& r : gone)
        if (r)
            r->_result.complete();
    emit routesChanged();
    return res;
}

void UINavigator::pop(const QVariant& result) {
    if (_routes.size() <= 1)
        return;
    UIRoute* route = _routes.takeLast();
    UIRoute* now = topRoute();
    leave(route);
    route->_exiting = true;
    if (route->_host)
        route->_host->setAttribute(Qt::WA_TransparentForMouseEvents);
    _exiting.append(route);
    restack();
    updateModal();
    focusTop(true);
    notify([route, now](UIRouteObserver* o) { o->notifyPop(route, now); });
    QPointer<UIRoute> guard(route);
    route->_result.complete(result);
    emit routesChanged();
    if (guard)
        guard->animateOut([this, guard] {
            if (guard)
                finishExit(guard);
        });
}

void UINavigator::popUntil(const std::function<bool(const UIRoute*)>& pred) {
    while (_routes.size() > 1 && !(pred && pred(topRoute())))
        pop();
}

void UINavigator::removeRoute(UIRoute* route, const QVariant& result) {
    if (!route || !_routes.contains(route))
        return;
    if (route == topRoute()) {
        pop(result);
        return;
    }
    if (_routes.size() <= 1)
        return;
    const int idx = _routes.indexOf(route);
    _routes.removeAt(idx);
    leave(route);
    UIRoute* under = idx > 0 ? _routes[idx - 1] : nullptr;
    QPointer<UIRoute> guard(route);
    restack();
    updateModal();
    notify([route, under](UIRouteObserver* o) { o->notifyRemove(route, under); });
    route->_result.complete(result);
    emit routesChanged();
    if (guard)
        finishExit(guard);
}

void UINavigator::leave(UIRoute* route) {
    if (route->_host)
        UIFocus::markLeaving(route->_host);
}

void UINavigator::finishExit(UIRoute* route) {
    _exiting.removeAll(QPointer<UIRoute>(route));
    if (route->_host) {
        // Hidden with the focus inside, Qt would hand it on to the next Tab
        // stop of the window (a caption button): it goes to the top instead.
        if (UIFocus::within(QApplication::focusWidget(), route->_host))
            focusTopRoute();
        route->_host->hide();
        route->_host->deleteLater();
    }
    route->deleteLater();
    restack();
}

void UINavigator::insertOverlay(QWidget* entry, bool fill) {
    if (!entry)
        return;
    entry->setParent(this);
    entry->setProperty(kStackSeq, ++_stackSeq);
    _overlays.append(entry);
    if (fill) {
        _fillOverlays.append(entry);
        entry->setGeometry(rect());
    }
    entry->show();
    restack();
}

void UINavigator::restack() {
    _exiting.removeAll(QPointer<UIRoute>());
    _overlays.removeAll(QPointer<QWidget>());
    _fillOverlays.removeAll(QPointer<QWidget>());
    // Everything from the top down to the first opaque route that is fully in.
    int firstVisible = 0;
    for (int i = _routes.size() - 1; i >= 0; --i) {
        if (_routes[i]->opaque() && !_routes[i]->_entering) {
            firstVisible = i;
            break;
        }
    }
    // A route on its way out stays visible above the routes it was over.
    QList<QWidget*> order;
    QList<UIRoute*> replaced; // exiting routes that were beneath the new top
    for (const auto& e : _exiting)
        if (e && !e->_exiting)
            replaced.append(e);
    for (UIRoute* r : replaced)
        if (r->_host) {
            r->_host->show();
            order.append(r->_host);
        }
    for (int i = 0; i < _routes.size(); ++i) {
        UIRouteHost* h = _routes[i]->_host;
        if (!h)
            continue;
        if (i >= firstVisible) {
            h->show();
            order.append(h);
        } else {
            h->hide();
        }
    }
    for (const auto& e : _exiting)
        if (e && e->_exiting && e->_host) {
            e->_host->show();
            order.append(e->_host);
        }
    // An overlay lies above the routes that were there when it came and
    // beneath those pushed after it (a dialog opened while a menu is up).
    for (const auto& o : _overlays) {
        qsizetype at = order.size();
        while (at > 0 && stackSeq(order.at(at - 1)) > stackSeq(o))
            --at;
        order.insert(at, o);
    }
    for (QWidget* w : order)
        w->raise();
    // A card or tip laid over the routes belongs to the page on top.
    UIFocus::setLayersPage(this, topRoute() ? topRoute()->page() : nullptr);
}

int UINavigator::topModalIndex() const {
    for (int i = int(_routes.size()) - 1; i >= 0; --i)
        if (_routes[i]->modal())
            return i;
    return -1;
}

bool UINavigator::blocks(QWidget* target) const {
    if (!UIFocus::within(target, this) || target == this)
        return false;
    const int m = topModalIndex();
    if (m < 0)
        return false;
    for (int i = m; i < _routes.size(); ++i)
        if (UIFocus::within(target, _routes[i]->_host))
            return false;
    // Only overlays above the modal route take input.
    for (const auto& o : _overlays)
        if (UIFocus::within(target, o) && stackSeq(o) > stackSeq(_routes[m]->_host))
            return false;
    // Widgets of another navigator nested in a covered page are covered too.
    return true;
}

QWidget* UINavigator::savedFocusOf(UIRoute* route) {
    QWidget* back = UIFocus::returnTarget(route->_savedFocus);
    return UIFocus::canTake(back) ? back : nullptr;
}

QWidget* UINavigator::modalFocusTarget() const {
    // Where the topmost modal route's page starts, else the page itself.
    const int m = topModalIndex();
    if (m < 0)
        return nullptr;
    UIRoute* r = _routes[m];
    // Back on top (a menu over it closed): where it was before, as a route
    // that comes back gets it.
    if (m == _routes.size() - 1) {
        if (QWidget* back = savedFocusOf(r))
            return back;
    }
    if (QWidget* initial = UIFocus::initialFocus(r->page()))
        return initial;
    return r->page() ? r->page() : r->_host.data();
}

void UINavigator::updateModal() {
    if (topModalIndex() >= 0)
        UIModalGuard::set(
            this, [this](QWidget* t) { return blocks(t); }, [this] { return modalFocusTarget(); },
            [this]() -> QWidget* {
                const int m = topModalIndex();
                return m < 0 ? nullptr : _routes[m]->_host.data();
            });
    else
        UIModalGuard::clear(this);
    // What lies beneath a modal route is not read while it is up.
    UIAccessible::childrenChanged(this);
}

void UINavigator::focusTop(bool restore) {
    UIRoute* top = topRoute();
    if (!top || !top->_host)
        return;
    QWidget* focus = QApplication::focusWidget();
    if (UIFocus::within(focus, top->_host) && focus != top->_host && focus != top->page())
        return;
    // Going back, focus elsewhere in the window (a sidebar, another layer)
    // stays where it is unless a modal route needs it; a new page takes its
    // first field whatever had the focus.
    if (restore && focus && !UIFocus::within(focus, this) && !top->modal())
        return;
    if (!restore && !isVisibleTo(window()))
        return;
    focusTopRoute();
}

void UINavigator::focusTopRoute() {
    UIRoute* top = topRoute();
    if (!top || !top->_host)
        return;
    // Back where it was when the route above came, if that still can take it;
    // else where the page starts.
    if (QWidget* back = savedFocusOf(top)) {
        back->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (UIFocus::focusInitial(top->page()))
        return;
    // Nothing on the page takes the focus: the page holds it, so keys still
    // reach the route and the page beneath gets none.
    if (QWidget* page = top->page())
        page->setFocus(Qt::OtherFocusReason);
    else
        top->_host->setFocus(Qt::OtherFocusReason);
}

void UINavigator::resizeEvent(QResizeEvent*) {
    for (UIRoute* r : _routes)
        if (r->_host)
            r->_host->setGeometry(rect());
    for (const auto& e : _exiting)
        if (e && e->_host)
            e->_host->setGeometry(rect());
    for (const auto& o : _fillOverlays)
        if (o)
            o->setGeometry(rect());
}

void UINavigator::childEvent(QChildEvent* e) {
    QWidget::childEvent(e);
    if (e->removed())
        _overlays.removeAll(QPointer<QWidget>());
}
