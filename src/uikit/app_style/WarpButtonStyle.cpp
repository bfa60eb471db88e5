/*
 * Builds three button styles from the theme colours: a filled primary, an outlined secondary and a
 * plain text style. The first two fill in only their own per-state fields and then merge with the
 * shared main style at radius 42. The text style comes from UIButtonStyles::styleFrom, using the
 * one colour both as primary and as on-surface.
 */
#include "uikit/app_style/WarpButtonStyle.h"

#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"

UIButtonStyle WarpButtonStyle::primaryStyle(const PrimaryArgs& a) {
    UIButtonStyle s;
    const QColor primary = UIColor::primary();
    QColor faded = primary;
    faded.setAlpha(100);
    // The background fades to alpha 100 of 255 only when the button is disabled and not pressed. A
    // pressed button keeps the full primary colour.
    s.backgroundColor = [primary, faded](UIStates st) {
        return st.testFlag(UIState::disabled) && !st.testFlag(UIState::pressed) ? faded : primary;
    };
    s.foregroundColor = uiAllStates(UIColor::white());
    s.minimumSize = uiAllStates(QSizeF(a.width, a.height));
    s.textStyle = uiAllStates(UITextStyles::kit(a.fontSize, 400));
    return s.merge(UIButtonStyles::mainStyle(radius));
}

UIButtonStyle WarpButtonStyle::secondaryStyle(const SecondaryArgs& a) {
    UIButtonStyle s;
    const QColor enabled = UIColor::tertiaryBoder();
    const QColor disabled = UIColor::primaryFontDisable();
    // The one-pixel border turns grey when disabled. The background keeps the caller's colour in
    // every state.
    s.side = [enabled, disabled](UIStates st) {
        return std::optional<UIBorderSide>(
            UIBorderSide{st.testFlag(UIState::disabled) ? disabled : enabled, 1.0});
    };
    s.backgroundColor = uiAllStates(a.backgroundColor);
    s.foregroundColor = uiAllStates(UIColor::primaryText());
    s.minimumSize = uiAllStates(QSizeF(a.width, a.height));
    s.padding = uiAllStates(QMarginsF(a.padding, a.padding, a.padding, a.padding));
    s.textStyle =
        uiAllStates(UITextStyles::kit(14, 400, a.textColor.value_or(UIColor::primaryText())));
    return s.merge(UIButtonStyles::mainStyle(radius));
}

UIButtonStyle WarpButtonStyle::textStyle(const QColor& color) {
    UIStyleFromArgs args;
    args.primary = color;
    args.onSurface = color;
    args.textStyle = UITextStyles::kit(14, 500);
    return UIButtonStyles::styleFrom(args);
}
