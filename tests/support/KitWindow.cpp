/*
 * Builds and shows the top-level window that kit widget tests run against, and reads back the
 * colour a widget is painted in. makeKitWindow fills the window with an overlay host, makes it the
 * primary host, puts the root navigator (inside a message container when a mask is given) into it,
 * and only then activates the window, so a test starts on an exposed, focused window. inkOf reads
 * a grab of the whole window, so it sees the widget as it appears on screen, not its own paint
 * alone.
 */
#include "tests/support/KitWindow.h"

#include "uikit/nav/UIRouter.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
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

QColor inkOf(QWidget* w) {
    // Grabbed from the window: what shows through a transparent widget counts.
    QWidget* win = w->window();
    const QImage img = win->grab(QRect(w->mapTo(win, QPoint(0, 0)), w->size()))
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++counts[img.pixel(x, y)];
    // The most frequent pixel is taken as the background; on a tie, the colour QHash visits first
    // wins, so that choice has no fixed order.
    QRgb bg = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            bg = it.key();
        }
    auto distance = [bg](QRgb c) {
        return qAbs(qRed(c) - qRed(bg)) + qAbs(qGreen(c) - qGreen(bg)) + qAbs(qBlue(c) - qBlue(bg));
    };
    // Starting at the background makes a one-colour rectangle return that colour. Example: on
    // white (255,255,255), black lies 765 away and antialiased grey (128,128,128) lies 381 away,
    // so black is returned.
    QRgb ink = bg;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (distance(it.key()) > distance(ink))
            ink = it.key();
    return QColor(ink);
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
