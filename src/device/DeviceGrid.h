#pragma once

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

// How the device grid fills a body area W wide: usable width W - 32, a column
// count from it (2 to 10) and an item width from that (260 to 280).  Cards
// then flow left to right with 12 between them, so a row holds only as many
// as fit.
struct DeviceGridMetrics {
    static constexpr qreal margin = 16;
    static constexpr qreal spacing = 12;
    static constexpr qreal columnExtent = 272;
    static constexpr int minColumns = 2;
    static constexpr int maxColumns = 10;
    static constexpr qreal minItemWidth = 260;
    static constexpr qreal maxItemWidth = 280;
    static constexpr qreal itemHeight = 159;

    qreal usableWidth = 0;
    int columns = minColumns;
    qreal itemWidth = minItemWidth;
    // Cards a row actually holds (at least one).
    int perRow = 1;

    static DeviceGridMetrics forWidth(qreal bodyWidth);
    // The box of the card at `index`, in the grid's coordinates.
    QRectF itemRect(int index) const;
    // Height of the whole grid of `count` cards, margins included.
    qreal contentHeight(int count) const;
};

// The cards laid out by DeviceGridMetrics for the width it is given.
class DeviceGridView : public QWidget {
    Q_OBJECT
public:
    explicit DeviceGridView(QWidget* parent = nullptr);

    // Takes ownership of the cards (the old ones are deleted).
    void setCards(const QList<QWidget*>& cards);
    const QList<QPointer<QWidget>>& cards() const { return _cards; }
    // Lays the cards out for a body `bodyWidth` wide, placed `availableWidth`
    // wide; resizes itself to the grid's height.
    void layoutFor(qreal bodyWidth, int availableWidth);
    DeviceGridMetrics metrics() const { return _metrics; }

private:
    QList<QPointer<QWidget>> _cards;
    DeviceGridMetrics _metrics;
};
