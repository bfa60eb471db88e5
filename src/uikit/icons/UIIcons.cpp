/*
 * Factories for the kit's named icons, each building a new QNFontIcon from a glyph constant, a
 * size and a colour, with the given parent. Sizes are fixed per icon except angleDown, whose
 * arguments carry the size and an optional colour.
 */
#include "uikit/icons/UIIcons.h"

#include "uikit/theme/UIColor.h"

QNFontIcon* UIIcons::angleDown(const AngleDownArgs& a, QWidget* parent) {
    // The fallback colour is read from the theme at each call.
    return new QNFontIcon(UiKitIconFont::angleDown, a.size,
                          a.color.value_or(UIColor::tertiaryIcon()), parent);
}

QNFontIcon* UIIcons::angleRight(const QColor& color, QWidget* parent) {
    return new QNFontIcon(UiKitIconFont::angleRight, 18, color, parent);
}

QNFontIcon* UIIcons::check(QWidget* parent) {
    return new QNFontIcon(UiKitIconFont::check, 22, UIColor::primary(), parent);
}

QNFontIcon* UIIcons::eye(bool slashed, QWidget* parent) {
    // Only the glyph depends on slashed; size and colour are shared.
    return new QNFontIcon(slashed ? UiKitIconFont::eyeSlash : UiKitIconFont::eye, 18,
                          UIColor::primary(), parent);
}

QNFontIcon* FASolidIcons::circleExclamation(const QColor& color, QWidget* parent) {
    return new QNFontIcon(SolidIconFont::circleExclamation, 24, color, parent);
}

QNFontIcon* FASolidIcons::circleUser(const QColor& color, QWidget* parent) {
    return new QNFontIcon(SolidIconFont::circleUser, 50, color, parent);
}
