/*
 * A top-level window holding one swappable content widget in a layout with no margins or spacing.
 * Close requests are ignored and passed on as closeRequested, so the exit path decides.
 */
#include "app/AppWindow.h"

#include "uikit/widgets/UIAccessible.h"

#include <QCloseEvent>
#include <QVBoxLayout>

AppWindow::AppWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(kObjectName);
    setWindowTitle(QStringLiteral("Tessaro"));
    // Read as the program's window (a frame named by its title).
    UIAccessible::setRole(this, QAccessible::Window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void AppWindow::setContent(QWidget* content) {
    if (content_) {
        layout()->removeWidget(content_);
        // The old content is removed with deleteLater rather than delete, so it stays valid while
        // its own events finish.
        content_->deleteLater();
    }
    content_ = content;
    // A null content leaves the window empty; the old content is still removed.
    if (content)
        layout()->addWidget(content);
}

void AppWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit closeRequested();
}
