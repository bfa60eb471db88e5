#pragma once

#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/overlay/UIMessageContainer.h"
#include "uikit/overlay/UIOverlayHost.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>

namespace kittest {

// A shown, active top-level window: the window's overlay host around the root
// navigator, as the program's root builds it.
struct KitWindow {
    std::unique_ptr<QWidget> window;
    UIOverlayHost* host = nullptr;
    UINavigator* root = nullptr;
};

// With `mask`, the navigator sits in a message container bound to it.
KitWindow makeKitWindow(UIRoute::Builder first, QSize size, const QString& firstName,
                        QList<UIRouteObserver*> observers = {}, MessageController* mask = nullptr);

// Shows the window and waits until it is exposed and active.
void activate(QWidget* window);

// The colour text or a glyph is painted in on `w`: of the pixels the window
// shows in `w`'s rectangle, the one farthest from the most common one (the
// background).  The core of a
// stroke is painted in the full colour.
QColor inkOf(QWidget* w);

} // namespace kittest
