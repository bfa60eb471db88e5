#include "LogiWidget.h"

#include "AppAssets.h"

#include <QPainter>
#include <QSvgRenderer>

LogiWidget::LogiWidget(QWidget* parent) : QWidget(parent) {
    setFixedSize(extent, extent);
}

void LogiWidget::paintEvent(QPaintEvent*) {
    QSvgRenderer renderer(AppAssets::vectorSource(QString::fromLatin1(AppAssets::logo)));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(rect()));
}
