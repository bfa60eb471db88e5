/*
 * Lays the given desktop widget out edge to edge; a null one leaves the widget empty.
 */
#include "app/PlatformBuilder.h"

#include <QVBoxLayout>

PlatformBuilder::PlatformBuilder(QWidget* desktop, QWidget* parent)
    : QWidget(parent), child_(desktop) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (desktop)
        layout->addWidget(desktop);
}
