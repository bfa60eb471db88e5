/*
 * Merges and resolves button styles. merge returns a copy of this style in which each unset
 * property is filled from a fallback style. resolve evaluates every state function for one
 * UIStates value and substitutes a neutral default wherever a property is still unset.
 */
#include "uikit/theme/UIButtonStyle.h"

#include <limits>

namespace {
// Only an empty optional is overwritten, so a value set on the receiver always wins, even when the
// fallback also has one.
template <typename T> void take(std::optional<T>& mine, const std::optional<T>& theirs) {
    if (!mine)
        mine = theirs;
}
} // namespace

// All 17 optional fields pass through take. A field added to UIButtonStyle but not listed here is
// never inherited from the fallback.
UIButtonStyle UIButtonStyle::merge(const UIButtonStyle& fallback) const {
    UIButtonStyle s = *this;
    take(s.textStyle, fallback.textStyle);
    take(s.backgroundColor, fallback.backgroundColor);
    take(s.foregroundColor, fallback.foregroundColor);
    take(s.overlayColor, fallback.overlayColor);
    take(s.shadowColor, fallback.shadowColor);
    take(s.elevation, fallback.elevation);
    take(s.padding, fallback.padding);
    take(s.minimumSize, fallback.minimumSize);
    take(s.maximumSize, fallback.maximumSize);
    take(s.side, fallback.side);
    take(s.radius, fallback.radius);
    take(s.mouseCursor, fallback.mouseCursor);
    take(s.animationDurationMs, fallback.animationDurationMs);
    take(s.enableFeedback, fallback.enableFeedback);
    take(s.alignment, fallback.alignment);
    take(s.splash, fallback.splash);
    take(s.shrinkWrap, fallback.shrinkWrap);
    return s;
}

UIButtonStyle::Resolved UIButtonStyle::resolve(UIStates st) const {
    constexpr qreal inf = std::numeric_limits<qreal>::infinity();
    Resolved r;
    // Without a textStyle, r.textStyle keeps UITextStyle's defaults: empty family, size 14, weight
    // 400.
    if (textStyle)
        r.textStyle = (*textStyle)(st);
    r.backgroundColor = backgroundColor ? (*backgroundColor)(st) : QColor(Qt::transparent);
    r.foregroundColor = foregroundColor ? (*foregroundColor)(st) : QColor(Qt::black);
    r.overlayColor = overlayColor ? (*overlayColor)(st) : QColor(Qt::transparent);
    r.shadowColor = shadowColor ? (*shadowColor)(st) : QColor(Qt::transparent);
    r.elevation = elevation ? (*elevation)(st) : 0;
    r.padding = padding ? (*padding)(st) : QMarginsF();
    r.minimumSize = minimumSize ? (*minimumSize)(st) : QSizeF(0, 0);
    // An unset maximum resolves to infinity in both directions, meaning no upper bound; an unset
    // minimum resolves to 0×0.
    r.maximumSize = maximumSize ? (*maximumSize)(st) : QSizeF(inf, inf);
    // The state function returns an optional itself, so a set side can still resolve to no border
    // in some states.
    r.side = side ? (*side)(st) : std::nullopt;
    r.radius = radius ? (*radius)(st) : 0;
    r.mouseCursor = mouseCursor ? (*mouseCursor)(st) : Qt::ArrowCursor;
    r.alignment = alignment.value_or(Qt::AlignCenter);
    r.splash = splash.value_or(UISplash::ripple);
    return r;
}
