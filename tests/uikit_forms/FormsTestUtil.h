#pragma once

#include "uikit/nav/UINavigator.h"
#include "uikit/overlay/UIOverlayHost.h"

#include <QWidget>
#include <memory>

namespace formstest {

// A shown, active window: overlay host around the root navigator, whose
// first page is `first`.
struct Window {
    std::unique_ptr<QWidget> window;
    UIOverlayHost* host = nullptr;
    UINavigator* root = nullptr;
    QWidget* page = nullptr;
};
Window makeWindow(QWidget* first, QSize size = QSize(800, 600));

// A shown, active top-level holding `content` (no navigator).
std::unique_ptr<QWidget> showInWindow(QWidget* content, QSize size = QSize(400, 300));

// Real input through the window, so hit testing, masks and modal layers apply.
void clickAt(QWidget* w, QPoint pos);
void click(QWidget* w); // at its centre
void moveTo(QWidget* w, QPoint pos);
// Types `text` into the focused widget, one character (or surrogate pair) at a time.
void typeText(QWidget* focused, const QString& text);
// Commits `text` through the input method, as a CJK input method does.
void commitText(QWidget* editor, const QString& text);
void pressKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);
void paste(QWidget* editor, const QString& text);

// Runs the deletions that deleteLater() asked for.
void flushDeletes();

// Focuses `w` and waits until it has the focus.
bool focus(QWidget* w);

} // namespace formstest
