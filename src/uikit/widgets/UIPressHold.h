#pragma once

#include <QObject>
#include <functional>

// Layout changes that a press sets off (a field losing the focus to the
// press hides the lines below it) wait for the release: until the click is
// over, what the press landed on stays where it is, and the release lands on
// it too.
namespace UIPressHold {

// Runs `change` now, or, while a mouse button is held, once the button is
// released and the release has been handled.  Calls made for the same
// `context` during one hold run once, after it.  Nothing runs once `context`
// is gone.
void afterRelease(QObject* context, std::function<void()> change);

} // namespace UIPressHold
