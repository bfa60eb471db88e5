/*
 * Builds the kit's button presets. Most presets start from mainStyle, which sets every property,
 * and then overwrite background, foreground, border, text and size for their role. styleFrom
 * instead sets only the properties whose argument is given and leaves the rest unset for merge to
 * fill. State colours are lambdas that test UIStates flags in a fixed priority, so when several
 * flags are set the first matching test decides. Colours passed into the helpers are read once,
 * when the preset is built; colours read inside a lambda are read again on every resolve.
 */
#include "uikit/theme/UIButtonStyles.h"

#include "uikit/theme/UIColor.h"
#include "uikit/theme/UIConstant.h"
#include "uikit/theme/UITextStyles.h"

namespace {
constexpr qreal inf = UIConstant::infinity;

// Each helper tests a single flag and ignores any other flags that are set at the same time.
bool pressed(UIStates s) {
    return s.testFlag(UIState::pressed);
}
bool disabled(UIStates s) {
    return s.testFlag(UIState::disabled);
}
bool selectedState(UIStates s) {
    return s.testFlag(UIState::selected);
}
bool hovered(UIStates s) {
    return s.testFlag(UIState::hovered);
}

// Background for the filled styles: pressed, then disabled, then normal.
UIStateProperty<QColor> filled(QColor pressedC, QColor disabledC, QColor normalC) {
    // Pressed takes priority over disabled: {pressed, disabled} gives pressedC. Hovered and
    // selected fall through to normalC.
    return [=](UIStates s) {
        if (pressed(s))
            return pressedC;
        if (disabled(s))
            return disabledC;
        return normalC;
    };
}

// Foreground for the outlined styles: disabled, then pressed, then normal.
UIStateProperty<QColor> outlinedFg(QColor disabledC, QColor pressedC, QColor normalC) {
    // This is the reverse of filled's priority: {disabled, pressed} gives disabledC.
    return [=](UIStates s) {
        if (disabled(s))
            return disabledC;
        if (pressed(s))
            return pressedC;
        return normalC;
    };
}

// Only the pressed flag matters here; a disabled button keeps normalC.
UIStateProperty<QColor> pressedOr(QColor pressedC, QColor normalC) {
    return [=](UIStates s) { return pressed(s) ? pressedC : normalC; };
}

// Setting side to a function that returns nullopt differs from leaving side unset: merge will not
// replace it with a fallback border.
UIStateProperty<std::optional<UIBorderSide>> noBorder() {
    return uiAllStates<std::optional<UIBorderSide>>(std::nullopt);
}

// The border is 1 px wide in the same colour in every state.
UIStateProperty<std::optional<UIBorderSide>> border(QColor c) {
    return uiAllStates<std::optional<UIBorderSide>>(UIBorderSide{c, 1.0});
}

// The kit family at a fixed size and weight in every state; the colour is left unset.
UIStateProperty<UITextStyle> text(qreal size, int weight) {
    return uiAllStates(UITextStyles::kit(size, weight));
}

// Takes the style by value and returns the changed copy. Only the minimum size (80×32) and the
// text (14, 500) change.
UIButtonStyle deskSmall(UIButtonStyle s) {
    s.minimumSize = uiAllStates(QSizeF(80, 32));
    s.textStyle = text(14, 500);
    return s;
}
} // namespace

// Only the arguments that are given set properties. For example, iconStyle yields a style with
// just minimumSize and padding set. Resolved alone, it gives a transparent background and a black
// foreground unless it is first merged with a fallback.
UIButtonStyle UIButtonStyles::styleFrom(const UIStyleFromArgs& a) {
    UIButtonStyle s;
    if (a.textStyle)
        s.textStyle = uiAllStates(*a.textStyle);
    if (a.padding)
        s.padding = uiAllStates(*a.padding);
    if (a.minimumSize)
        s.minimumSize = uiAllStates(*a.minimumSize);
    if (a.shape)
        s.radius = uiAllStates(*a.shape);
    // The dereferences are reached only when the other value is empty, and the condition then
    // guarantees that one is set. With primary only, normal and other are equal, so the colour is
    // the same in every state. With appBarIconStyle, tertiaryText is used normally and
    // secondaryText while pressed or disabled.
    if (a.primary || a.onSurface) {
        const QColor normal = a.primary.value_or(*a.onSurface);
        const QColor other = a.onSurface.value_or(*a.primary);
        s.foregroundColor = [normal, other](UIStates st) {
            return (disabled(st) || pressed(st)) ? other : normal;
        };
    }
    if (a.overlayColor) {
        const QColor c = *a.overlayColor;
        // The overlay shows only while hovered; it is transparent otherwise, including while
        // pressed.
        s.overlayColor = [c](UIStates st) { return hovered(st) ? c : QColor(Qt::transparent); };
    }
    if (a.splashFactory)
        s.splash = *a.splashFactory;
    return s;
}

