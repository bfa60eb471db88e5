/*
 * Builds a QLabel showing text that the mouse can select, in the given style's font and colour,
 * with the brand's selection colours.
 */
#include "uikit/widgets/UISelectableText.h"

#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyle.h"

#include <QLabel>

QLabel* uiSelectableText(const QString& text, const UITextStyle& style) {
    auto* label = new QLabel;
    // Plain text, so markup in the text is shown and not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, style.color.value_or(UIColor::primaryText()));
    pal.setColor(QPalette::Highlight, UIColor::primaryBgActive());
    pal.setColor(QPalette::HighlightedText, UIColor::primaryText());
    label->setPalette(pal);
    // A minimum width of 1 lets a layout narrow the label below its text's width.
    label->setMinimumWidth(1);
    return label;
}
