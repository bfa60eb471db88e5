/*
 * Fills a page with the stretched built-in background and lays one child over it edge to edge.
 */
#include "uikit/app_style/BaseScaffold.h"

#include "uikit/app_style/AppAssets.h"

#include <QPainter>
#include <QVBoxLayout>

BaseScaffold::BaseScaffold(QWidget* child, QWidget* parent) : QWidget(parent), _child(child) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    if (child)
        l->addWidget(child);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void BaseScaffold::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // When the background cannot be painted, plain white is used instead.
    if (!AppAssets::paint(p, QString::fromLatin1(AppAssets::backgroundPc), QRectF(rect())))
        p.fillRect(rect(), Qt::white);
}
