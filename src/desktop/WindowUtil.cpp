/*
 * Manages the program's single frameless window. It sets the first-show options, switches between
 * the fixed signed-out size and the resizable signed-in size, centres the window on the pointer's
 * screen and brings it to front. Because there is no system border, setWindow installs an
 * application-wide event filter. While resizable_ is set, the filter turns mouse moves near the
 * edges into resize cursors and left presses there into system resizes. cursorOverridden_ records
 * that the filter set a cursor, so the cursor can be removed when the pointer leaves the edge or
 * resizing is turned off.
 */
#include "desktop/WindowUtil.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <chrono>

using namespace std::chrono_literals;

namespace {
// Time the window system gets to apply the new geometry before resizability changes and the window
// is shown again.
constexpr auto kSettleDelay = 100ms;
}

WindowUtil::~WindowUtil() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void WindowUtil::setWindow(QWidget* window) {
    window_ = window;
    // Frameless windows have no system resize border: the edges are ours.
    qApp->removeEventFilter(this);
    if (window)
        qApp->installEventFilter(this);
}

void WindowUtil::applyStartOptions(bool signedIn) {
    QWidget* w = window_;
    if (!w)
        return;
    const QSize size = signedIn ? kMainSize : kLoginSize;
    // Signed out, the minimum and maximum are both the login size, which fixes the window at
    // 400x600. Signed in, it may grow from 800x600 up to 3000x3000.
    const QSize maximum = signedIn ? kMainMaximumSize : kLoginSize;
    // Changing the window flags hides a visible widget, so show, raise and activate follow at the
    // end.
    w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setWindowState(Qt::WindowNoState);
    w->resize(size);
    // Centred after the resize, since centre places the window by its current size.
    centre();
    w->setMinimumSize(size);
    w->setMaximumSize(maximum);
    w->show();
    w->raise();
    w->activateWindow();
    setResizable(signedIn);
}

QCoro::Task<> WindowUtil::switchToLoginWindow() {
    QPointer<QWidget> w = window_;
    if (!w)
        co_return;
    w->resize(kLoginSize);
    w->setMinimumSize(kLoginSize);
    w->resize(kLoginSize);
    centre();
    w->setMaximumSize(kLoginSize);
    co_await QCoro::sleepFor(kSettleDelay);
    // The window may be deleted during the sleep; the QPointer is then null and the switch ends.
    if (!w)
        co_return;
    setResizable(false);
    w->show();
}

QCoro::Task<> WindowUtil::switchToMainWindow() {
    QPointer<QWidget> w = window_;
    if (!w)
        co_return;
    w->resize(kMainSize);
    w->setMinimumSize(kMainSize);
    w->resize(kMainSize);
    w->setMaximumSize(kMainMaximumSize);
    centre();
    co_await QCoro::sleepFor(kSettleDelay);
    if (!w)
        co_return;
    setResizable(true);
    w->show();
}

void WindowUtil::setResizable(bool resizable) {
    resizable_ = resizable;
    // Turning resizing off also drops any edge cursor the filter set.
    if (!resizable && cursorOverridden_ && window_) {
        window_->unsetCursor();
        cursorOverridden_ = false;
    }
}

QScreen* WindowUtil::screenUnderCursor() {
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

void WindowUtil::centre() {
    QWidget* w = window_;
    QScreen* screen = screenUnderCursor();
    if (!w || !screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect target(QPoint(), w->size());
    // Example: an 800x600 window on a 1920x1040 area at the origin goes to 560,220. On a 700-wide
    // area the left would be -50, so it is clamped to 0.
    target.moveCenter(area.center());
    // A window larger than the area keeps its top-left corner visible.
    target.moveLeft(qMax(target.left(), area.left()));
    target.moveTop(qMax(target.top(), area.top()));
    if (w->windowHandle() && w->windowHandle()->screen() != screen)
        w->windowHandle()->setScreen(screen);
    w->move(target.topLeft());
}

void WindowUtil::bringToFront() {
    QWidget* w = window_;
    if (!w)
        return;
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
}

Qt::Edges WindowUtil::edgesAt(const QPoint& globalPos) const {
    Qt::Edges edges;
    // frameGeometry is in global coordinates, matching the event's globalPos.
    const QRect r = window_->frameGeometry();
    if (!r.contains(globalPos))
        return edges;
    // A point less than kResizeEdge pixels inside a side sets that edge, and a corner sets two: 3
    // px from the left and top gives LeftEdge|TopEdge.
    if (globalPos.x() < r.left() + kResizeEdge)
        edges |= Qt::LeftEdge;
    if (globalPos.x() > r.right() - kResizeEdge)
        edges |= Qt::RightEdge;
    if (globalPos.y() < r.top() + kResizeEdge)
        edges |= Qt::TopEdge;
    if (globalPos.y() > r.bottom() - kResizeEdge)
        edges |= Qt::BottomEdge;
    return edges;
}

bool WindowUtil::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only events for widgets inside this window count, and none while it is maximised or full
    // screen.
    if (!window_ || !widget || widget->window() != window_ || !resizable_ ||
        window_->isMaximized() || window_->isFullScreen())
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::Edges edges = edgesAt(mouse->globalPosition().toPoint());

    // Cursor shapes are chosen only for moves with no button held.
    if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
            shape = Qt::SizeFDiagCursor;
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
            shape = Qt::SizeBDiagCursor;
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            shape = Qt::SizeHorCursor;
        else if (edges & (Qt::TopEdge | Qt::BottomEdge))
            shape = Qt::SizeVerCursor;
        if (edges) {
            window_->setCursor(shape);
            cursorOverridden_ = true;
        } else if (cursorOverridden_) {
            window_->unsetCursor();
            cursorOverridden_ = false;
        }
        // Returns false so the widget under the pointer still receives the move.
        return false;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges &&
        window_->windowHandle())
        return window_->windowHandle()->startSystemResize(edges);
    return false;
}
