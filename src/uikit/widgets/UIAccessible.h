#pragma once

#include <QAccessible>
#include <QString>
#include <functional>

class QWidget;

// What assistive technology learns about the kit's painted widgets: buttons
// and switches by role, name and state, texts by their words; icons stay
// out of it. Installed once, by the first kit control made.
namespace UIAccessible {
// A widget with this property (a QAccessible::Role) is a painted control of
// that role; see UIFocusable.  On a kit button it replaces the button role
// (a menu entry).
inline constexpr char kRoleProperty[] = "uiAccessibleRole";
// A widget with this property (a QAccessible::Role) is read as a whole of
// that role whose parts are read one by one: a window, a dialog, a list.
inline constexpr char kContainerRoleProperty[] = "uiAccessibleContainerRole";
// Set by a modal layer on the page it shows: the page reports itself modal.
inline constexpr char kModalProperty[] = "uiAccessibleModal";
void install();
// Names a control whose face is only a picture. Read whenever asked, so the
// name follows a language switch, and a reader is told when it comes out
// different.
void setName(QWidget* w, std::function<QString()> name);
// The name of a control that does `action` to `target` ("Close, No device
// available?"): where one screen has two of a kind, each says what it is for.
QString actionOn(const QString& action, const QString& target);
// Words on screen changed (a text was set): every name the kit derives is
// compared with what a reader was told, and a changed one is announced.
// The language's change does the same by itself.
void wordsChanged();
// Names `w` as assistive technology names `source` (a menu by its button).
void setNameOf(QWidget* w, QWidget* source);
// Reads `w` as a whole of `role` with `extra` states (busy for a spinner);
// a dialog without a name of its own is named by its first text.
void setRole(QWidget* w, QAccessible::Role role, QAccessible::State extra = {});
// A page a navigator shows, read as a whole.  One with fields of its own
// is named by its title, its first text, as a dialog is: their Enter hands
// it the keyboard, and a reader then hears where the keyboard is.
void setPage(QWidget* w);
// Tells a reader `text` as a notification that comes beside `owner`, as a
// toast is told, without taking the focus or any room.  It comes once the
// event under way is over, so the focus has settled and its speech does
// not cut the words short; an empty text withdraws it.
void announce(QWidget* owner, const QString& text);
// A text that tells a reader nothing the words beside it do not (an
// avatar's initial): out of the tree and out of the names around it.
void setIgnored(QWidget* w);
// A button that opens a menu: it says so, and whether the menu is open.
void setMenuButton(QWidget* w, std::function<bool()> menuOpen);
// A choice among others (a menu entry) that says whether it is the one set.
void setChecked(QWidget* w, bool checked);
// Tells assistive technology that what `w` shows of its children changed
// (a modal layer came or went).
void childrenChanged(QWidget* w);
} // namespace UIAccessible
