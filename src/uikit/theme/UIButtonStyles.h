#pragma once

#include "uikit/theme/UIButtonStyle.h"

// Arguments of UIButton::styleFrom; every one is optional.
struct UIStyleFromArgs {
    std::optional<QSizeF> minimumSize;
    std::optional<QColor> onSurface;    // foreground while disabled or pressed
    std::optional<QColor> overlayColor; // highlight while hovered
    std::optional<QMarginsF> padding;
    std::optional<QColor> primary; // foreground otherwise
    std::optional<qreal> shape;    // corner radius of a rounded rectangle
    std::optional<UISplash> splashFactory;
    std::optional<UITextStyle> textStyle;
};

// The kit's button presets; each call builds a new style.
class UIButtonStyles {
public:
    static UIButtonStyle styleFrom(const UIStyleFromArgs& args);

    static UIButtonStyle mainStyle(qreal radius = 0);
    static UIButtonStyle primaryStyle(qreal fontSize = 14);
    static UIButtonStyle secondaryStyle();
    static UIButtonStyle normalStyle();
    static UIButtonStyle deskPrimarySmallStyle();
    static UIButtonStyle deskWarningSmallStyle();
    static UIButtonStyle deskSecondarySmallStyle();
    static UIButtonStyle dangerDeskStyle();
    static UIButtonStyle dangerStyle();
    static UIButtonStyle iconStyle();
    static UIButtonStyle appBarIconStyle();
    static UIButtonStyle appBarTextStyle();
    static UIButtonStyle rowItemStyle(std::optional<QColor> backgroundColor = {},
                                      bool selected = false, qreal radius = 0);
    static UIButtonStyle rowItemTabStyle(std::optional<QColor> backgroundColor = {},
                                         std::optional<QColor> hoverColor = {},
                                         bool selected = false, qreal radius = 0);
};
