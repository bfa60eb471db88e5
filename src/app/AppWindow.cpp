#include "AppWindow.h"

#include <QCloseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

AppWindow::AppWindow(QWidget* parent) : QWidget(parent), pages_(new QStackedWidget(this)) {
    setObjectName(kObjectName);
    setWindowTitle(QStringLiteral("Tessaro"));

    auto* placeholder = new QWidget(pages_);
    placeholder->setObjectName(kPlaceholderName);
    // The window's own background is transparent; the page paints its surface.
    placeholder->setAutoFillBackground(true);
    QPalette palette = placeholder->palette();
    palette.setColor(QPalette::Window, Qt::white);
    placeholder->setPalette(palette);
    pages_->addWidget(placeholder);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
}

void AppWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit closeRequested();
}
