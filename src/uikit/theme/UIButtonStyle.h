#pragma once

#include "uikit/theme/UITextStyle.h"

#include <QColor>
#include <QFlags>
#include <QMarginsF>
#include <QSizeF>
#include <functional>
#include <optional>

// Interaction states a button style resolves against.
enum class UIState : unsigned {
    hovered = 0x1,
    focused = 0x2,
    pressed = 0x4,
    dragged = 0x8,
    selected = 0x10,
    disabled = 0x20,
};
Q_DECLARE_FLAGS(UIStates, UIState)
Q_DECLARE_OPERATORS_FOR_FLAGS(UIStates)

template <typename T> using UIStateProperty = std::function<T(UIStates)>;

// The same value in every state.
template <typename T> UIStateProperty<T> uiAllStates(T value) {
    return [value](UIStates) { return value; };
}

struct UIBorderSide {
    QColor color;
    qreal width = 1.0;
    bool operator==(const UIBorderSide&) const = default;
};

enum class UISplash { ripple, none };

// A button style: every property resolved per state; an unset property falls
// back to the style it is merged with.
struct UIButtonStyle {
    std::optional<UIStateProperty<UITextStyle>> textStyle;
    std::optional<UIStateProperty<QColor>> backgroundColor;
    std::optional<UIStateProperty<QColor>> foregroundColor;
    std::optional<UIStateProperty<QColor>> overlayColor;
    std::optional<UIStateProperty<QColor>> shadowColor;
    std::optional<UIStateProperty<qreal>> elevation;
    std::optional<UIStateProperty<QMarginsF>> padding;
    std::optional<UIStateProperty<QSizeF>> minimumSize;
    std::optional<UIStateProperty<QSizeF>> maximumSize;
    // No value: no border.
    std::optional<UIStateProperty<std::optional<UIBorderSide>>> side;
    // Corner radius of the rounded-rectangle shape.
    std::optional<UIStateProperty<qreal>> radius;
    std::optional<UIStateProperty<Qt::CursorShape>> mouseCursor;
    std::optional<int> animationDurationMs;
    std::optional<bool> enableFeedback;
    std::optional<Qt::Alignment> alignment;
    std::optional<UISplash> splash;
    std::optional<bool> shrinkWrap;

    // Every property unset here is taken from `fallback`.
    UIButtonStyle merge(const UIButtonStyle& fallback) const;

    struct Resolved {
        UITextStyle textStyle;
        QColor backgroundColor;
        QColor foregroundColor;
        QColor overlayColor;
        QColor shadowColor;
        qreal elevation = 0;
        QMarginsF padding;
        QSizeF minimumSize;
        QSizeF maximumSize;
        std::optional<UIBorderSide> side;
        qreal radius = 0;
        Qt::CursorShape mouseCursor = Qt::ArrowCursor;
        Qt::Alignment alignment = Qt::AlignCenter;
        UISplash splash = UISplash::ripple;
    };
    // Unset properties resolve to neutral values (transparent, zero, none).
    Resolved resolve(UIStates states) const;
};
