/*
 * Holds process-wide navigation state: the root navigator key, three observers made on first use
 * and kept for the process, and the provider map. It turns push, pop and dialog requests into
 * calls on the navigator nearest a given widget, or on the root navigator.
 */
#include "uikit/nav/UIRouter.h"

#include "core/log/LogData.h"

#include <QtDebug>

UINavigatorKey& UIRouter::navigatorKey() {
    static UINavigatorKey key;
    return key;
}

UINavigator* UIRouter::rootNavigator() {
    return navigatorKey().currentState();
}

QWidget* UIRouter::rcontext() {
    UINavigator* root = rootNavigator();
    if (!root)
        qWarning("UIRouter::rcontext read before the root navigator exists");
    return root;
}

QWidget* UIRouter::rootWindow() {
    UINavigator* root = rootNavigator();
    return root ? root->window() : nullptr;
}

namespace {
// Each observer accessor calls this once from its own static, so each gets a separate observer,
// which this vector keeps alive until the process ends.
UIRouteObserver* makeObserver() {
    // Created once and kept for the process.
    static std::vector<std::unique_ptr<UIRouteObserver>> keep;
    keep.push_back(std::make_unique<UIRouteObserver>());
    return keep.back().get();
}
} // namespace

UIRouteObserver* UIRouter::observer() {
    static UIRouteObserver* o = makeObserver();
    return o;
}

UIRouteObserver* UIRouter::deskAccountObserver() {
    static UIRouteObserver* o = makeObserver();
    return o;
}

UIRouteObserver* UIRouter::deskDeviceObserver() {
    static UIRouteObserver* o = makeObserver();
    return o;
}

std::map<std::type_index, UIRouter::Provider>& UIRouter::providers() {
    static std::map<std::type_index, Provider> map;
    return map;
}

// Only deskDialog and the fade and slide kinds keep their own route type. Every other kind, custom
// and native included, becomes a plain page with no transition. The context and width are not
// used.
UIRoute* UIRouter::_matchRoute(QWidget* context, UIRoute::Builder builder,
                               std::optional<UIRouteSettings> settings, TransitionType type,
                               int width) {
    Q_UNUSED(context);
    Q_UNUSED(width); // a dialog's size comes from its content
    const UIRouteSettings s = settings.value_or(UIRouteSettings{});
    switch (type) {
    case TransitionType::deskDialog:
        return new UIDialogRoute(std::move(builder), s);
    case TransitionType::fadeIn:
    case TransitionType::inFromLeft:
    case TransitionType::inFromRight:
    case TransitionType::inFromTop:
    case TransitionType::inFromBottom:
        return new UIRoute(std::move(builder), s, type);
    default:
        return new UIRoute(std::move(builder), s, TransitionType::none);
    }
}

// Without a navigator nothing is pushed and the result comes back already completed with no value,
// so awaiting callers go on at once. Routes built here always get TransitionType::none.
UIRouteResult UIRouter::pushTo(UIRoute::Builder builder, const UIPushOptions& o) {
    QWidget* ctx = o.context ? o.context : rcontext();
    UINavigator* nav = UINavigator::of(ctx);
    if (!nav) {
        LogData::addLog(QStringLiteral("[UIRouter] pushTo without a navigator"), LogType::local);
        return UIRouteResult::completed();
    }
    UIRoute* route = _matchRoute(ctx, std::move(builder), o.routeSettings, TransitionType::none);
    if (o.clearStack) {
        const std::optional<QString> keepName = o.routeName;
        // When routeName is empty the predicate is false for every route, so all routes below the
        // new one are removed. With a name, removal stops at the first route carrying it.
        return nav->pushAndRemoveUntil(
            route, [keepName](const UIRoute* r) { return keepName && r->name() == *keepName; });
    }
    if (o.replace)
        return nav->pushReplacement(route);
    return nav->push(route);
}

void UIRouter::pop(QWidget* context, const QVariant& result) {
    QWidget* ctx = context ? context : rcontext();
    UIRoute* route = UIRoute::of(ctx);
    UINavigator* nav = UINavigator::of(ctx);
    // The nearest navigator is popped only when the route around the context belongs to it and has
    // a route below. Otherwise the root navigator pops if it can, and nothing happens when neither
    // can.
    if (route && nav && route->navigator() == nav && route->canPop()) {
        nav->pop(result);
        return;
    }
    UINavigator* root = rootNavigator();
    if (root && root->canPop())
        root->pop(result);
}

void UIRouter::popUntil(QWidget* context) {
    QWidget* ctx = context ? context : rcontext();
    UINavigator* nav = UINavigator::of(ctx);
    if (!nav)
        return;
    nav->popUntil([](const UIRoute* r) { return r->name() == QLatin1String(homeTab); });
}

// _matchRoute ignores the width of 400, so the dialog takes its size from its content. As in
// pushTo, a missing navigator yields an already completed result.
UIRouteResult UIRouter::deskDialogTo(UIRoute::Builder builder) {
    QWidget* ctx = rcontext();
    UINavigator* nav = UINavigator::of(ctx);
    if (!nav)
        return UIRouteResult::completed();
    return nav->push(
        _matchRoute(ctx, std::move(builder), std::nullopt, TransitionType::deskDialog, 400));
}
