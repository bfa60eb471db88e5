/*
 * Holds one editing value for a field; every setter normalizes it first and emits changed only
 * when the text, anchor or cursor really differ.
 */
#include "uikit/inputs/UITextController.h"

UITextController::UITextController(const QString& text, QObject* parent)
    : QObject(parent), _value(UITextEditingValue::withCursorAtEnd(text)) {}

void UITextController::setText(const QString& text) {
    setValue(UITextEditingValue::withCursorAtEnd(text));
}

void UITextController::setValue(const UITextEditingValue& value) {
    const UITextEditingValue v = value.normalized();
    if (v == _value)
        return;
    _value = v;
    emit changed();
}
