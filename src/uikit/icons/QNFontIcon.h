#pragma once

#include "uikit/icons/UIIconData.h"

#include <QColor>
#include <QWidget>
#include <optional>

// The ambient icon colour and opacity of a subtree, read by icons without a
// colour of their own.
class UIIconTheme {
public:
    static void apply(QWidget* root, std::optional<QColor> color, qreal opacity = 1.0);
};

// One glyph of the icon font in a size x size box.
class QNFontIcon : public QWidget {
    Q_OBJECT
public:
    QNFontIcon(UIIconData icon, qreal size, std::optional<QColor> color = {},
               QWidget* parent = nullptr);

    UIIconData icon() const { return _icon; }
    void setIcon(UIIconData icon);
    qreal iconSize() const { return _size; }
    std::optional<QColor> color() const { return _color; }
    void setColor(std::optional<QColor> color);
    // Turns the glyph by quarter turns clockwise.
    void setQuarterTurns(int turns);

    // The colour the glyph is drawn in now.
    QColor effectiveColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    UIIconData _icon;
    qreal _size;
    std::optional<QColor> _color;
    int _turns = 0;
};
