#pragma once

class QLabel;
class QString;
struct UITextStyle;

// Text from the cloud or the network: selectable for copying, shown as
// typed, never read as markup.
QLabel* uiSelectableText(const QString& text, const UITextStyle& style);
