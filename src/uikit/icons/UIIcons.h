/*
 * Declares static icon factories; each call makes a new icon and hands on the optional parent.
 */
#pragma once

#include "uikit/icons/QNFontIcon.h"

// The kit's named icons.
struct UIAngleDownArgs {
    // Empty means the theme's tertiary icon colour.
    std::optional<QColor> color;
    qreal size = 18;
};

class UIIcons {
public:
    using AngleDownArgs = UIAngleDownArgs;
    static QNFontIcon* angleDown(const AngleDownArgs& args = {}, QWidget* parent = nullptr);
    static QNFontIcon* angleRight(const QColor& color, QWidget* parent = nullptr);
    static QNFontIcon* check(QWidget* parent = nullptr);
    // The crossed eye when `slashed` is true.
    static QNFontIcon* eye(bool slashed, QWidget* parent = nullptr);
};

// circleExclamation is built at size 24 and circleUser at 50, each in the colour passed.
class FASolidIcons {
public:
    static QNFontIcon* circleExclamation(const QColor& color, QWidget* parent = nullptr);
    static QNFontIcon* circleUser(const QColor& color, QWidget* parent = nullptr);
};
