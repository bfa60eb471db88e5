#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

// A text preset: family, pixel size, weight, line height (a multiple of the
// size) and colour.  An absent colour means "the colour of the surroundings".
struct UITextStyle {
    QString family;
    qreal fontSize = 14;
    int weight = 400;
    std::optional<qreal> height;
    std::optional<QColor> color;

    QFont font() const;
    // Distance between two baselines in pixels.
    qreal lineHeight() const;

    UITextStyle withColor(const QColor& c) const {
        UITextStyle s = *this;
        s.color = c;
        return s;
    }
    UITextStyle withSize(qreal size) const {
        UITextStyle s = *this;
        s.fontSize = size;
        return s;
    }
    UITextStyle withWeight(int w) const {
        UITextStyle s = *this;
        s.weight = w;
        return s;
    }
    UITextStyle withHeight(qreal h) const {
        UITextStyle s = *this;
        s.height = h;
        return s;
    }

    bool operator==(const UITextStyle& o) const = default;
};
