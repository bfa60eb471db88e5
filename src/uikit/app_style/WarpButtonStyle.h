#pragma once

#include "uikit/theme/UIButtonStyles.h"
#include "uikit/theme/UIConstant.h"

// Arguments of WarpButtonStyle::primaryStyle.
struct WarpPrimaryArgs {
    qreal fontSize = 20;
    qreal height = 46;
    qreal width = UIConstant::infinity; // as wide as the space allows
};

// Arguments of WarpButtonStyle::secondaryStyle.
struct WarpSecondaryArgs {
    QColor backgroundColor = QColor(0, 0, 0, 0);
    qreal height = 46;
    qreal padding = 7;               // on all four sides
    std::optional<QColor> textColor; // primaryText when absent
    qreal width = UIConstant::infinity;
};

// The application's rounded button styles (corner radius 42).
class WarpButtonStyle {
public:
    static constexpr qreal radius = 42;
    using PrimaryArgs = WarpPrimaryArgs;
    using SecondaryArgs = WarpSecondaryArgs;

    static UIButtonStyle primaryStyle(const PrimaryArgs& args = {});
    static UIButtonStyle secondaryStyle(const SecondaryArgs& args = {});
    // A plain text button in `color` in every state.
    static UIButtonStyle textStyle(const QColor& color);
};
