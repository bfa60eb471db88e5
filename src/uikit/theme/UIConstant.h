#pragma once

#include <QtGlobal>
#include <limits>

class UIConstant {
public:
    static constexpr int sectionSpacingV = 12;
    static constexpr int buttonH = 38;
    static constexpr int rowItemH = 40;
    // "As wide (or high) as the parent allows" in size constraints.
    static constexpr qreal infinity = std::numeric_limits<qreal>::infinity();
};
