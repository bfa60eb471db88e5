#include "app/TapUnfocus.h"

#include "uikit/widgets/UIButton.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

TapUnfocus::TapUnfocus(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
    qApp->installEventFilter(this);
}

TapUnfocus::~TapUnfocus() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TapUnfocus::isTextField(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

bool TapUnfocus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The press reaches the window's QWindow first; then the widget under
    // the pointer, and its parents again as copies with the same time and
    // place: the first widget that sees it is the one under the pointer.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target)
        return false;
    if (mouse->timestamp() == lastTimestamp_ && mouse->globalPosition() == lastPos_)
        return false;
    lastTimestamp_ = mouse->timestamp();
    lastPos_ = mouse->globalPosition();
    if (!window_ || target->window() != window_)
        return false;
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !isTextField(focused))
        return false;
    if (target == focused || focused->isAncestorOf(target) || isTextField(target))
        return false;
    // A control takes the tap for itself, as a button does.
    for (const QWidget* w = target; w && w != window_; w = w->parentWidget())
        if (qobject_cast<const UIButton*>(w))
            return false;
    focused->clearFocus();
    return false;
}
