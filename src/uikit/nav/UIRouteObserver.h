#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class UINavigator;
class UIRoute;
class UIRouteObserver;

// A page that wants to know when its route is covered or uncovered.
class UIRouteAware {
public:
    virtual ~UIRouteAware();
    virtual void didPush() {}     // its route was pushed (told when subscribing)
    virtual void didPushNext() {} // a page was pushed above it
    virtual void didPop() {}      // its route was popped
    virtual void didPopNext() {}  // the page above it was popped

private:
    friend class UIRouteObserver;
    QList<QPointer<UIRouteObserver>> _observers;
};

// Watches one navigator.  Subscribers hear about page routes only (dialogs and
// menus do not cover a page); the navigator-level signals report every route.
class UIRouteObserver : public QObject {
    Q_OBJECT
public:
    explicit UIRouteObserver(QObject* parent = nullptr);
    ~UIRouteObserver() override;

    // The navigator this observer is attached to, if any.
    UINavigator* navigator() const { return _navigator; }

    // Subscribes `aware` to `route`'s events and reports didPush at once.
    void subscribe(UIRouteAware* aware, UIRoute* route);
    void unsubscribe(UIRouteAware* aware);

    // Called by the navigator.
    void notifyPush(UIRoute* route, UIRoute* previous);
    void notifyPop(UIRoute* route, UIRoute* previous);
    void notifyReplace(UIRoute* route, UIRoute* old);
    void notifyRemove(UIRoute* route, UIRoute* previous);

signals:
    void didPush(UIRoute* route, UIRoute* previous);
    void didPop(UIRoute* route, UIRoute* previous);
    void didReplace(UIRoute* route, UIRoute* old);
    void didRemove(UIRoute* route, UIRoute* previous);

private:
    friend class UINavigator;
    friend class UIRouteAware;
    QList<UIRouteAware*> subscribersOf(UIRoute* route) const;
    void forget(UIRouteAware* aware);

    QPointer<UINavigator> _navigator;
    QHash<UIRoute*, QList<UIRouteAware*>> _listeners;
};
