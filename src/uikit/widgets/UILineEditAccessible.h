#pragma once

class QAccessibleInterface;
class QLineEdit;

// What assistive technology reads of a line edit: Qt's own reading, with
// every text question (the character, word, sentence or line at, before or
// after an offset) answered from the field's text.  Qt 6.4's answer loops
// for ever for a word or a line at the end of the text, which is where a
// reader asks when the caret moves there.  A hidden text (a password) tells
// nothing.
namespace UILineEditAccessible {
QAccessibleInterface* make(QLineEdit* edit);
// Qt tells a reader each change of a password's text with the characters
// themselves, which a reader speaks as they are typed: the changes of a
// hidden text tell as much as its value does, a mark per character.
void hideSecretsInChanges();
} // namespace UILineEditAccessible
