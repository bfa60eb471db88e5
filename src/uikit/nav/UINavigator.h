#pragma once

#include "uikit/nav/UIRoute.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class UINavigator;
class UIRouteObserver;

// Names the navigator it is handed to (the root navigator's key).
class UINavigatorKey {
public:
    UINavigator* currentState() const { return _navigator; }

private:
    friend class UINavigator;
    QPointer<UINavigator> _navigator;
};

// A stack of routes shown in one area: the top opaque page and whatever is
// drawn over it (dialogs, menus).  Covered pages stay alive, hidden.  A modal
// route on top takes the navigator's keyboard and mouse input.
struct UINavigatorOptions {
    UINavigatorKey* key = nullptr;
    QList<UIRouteObserver*> observers;
};

class UINavigator : public QWidget {
    Q_OBJECT
public:
    using Options = UINavigatorOptions;

    UINavigator(UIRoute::Builder initialPage, std::optional<UIRouteSettings> initialSettings = {},
                const Options& options = {}, QWidget* parent = nullptr);
    ~UINavigator() override;

    // The navigator nearest to `context` (itself when it is one), or the
    // outermost one with `root`.
    static UINavigator* of(const QWidget* context, bool root = false);

    // Each takes ownership of the route and returns its completion.
    UIRouteResult push(UIRoute* route);
    UIRouteResult pushReplacement(UIRoute* route, const QVariant& result = {});
    // Pushes, then removes the routes below it until `keep` holds for one
    // (all of them when it never does).
    UIRouteResult pushAndRemoveUntil(UIRoute* route, std::function<bool(const UIRoute*)> keep);

    bool canPop() const { return _routes.size() > 1; }
    // Pops the top route; the first route is never popped.
    void pop(const QVariant& result = {});
    // Pops until `pred` holds for the top route, stopping at the first route.
    void popUntil(const std::function<bool(const UIRoute*)>& pred);
    // Back to the first route.
    void popToFirst() { popUntil(nullptr); }
    void removeRoute(UIRoute* route, const QVariant& result = {});

    UIRoute* topRoute() const { return _routes.isEmpty() ? nullptr : _routes.last(); }
    const QList<UIRoute*>& routes() const { return _routes; }
    QStringList routeNames() const;

    // Gives the focus to the top route: back where it was when the route
    // above it came, else where its page starts, else to the page itself.
    void focusTopRoute();

    // Widgets shown above the routes there now (one-off menus and tips); a
    // route pushed later lies above them.  With `fill` sized to the navigator.
    void insertOverlay(QWidget* entry, bool fill = true);

signals:
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent*) override;
    void childEvent(QChildEvent*) override;

private:
    void addRoute(UIRoute* route);
    // Taken off the stack: its page shows while it leaves, but the focus
    // never goes back into it.
    void leave(UIRoute* route);
    void finishExit(UIRoute* route);
    void restack();
    void updateModal();
    void focusTop(bool restore);
    bool blocks(QWidget* target) const;
    QWidget* modalFocusTarget() const;
    // Where the route's focus was when a route came above it, if that can still take it.
    static QWidget* savedFocusOf(UIRoute* route);
    // The index of the topmost modal route, or -1.
    int topModalIndex() const;
    void notify(const std::function<void(UIRouteObserver*)>& fn);

    QList<UIRoute*> _routes;
    QList<QPointer<UIRoute>> _exiting;
    QList<QPointer<QWidget>> _overlays;
    QList<QPointer<QWidget>> _fillOverlays;
    QList<QPointer<UIRouteObserver>> _observers;
    UINavigatorKey* _key = nullptr;
    quint64 _stackSeq = 0;
};
