#include "BaseScaffold.h"

#include "AppAssets.h"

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
    const qreal ratio = devicePixelRatioF();
    QImage bg = AppAssets::image(QString::fromLatin1(AppAssets::backgroundPc),
                                 (QSizeF(size()) * ratio).toSize());
    if (bg.isNull()) {
        p.fillRect(rect(), Qt::white);
        return;
    }
    bg.setDevicePixelRatio(ratio);
    p.drawImage(QPointF(0, 0), bg);
}
