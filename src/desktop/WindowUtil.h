#pragma once

#include "base/ServiceHost.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSize>

class QScreen;
class QWidget;

// The program's one window in its two geometries: the small fixed signed-out
// window and the larger resizable signed-in one.  The window has no system
// title bar; the program draws its own caption.  One for the run, a service of
// the host.
class WindowUtil : public QObject {
    Q_OBJECT
public:
    static constexpr QSize kLoginSize{400, 600};
    static constexpr QSize kMainSize{800, 600};
    static constexpr QSize kMainMaximumSize{3000, 3000};
    // Width of the window's edge that starts a resize while resizable.
    static constexpr int kResizeEdge = 5;

    static WindowUtil& instance() { return ServiceHost::get<WindowUtil>(); }

    WindowUtil() = default;
    // Stops watching the application's events.
    ~WindowUtil() override;

    void setWindow(QWidget* window);
    QWidget* window() const { return window_; }

    // The options of the first show: frameless, transparent background, a
    // taskbar entry, normal state, the geometry's size centred under the
    // pointer, its size limits; then shown, focused and raised, and made
    // resizable only when signed in.
    void applyStartOptions(bool signedIn);

    // Each completes when the window has its new geometry and is shown.
    QCoro::Task<> switchToLoginWindow();
    QCoro::Task<> switchToMainWindow();

    bool isResizable() const { return resizable_; }
    void setResizable(bool resizable);

    // Centres the window within the available area of the screen under the
    // pointer (the primary screen when none contains it).
    void centre();
    static QScreen* screenUnderCursor();

    // Brings the window back to the user: shown, restored, raised, focused.
    void bringToFront();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Qt::Edges edgesAt(const QPoint& globalPos) const;

    QPointer<QWidget> window_;
    bool resizable_ = false;
    bool cursorOverridden_ = false;
};
