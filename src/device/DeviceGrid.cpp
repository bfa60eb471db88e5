/*
 * Computes the device grid's geometry from a body width and places cards by index. DeviceGridView
 * owns the cards and re-applies fresh metrics on each layoutFor call.
 */
#include "device/DeviceGrid.h"

#include <QtMath>

DeviceGridMetrics DeviceGridMetrics::forWidth(qreal bodyWidth) {
    DeviceGridMetrics m;
    m.usableWidth = bodyWidth - 2 * margin;
    // Example: a body 900 wide leaves 868 usable. floor(880/272) = 3 columns. Item width
    // (868−24)/3 ≈ 281 is clamped to 280, and perRow is floor(880/292) = 3. At 400 wide, columns
    // is raised to 2 but the item width is held at 260, so perRow is floor(380/272) = 1.
    m.columns =
        qBound(minColumns, int(qFloor((m.usableWidth + spacing) / columnExtent)), maxColumns);
    m.itemWidth =
        qBound(minItemWidth, (m.usableWidth - (m.columns - 1) * spacing) / m.columns, maxItemWidth);
    m.perRow = qMax(1, int(qFloor((m.usableWidth + spacing) / (m.itemWidth + spacing))));
    return m;
}

QRectF DeviceGridMetrics::itemRect(int index) const {
    const int row = index / perRow;
    const int col = index % perRow;
    return QRectF(margin + col * (itemWidth + spacing), margin + row * (itemHeight + spacing),
                  itemWidth, itemHeight);
}

qreal DeviceGridMetrics::contentHeight(int count) const {
    if (count <= 0)
        return 2 * margin;
    // Rounds rows up. Example: 5 cards at 2 per row make 3 rows, so the height is 32 + 3·159 +
    // 2·12 = 533.
    const int rows = (count + perRow - 1) / perRow;
    return 2 * margin + rows * itemHeight + (rows - 1) * spacing;
}

DeviceGridView::DeviceGridView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DeviceGrid"));
}

void DeviceGridView::setCards(const QList<QWidget*>& cards) {
    // Deleted through QPointer, so cards already destroyed elsewhere are skipped.
    for (const QPointer<QWidget>& old : _cards)
        delete old.data();
    _cards.clear();
    for (QWidget* card : cards) {
        card->setParent(this);
        card->show();
        _cards.append(card);
    }
}

void DeviceGridView::layoutFor(qreal bodyWidth, int availableWidth) {
    _metrics = DeviceGridMetrics::forWidth(bodyWidth);
    int i = 0;
    for (const QPointer<QWidget>& card : _cards) {
        // Dead cards are skipped, and `i` counts only live ones, so the remaining cards close up
        // and the height counts just them.
        if (!card)
            continue;
        card->setGeometry(_metrics.itemRect(i++).toRect());
    }
    resize(availableWidth, qCeil(_metrics.contentHeight(i)));
}
