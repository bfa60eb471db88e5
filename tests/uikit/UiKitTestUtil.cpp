/*
 * Helpers behind the uikit tests. makeRoot wraps kittest::makeKitWindow with the router observer,
 * and page builds named placeholder pages. The input functions send synthetic events to the
 * top-level QWindow and then process events, so handlers have run when they return. grab, near and
 * over compare painted colours.
 */
#include "tests/uikit/UiKitTestUtil.h"

#include "tests/support/KitWindow.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/nav/UITransitions.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

namespace uitest {

// Returns the window together with the overlay host and root navigator that makeKitWindow set up.
RootWindow makeRoot(QWidget* first, QSize size, QString firstName) {
    // The factory captures `first` and the name by value; when `first` is null, it builds a page
    // named firstName.
    kittest::KitWindow w = kittest::makeKitWindow(
        [first, firstName]() -> QWidget* { return first ? first : page(firstName); }, size,
        firstName, {UIRouter::observer()});
    // Ownership of the window moves into the result; host and root stay plain pointers into it.
    return RootWindow{std::move(w.window), w.host, w.root};
}

QWidget* page(const QString& name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    auto* l = new QVBoxLayout(w);
    l->addWidget(new QLabel(name));
    return w;
}

// Events go to the native window, so they are hit-tested and routed as real input would be.
static QWindow* handle(QWidget* window) {
    return window->window()->windowHandle();
}

void clickAt(QWidget* window, QPoint pos) {
    // `pos` is in the coordinates of `window` and is mapped to its top-level widget before
    // sending.
    QTest::mouseClick(handle(window), Qt::LeftButton, {}, window->mapTo(window->window(), pos));
    QCoreApplication::processEvents();
}

void pressAt(QWidget* window, QPoint pos) {
    QTest::mousePress(handle(window), Qt::LeftButton, {}, window->mapTo(window->window(), pos));
    QCoreApplication::processEvents();
}

void releaseAt(QWidget* window, QPoint pos) {
    QTest::mouseRelease(handle(window), Qt::LeftButton, {}, window->mapTo(window->window(), pos));
    QCoreApplication::processEvents();
}

void doubleClickAt(QWidget* window, QPoint pos) {
    QTest::mouseDClick(handle(window), Qt::LeftButton, {}, window->mapTo(window->window(), pos));
    QCoreApplication::processEvents();
}

void keyClick(QWidget* window, Qt::Key key) {
    QTest::keyClick(handle(window), key);
    QCoreApplication::processEvents();
}

void typeText(QWidget* window, const QString& text) {
    // Each character is sent as its own key click to whatever has focus.
    for (QChar c : text)
        QTest::keyClick(handle(window), c.toLatin1());
    QCoreApplication::processEvents();
}

QPoint centreIn(const QWidget* w, const QWidget* window) {
    // The widget's centre, in the coordinates of `window`.
    return w->mapTo(window, w->rect().center());
}

QImage grab(QWidget* w) {
    // Like QWidget::grab, but without the window background behind the widget,
    // so that what it leaves unpainted stays transparent.
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // Only DrawChildren is passed, so the window background is left out.
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    // Converted from premultiplied so that pixelColor reports straight alpha.
    return img.convertToFormat(QImage::Format_ARGB32);
}

bool near(QColor a, QColor b, int t) {
    // Every channel, alpha included, must be within `t`, inclusive.
    return std::abs(a.red() - b.red()) <= t && std::abs(a.green() - b.green()) <= t &&
           std::abs(a.blue() - b.blue()) <= t && std::abs(a.alpha() - b.alpha()) <= t;
}

QColor over(QColor c, QColor under) {
    const qreal a = c.alphaF();
    // Source-over onto an opaque colour: for example, red at alpha 0.5 over white gives (1, 0.5,
    // 0.5). The result is always opaque.
    return QColor::fromRgbF(float(c.redF() * a + under.redF() * (1 - a)),
                            float(c.greenF() * a + under.greenF() * (1 - a)),
                            float(c.blueF() * a + under.blueF() * (1 - a)), 1.0f);
}

} // namespace uitest
