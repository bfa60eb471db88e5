#pragma once

#include "uikit/nav/UINavigator.h"
#include "uikit/overlay/UIOverlayHost.h"

#include <QImage>
#include <QWidget>
#include <memory>

namespace uitest {

// A shown, active window: overlay host with the root navigator inside.
struct RootWindow {
    std::unique_ptr<QWidget> window;
    UIOverlayHost* host = nullptr;
    UINavigator* root = nullptr;
};

// `first` is the root navigator's first page (a plain widget when null).
RootWindow makeRoot(QWidget* first = nullptr, QSize size = QSize(800, 600),
                    QString firstName = QStringLiteral("Start"));

// A plain page that remembers its name.
QWidget* page(const QString& name);

// Press and release at a point of the window, routed like a real click.
void clickAt(QWidget* window, QPoint pos);
void pressAt(QWidget* window, QPoint pos);
void releaseAt(QWidget* window, QPoint pos);
void doubleClickAt(QWidget* window, QPoint pos);
void keyClick(QWidget* window, Qt::Key key);
void typeText(QWidget* window, const QString& text);

QPoint centreIn(const QWidget* w, const QWidget* window);
// The widget as drawn, on a transparent background.
QImage grab(QWidget* w);
// Colour distance small enough for antialiasing noise.
bool near(QColor a, QColor b, int tolerance = 3);
// The colour `c` drawn over `under`.
QColor over(QColor c, QColor under);

} // namespace uitest
