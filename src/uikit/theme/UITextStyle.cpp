/*
 * Turns a text style into a QFont and a baseline-to-baseline height.
 */
#include "uikit/theme/UITextStyle.h"

#include "uikit/theme/UITextStyles.h"

#include <QFontMetricsF>

QFont UITextStyle::font() const {
    QFont f;
    if (!family.isEmpty())
        f.setFamilies(UITextStyles::fontFamilies(family));
    // Rounds the size to whole pixels with a minimum of 1, e.g. 13.4 becomes 13 and 0.3 becomes 1.
    f.setPixelSize(qMax(1, qRound(fontSize)));
    f.setWeight(QFont::Weight(qBound(1, weight, 1000)));
    f.setStyle(QFont::StyleNormal);
    return f;
}

qreal UITextStyle::lineHeight() const {
    // A set height multiplies the size; otherwise the font's own line spacing is used.
    if (height)
        return fontSize * *height;
    return QFontMetricsF(font()).lineSpacing();
}
