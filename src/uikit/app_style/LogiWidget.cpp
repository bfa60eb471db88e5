/*
 * A fixed-size square that paints the logo asset over its whole rect and reports itself to
 * assistive tools as a graphic with a fixed name.
 */
#include "uikit/app_style/LogiWidget.h"

#include "uikit/app_style/AppAssets.h"
#include "uikit/widgets/UIAccessible.h"

#include <QPainter>

LogiWidget::LogiWidget(QWidget* parent) : QWidget(parent) {
    setFixedSize(extent, extent);
    // The product's mark: read as its name.
    UIAccessible::setRole(this, QAccessible::Graphic);
    UIAccessible::setName(this, [] { return QStringLiteral("Tessaro"); });
}

void LogiWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    AppAssets::paint(p, QString::fromLatin1(AppAssets::logo), QRectF(rect()));
}
