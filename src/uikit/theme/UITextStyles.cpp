/*
 * Defines the kit's fonts and text presets. kit builds a style in the kit family, and each preset
 * fixes its size, weight, palette colour and optional line-height multiple.
 */
#include "uikit/theme/UITextStyles.h"

#include "uikit/theme/UIColor.h"

QString UITextStyles::fontFamily() {
    return QStringLiteral("DejaVu Sans");
}

QString UITextStyles::chineseFamily() {
    return QStringLiteral("Noto Sans CJK SC");
}

// Builds the fallback list: the given family, or the kit family when the given one is empty,
// followed by the CJK family.
QStringList UITextStyles::fontFamilies(const QString& first) {
    return {first.isEmpty() ? fontFamily() : first, chineseFamily()};
}

UITextStyle UITextStyles::kit(qreal size, int weight, std::optional<QColor> color,
                              std::optional<qreal> height) {
    UITextStyle s;
    // The family is always set here, so font() puts it first in the fallback list.
    s.family = fontFamily();
    s.fontSize = size;
    s.weight = weight;
    s.color = color;
    s.height = height;
    return s;
}

UITextStyle UITextStyles::tipPrimary() {
    return kit(13, 400, UIColor::primary());
}
UITextStyle UITextStyles::tip() {
    return kit(13, 400, UIColor::secondaryText());
}
UITextStyle UITextStyles::gruopTitle() {
    // A line height of 1.38 at size 13 gives 17.94 px between baselines.
    return kit(13, 400, UIColor::secondaryText(), 1.38);
}
UITextStyle UITextStyles::rowItemTitle() {
    return kit(14, 400, UIColor::primaryText());
}
UITextStyle UITextStyles::rowItemDetail() {
    return kit(14, 400, UIColor::secondaryText());
}
UITextStyle UITextStyles::rowItemStatus() {
    return kit(14, 400, UIColor::hint());
}
UITextStyle UITextStyles::dialogTitle() {
    return kit(16, 500, UIColor::primaryText(), 1.25);
}
UITextStyle UITextStyles::dialogContext() {
    // Uses blackAt(0.65) directly instead of the palette's secondaryText, so it does not follow a
    // changed configuration.
    return kit(14, 400, UIColorConfig::blackAt(0.65), 1.25);
}
