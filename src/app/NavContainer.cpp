/*
 * Fills the widget, without margins, with a UINavigator made from the child builder, the settings
 * and the observers.
 */
#include "app/NavContainer.h"

#include <QVBoxLayout>

NavContainer::NavContainer(UIRoute::Builder child, std::optional<UIRouteSettings> settings,
                           const QList<UIRouteObserver*>& observers, QWidget* parent)
    : QWidget(parent) {
    // The navigator gets a null key.
    navigator_ = new UINavigator(std::move(child), std::move(settings),
                                 {.key = nullptr, .observers = observers});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(navigator_);
}
