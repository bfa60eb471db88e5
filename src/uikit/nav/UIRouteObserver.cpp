/*
 * Keeps, for each route, the UIRouteAware pages subscribed to it and tells them when a page route
 * is pushed above or popped from above them. The navigator calls the notify methods, and each of
 * them also emits the matching signal, whatever the kind of route. Each subscriber keeps
 * back-pointers to its observers, so whichever side is destroyed first unlinks itself from the
 * other.
 */
#include "uikit/nav/UIRouteObserver.h"

#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRoute.h"

// A dying subscriber is dropped from every route list of each observer that is still alive.
UIRouteAware::~UIRouteAware() {
    for (const auto& o : _observers)
        if (o)
            o->forget(this);
}

UIRouteObserver::UIRouteObserver(QObject* parent) : QObject(parent) {}

// Each subscriber still listed loses its pointer to this observer, so its own destructor will not
// reach back here.
UIRouteObserver::~UIRouteObserver() {
    for (auto it = _listeners.begin(); it != _listeners.end(); ++it)
        for (UIRouteAware* a : it.value())
            a->_observers.removeAll(QPointer<UIRouteObserver>(this));
}

// The route's destroyed connection is made only when the route first gets a list, so its entry is
// removed once when it dies. Subscribing the same pair again does nothing, and didPush is told
// only the first time.
void UIRouteObserver::subscribe(UIRouteAware* aware, UIRoute* route) {
    if (!aware || !route)
        return;
    const bool known = _listeners.contains(route);
    auto& list = _listeners[route];
    if (!known)
        connect(route, &QObject::destroyed, this, [this, route] { _listeners.remove(route); });
    if (!list.contains(aware)) {
        list.append(aware);
        if (!aware->_observers.contains(QPointer<UIRouteObserver>(this)))
            aware->_observers.append(this);
        aware->didPush();
    }
}

void UIRouteObserver::unsubscribe(UIRouteAware* aware) {
    forget(aware);
    if (aware)
        aware->_observers.removeAll(QPointer<UIRouteObserver>(this));
}

// Routes left with no subscribers are erased, so the hash holds only routes that someone listens
// to.
void UIRouteObserver::forget(UIRouteAware* aware) {
    for (auto it = _listeners.begin(); it != _listeners.end();) {
        it.value().removeAll(aware);
        if (it.value().isEmpty())
            it = _listeners.erase(it);
        else
            ++it;
    }
}

QList<UIRouteAware*> UIRouteObserver::subscribersOf(UIRoute* route) const {
    return _listeners.value(route);
}

void UIRouteObserver::notifyPush(UIRoute* route, UIRoute* previous) {
    // Both routes must be page routes, so a dialog over a page tells nothing. The copy from
    // subscribersOf is walked, and each subscriber is checked against the live list again because
    // an earlier callback may have unsubscribed it.
    if (route && previous && route->isPageRoute() && previous->isPageRoute())
        for (UIRouteAware* a : subscribersOf(previous))
            if (subscribersOf(previous).contains(a))
                a->didPushNext();
    emit didPush(route, previous);
}

void UIRouteObserver::notifyPop(UIRoute* route, UIRoute* previous) {
    if (route && previous && route->isPageRoute() && previous->isPageRoute())
        for (UIRouteAware* a : subscribersOf(previous))
            if (subscribersOf(previous).contains(a))
                a->didPopNext();
    // Subscribers of the uncovered route hear didPopNext, and those of the popped route hear
    // didPop.
    if (route && route->isPageRoute())
        for (UIRouteAware* a : subscribersOf(route))
            if (subscribersOf(route).contains(a))
                a->didPop();
    emit didPop(route, previous);
}

void UIRouteObserver::notifyReplace(UIRoute* route, UIRoute* old) {
    emit didReplace(route, old);
}

void UIRouteObserver::notifyRemove(UIRoute* route, UIRoute* previous) {
    emit didRemove(route, previous);
}
