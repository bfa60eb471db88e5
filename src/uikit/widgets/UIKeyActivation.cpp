/*
 * Turns key events into Steps. Enter acts on press; Space only marks _spaceDown on press and acts
 * on its release. Repeats are taken but do nothing.
 */
#include "uikit/widgets/UIKeyActivation.h"

#include <QKeyEvent>

UIKeyActivation::Step UIKeyActivation::press(const QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Space:
        if (e->isAutoRepeat() || _spaceDown)
            return Step::taken;
        _spaceDown = true;
        return Step::spaceDown;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return e->isAutoRepeat() ? Step::taken : Step::activate;
    default:
        return Step::ignored;
    }
}

UIKeyActivation::Step UIKeyActivation::release(const QKeyEvent* e) {
    // A release with no press seen before it, or after reset(), does nothing.
    if (e->key() != Qt::Key_Space || e->isAutoRepeat() || !_spaceDown)
        return Step::ignored;
    _spaceDown = false;
    return Step::activate;
}
