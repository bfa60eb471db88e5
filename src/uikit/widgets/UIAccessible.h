#pragma once

#include <QString>
#include <functional>

class QWidget;

// What assistive technology learns about the kit's painted widgets: buttons
// and switches by role, name and state, texts by their words; icons stay
// out of it. Installed once, by the first kit control made.
namespace UIAccessible {
// A widget with this property (a QAccessible::Role) is a painted control of
// that role; see UIFocusable.
inline constexpr char kRoleProperty[] = "uiAccessibleRole";
void install();
// Names a control whose face is only a picture. Read whenever asked, so the
// name follows a language switch.
void setName(QWidget* w, std::function<QString()> name);
} // namespace UIAccessible
