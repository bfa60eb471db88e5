#include "uikit/app_style/LogiWidget.h"

#include "uikit/app_style/AppAssets.h"

#include <QPainter>

LogiWidget::LogiWidget(QWidget* parent) : QWidget(parent) {
    setFixedSize(extent, extent);
}

void LogiWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    AppAssets::paint(p, QString::fromLatin1(AppAssets::logo), QRectF(rect()));
}