// Sets every property, so resolve needs no defaults and merge takes nothing from a fallback.
UIButtonStyle UIButtonStyles::mainStyle(qreal radius) {
    UIButtonStyle s;
    s.textStyle = text(14, 500);
    s.backgroundColor = uiAllStates(UIColor::transparent());
    // Disabled and pressed both give primaryFontDisable; every other state gives primary. UIColor
    // is read on each resolve.
    s.foregroundColor = [](UIStates st) {
        if (disabled(st))
            return UIColor::primaryFontDisable();
        if (pressed(st))
            return UIColor::primaryFontDisable();
        return UIColor::primary();
    };
    s.overlayColor = uiAllStates(UIColor::transparent());
    s.shadowColor = uiAllStates(UIColor::transparent());
    s.elevation = uiAllStates<qreal>(0);
    s.padding = uiAllStates(QMarginsF(7, 7, 7, 7));
    s.minimumSize = uiAllStates(QSizeF(36, 36));
    s.maximumSize = uiAllStates(QSizeF(inf, inf));
    s.side = noBorder();
    s.radius = uiAllStates(radius);
    // Shows the forbidden cursor while disabled and the pointing hand otherwise, whatever the
    // other flags are.
    s.mouseCursor = [](UIStates st) {
        return disabled(st) ? Qt::ForbiddenCursor : Qt::PointingHandCursor;
    };
    s.animationDurationMs = 200;
    s.enableFeedback = true;
    s.alignment = Qt::AlignCenter;
    s.splash = UISplash::ripple;
    s.shrinkWrap = true;
    return s;
}

UIButtonStyle UIButtonStyles::primaryStyle(qreal fontSize) {
    // The radius is buttonH (38), the same value as the button's minimum height set below.
    UIButtonStyle s = mainStyle(UIConstant::buttonH);
    s.backgroundColor =
        filled(UIColor::primaryFontActive(), UIColor::primaryFontDisable(), UIColor::primary());
    s.foregroundColor = uiAllStates(UIColor::white());
    s.side = noBorder();
    s.textStyle = text(fontSize, 500);
    // An infinite minimum width makes the button as wide as its parent allows; the height is at
    // least 38.
    s.minimumSize = uiAllStates(QSizeF(inf, UIConstant::buttonH));
    return s;
}

UIButtonStyle UIButtonStyles::secondaryStyle() {
    UIButtonStyle s = mainStyle(UIConstant::buttonH);
    // The background fills only while pressed. The border turns primaryFontDisable while disabled
    // and is primary otherwise.
    s.backgroundColor = pressedOr(UIColor::primaryBgActive(), UIColor::transparent());
    s.foregroundColor =
        outlinedFg(UIColor::primaryFontDisable(), UIColor::primaryFontActive(), UIColor::primary());
    s.side = [](UIStates st) -> std::optional<UIBorderSide> {
        return UIBorderSide{disabled(st) ? UIColor::primaryFontDisable() : UIColor::primary(), 1.0};
    };
    s.textStyle = text(14, 500);
    s.minimumSize = uiAllStates(QSizeF(inf, UIConstant::buttonH));
    return s;
}

UIButtonStyle UIButtonStyles::normalStyle() {
    UIButtonStyle s = mainStyle(UIConstant::buttonH);
    // The border is secondryBoder in every state, including disabled; only the text colour shows
    // that the button is disabled.
    s.backgroundColor = pressedOr(UIColor::tertiaryBoder(), UIColor::transparent());
    s.foregroundColor =
        outlinedFg(UIColor::hint(), UIColor::primaryText(), UIColor::secondaryText());
    s.side = border(UIColor::secondryBoder());
    s.textStyle = text(15, 500);
    s.minimumSize = uiAllStates(QSizeF(inf, UIConstant::buttonH));
    return s;
}

UIButtonStyle UIButtonStyles::deskPrimarySmallStyle() {
    // deskSmall runs after mainStyle, so 80×32 replaces the 36×36 minimum while the radius stays
    // at buttonH.
    UIButtonStyle s = deskSmall(mainStyle(UIConstant::buttonH));
    s.backgroundColor =
        filled(UIColor::primaryFontActive(), UIColor::primaryFontDisable(), UIColor::primary());
    s.foregroundColor = uiAllStates(UIColor::white());
    s.side = noBorder();
    return s;
}

UIButtonStyle UIButtonStyles::deskWarningSmallStyle() {
    UIButtonStyle s = deskSmall(mainStyle(UIConstant::buttonH));
    s.backgroundColor =
        filled(UIColor::dangerFontActive(), UIColor::dangerFontDisable(), UIColor::dangerFont());
    s.foregroundColor = uiAllStates(UIColor::white());
    s.side = noBorder();
    return s;
}

UIButtonStyle UIButtonStyles::deskSecondarySmallStyle() {
    UIButtonStyle s = deskSmall(mainStyle(UIConstant::buttonH));
    s.backgroundColor = pressedOr(UIColor::hover(), UIColor::transparent());
    // These three colours come from blackAt directly rather than from the palette, so a different
    // UIColorConfig would not change them.
    s.foregroundColor = outlinedFg(UIColorConfig::blackAt(0.25), UIColorConfig::blackAt(0.85),
                                   UIColorConfig::blackAt(0.65));
    s.side = [](UIStates st) -> std::optional<UIBorderSide> {
        return UIBorderSide{disabled(st) ? UIColor::primaryFontDisable() : UIColor::secondryBoder(),
                            1.0};
    };
    return s;
}

