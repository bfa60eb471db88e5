/*
 * Tracks whether one attached editor holds keyboard focus by filtering its events, and emits
 * focusChanged only on a real change. attach moves the filter from the old editor to the new one
 * and resyncs the flag at once, so attaching an already focused editor reports true without
 * waiting for an event.
 */
#include "uikit/inputs/UIFocusNode.h"

#include <QEvent>

UIFocusNode::UIFocusNode(QObject* parent) : QObject(parent) {}

void UIFocusNode::attach(QWidget* editor) {
    if (_editor == editor)
        return;
    if (_editor)
        _editor->removeEventFilter(this);
    _editor = editor;
    if (_editor)
        _editor->installEventFilter(this);
    setHasFocus(_editor && _editor->hasFocus());
}

void UIFocusNode::requestFocus() {
    if (_editor)
        _editor->setFocus(Qt::OtherFocusReason);
}

bool UIFocusNode::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _editor) {
        // Destruction counts as losing focus, so watchers hear false even when no FocusOut came
        // first.
        if (event->type() == QEvent::FocusIn)
            setHasFocus(true);
        else if (event->type() == QEvent::FocusOut)
            setHasFocus(false);
        else if (event->type() == QEvent::Destroy)
            setHasFocus(false);
    }
    // Nothing is consumed; the editor still gets every event.
    return QObject::eventFilter(watched, event);
}

void UIFocusNode::setHasFocus(bool focus) {
    if (_hasFocus == focus)
        return;
    _hasFocus = focus;
    emit focusChanged(focus);
}
