#pragma once

#include <Qt>

// What the input expects; maps to input-method hints on the desktop.
enum class UIKeyboardType { text, number, phone, emailAddress, url, visiblePassword };

// What the Enter key stands for.
enum class UITextInputAction { done, next, go, search, send };

Qt::InputMethodHints uiInputMethodHints(UIKeyboardType type);
