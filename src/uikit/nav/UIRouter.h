#pragma once

#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRouteObserver.h"

#include <QCoreApplication>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>

struct UIPushOptions {
    // Push, then remove the routes below down to the first one named
    // `routeName` (all of them without a name).  Tested before `replace`.
    bool clearStack = false;
    // Where to look for the navigator (default: rcontext).
    QWidget* context = nullptr;
    bool replace = false;
    std::optional<QString> routeName;
    // Only this names the pushed route.
    std::optional<UIRouteSettings> routeSettings;
};

// The kit's navigation facade over the root navigator and nested ones.
class UIRouter {
public:
    static constexpr const char* homeTab = "HomeTab";

    // Handed to the root navigator by the interface root.
    static UINavigatorKey& navigatorKey();
    static UINavigator* rootNavigator();
    // The application-wide context: the root navigator.  Null (with a
    // warning) before the root exists.
    static QWidget* rcontext();
    // The root navigator's window.
    static QWidget* rootWindow();

    static UIRouteObserver* observer();
    static UIRouteObserver* deskAccountObserver();
    static UIRouteObserver* deskDeviceObserver();

    static UIRouteResult pushTo(UIRoute::Builder builder, const UIPushOptions& options = {});
    // Closes the top route of the navigator nearest to `context`, or of the
    // root navigator when the route around `context` cannot pop.
    static void pop(QWidget* context, const QVariant& result = {});
    // Pops the nearest navigator back to the route named "HomeTab".
    static void popUntil(QWidget* context = nullptr);
    // A desktop dialog on the root navigator: barrier does not close it.
    static UIRouteResult deskDialogTo(UIRoute::Builder builder);

    // State holders registered above the whole interface, each created on its
    // first lookup and kept for the life of the process.
    template <typename T> static void provide(std::function<T*()> create);
    template <typename T> static T* lookup();

private:
    static UIRoute* _matchRoute(QWidget* context, UIRoute::Builder builder,
                                std::optional<UIRouteSettings> settings, TransitionType type,
                                int width = 0);

    struct Provider {
        std::function<void*()> create;
        void* instance = nullptr;
        std::shared_ptr<void> owned;
        QPointer<QObject> qobject;
        bool isQObject = false;
    };
    static std::map<std::type_index, Provider>& providers();
};

template <typename T> void UIRouter::provide(std::function<T*()> create) {
    Provider p;
    p.create = [create] { return static_cast<void*>(create()); };
    p.isQObject = std::is_base_of_v<QObject, T>;
    providers()[std::type_index(typeid(T))] = std::move(p);
}

template <typename T> T* UIRouter::lookup() {
    auto it = providers().find(std::type_index(typeid(T)));
    if (it == providers().end())
        return nullptr;
    Provider& p = it->second;
    if constexpr (std::is_base_of_v<QObject, T>) {
        if (!p.qobject) {
            T* obj = static_cast<T*>(p.create());
            if constexpr (!std::is_base_of_v<QWidget, T>)
                if (obj && !obj->parent() && QCoreApplication::instance())
                    static_cast<QObject*>(obj)->setParent(
                        QCoreApplication::instance()); // freed with the application
            p.qobject = obj;
        }
        return static_cast<T*>(p.qobject.data());
    } else {
        if (!p.instance) {
            T* obj = static_cast<T*>(p.create());
            p.owned = std::shared_ptr<void>(obj, [](void* v) { delete static_cast<T*>(v); });
            p.instance = obj;
        }
        return static_cast<T*>(p.instance);
    }
}
