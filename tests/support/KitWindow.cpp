#include "KitWindow.h"

#include "nav/UIRouter.h"

#include <QCoreApplication>
#include <QTest>
#include <QVBoxLayout>

namespace kittest {

void activate(QWidget* window) {
    window->show();
    window->activateWindow();
    (void)QTest::qWaitForWindowExposed(window);
    (void)QTest::qWaitForWindowActive(window);
    QCoreApplication::processEvents();
}

KitWindow makeKitWindow(UIRoute::Builder first, QSize size, const QString& firstName,
                        QList<UIRouteObserver*> observers, MessageController* mask) {
    KitWindow w;
    w.window = std::make_unique<QWidget>();
    w.window->resize(size);
    auto* l = new QVBoxLayout(w.window.get());
    l->setContentsMargins(0, 0, 0, 0);
    w.host = new UIOverlayHost;
    UIOverlayHost::setPrimary(w.host);
    l->addWidget(w.host);
    w.root = new UINavigator(std::move(first), UIRouteSettings{firstName, {}},
                             {.key = &UIRouter::navigatorKey(), .observers = observers});
    if (mask)
        w.host->setContent(new UIMessageContainer(mask, w.root));
    else
        w.host->setContent(w.root);
    activate(w.window.get());
    return w;
}

} // namespace kittest