UIButtonStyle UIButtonStyles::dangerDeskStyle() {
    // Starts from primaryStyle(14) and replaces the colours with the danger colours, the weight
    // with 400 and the radius with 40.
    UIButtonStyle s = primaryStyle(14);
    s.backgroundColor =
        filled(UIColor::dangerFontActive(), UIColor::dangerFontDisable(), UIColor::dangerFont());
    s.foregroundColor = uiAllStates(UIColor::white());
    s.side = noBorder();
    s.textStyle = text(14, 400);
    s.minimumSize = uiAllStates(QSizeF(inf, UIConstant::buttonH));
    s.radius = uiAllStates<qreal>(40);
    return s;
}

UIButtonStyle UIButtonStyles::dangerStyle() {
    // The background is white, or dangerBg while pressed. The foreground checks disabled before
    // pressed. The text is 16/400 and the radius is 50.
    UIButtonStyle s = primaryStyle(14);
    s.backgroundColor = pressedOr(UIColor::dangerBg(), UIColor::white());
    s.foregroundColor = outlinedFg(UIColor::dangerFontDisable(), UIColor::dangerFontActive(),
                                   UIColor::dangerFont());
    s.side = noBorder();
    s.textStyle = text(16, 400);
    s.minimumSize = uiAllStates(QSizeF(inf, UIConstant::buttonH));
    s.radius = uiAllStates<qreal>(50);
    return s;
}

UIButtonStyle UIButtonStyles::iconStyle() {
    // Designated initialisers must follow the declaration order of UIStyleFromArgs, which is
    // alphabetical; a different order does not compile.
    return styleFrom({.minimumSize = QSizeF(36, 36), .padding = QMarginsF(0, 0, 0, 0)});
}

UIButtonStyle UIButtonStyles::appBarIconStyle() {
    // The radius is 44, there is no splash, and the hover colour applies only while hovered.
    return styleFrom({.minimumSize = QSizeF(36, 36),
                      .onSurface = UIColor::secondaryText(),
                      .overlayColor = UIColor::hover(),
                      .padding = QMarginsF(7, 0, 7, 0),
                      .primary = UIColor::tertiaryText(),
                      .shape = 44,
                      .splashFactory = UISplash::none});
}

UIButtonStyle UIButtonStyles::appBarTextStyle() {
    // Sets only padding and text, with no colours, so colours come from a merged fallback or
    // resolve's defaults.
    return styleFrom({.padding = QMarginsF(7, 0, 7, 0), .textStyle = UITextStyles::kit(16, 400)});
}

UIButtonStyle UIButtonStyles::rowItemStyle(std::optional<QColor> backgroundColor, bool selected,
                                           qreal radius) {
    UIButtonStyle s = mainStyle(radius);
    // Without a colour argument, the base is the palette's item background.
    const QColor base = backgroundColor.value_or(UIColor::itemBg());
    // The priority is pressed, disabled, state selected, hovered, the selected parameter, then
    // base. A row flagged UIState::selected stays primaryBgActive when hovered. A row built with
    // selected=true shows the hover colour while hovered. A disabled row shows base even if it is
    // selected.
    s.backgroundColor = [base, selected](UIStates st) {
        if (pressed(st))
            return UIColor::primaryBgActive();
        if (disabled(st))
            return base;
        if (selectedState(st))
            return UIColor::primaryBgActive();
        if (hovered(st))
            return UIColor::hover();
        if (selected)
            return UIColor::primaryBgActive();
        return base;
    };
    s.padding = uiAllStates(QMarginsF(0, 0, 0, 0));
    // Rows have no padding, fill the parent's width and are at least 40 px high.
    s.minimumSize = uiAllStates(QSizeF(inf, UIConstant::rowItemH));
    return s;
}

UIButtonStyle UIButtonStyles::rowItemTabStyle(std::optional<QColor> backgroundColor,
                                              std::optional<QColor> hoverColor, bool selected,
                                              qreal radius) {
    UIButtonStyle s = mainStyle(radius);
    // Without arguments, the base is F5F5F5 and hovering uses the palette's hover colour.
    const QColor base = backgroundColor.value_or(QColor(0xF5, 0xF5, 0xF5));
    const QColor hoverC = hoverColor.value_or(UIColor::hover());
    // Same priority as rowItemStyle, but white marks the pressed and selected states and hoverC
    // marks hover.
    s.backgroundColor = [base, hoverC, selected](UIStates st) {
        if (pressed(st))
            return UIColor::white();
        if (disabled(st))
            return base;
        if (selectedState(st))
            return UIColor::white();
        if (hovered(st))
            return hoverC;
        if (selected)
            return UIColor::white();
        return base;
    };
    s.padding = uiAllStates(QMarginsF(0, 0, 0, 0));
    s.minimumSize = uiAllStates(QSizeF(inf, UIConstant::rowItemH));
    return s;
}
