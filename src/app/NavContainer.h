#pragma once

#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRoute.h"

#include <QList>
#include <QWidget>
#include <optional>

class UIRouteObserver;

// Gives a pane of the window a navigator of its own: the child is its first
// page (with the given route settings) and the observers watch it.  Pages
// pushed with a context inside the pane stay inside the pane.
class NavContainer : public QWidget {
    Q_OBJECT
public:
    NavContainer(UIRoute::Builder child, std::optional<UIRouteSettings> settings = {},
                 const QList<UIRouteObserver*>& observers = {}, QWidget* parent = nullptr);

    UINavigator* navigator() const { return navigator_; }

private:
    UINavigator* navigator_;
};
