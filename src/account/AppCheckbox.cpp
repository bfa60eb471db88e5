/*
 * A custom-painted check box with two flags: _value, the value last set, and _didCheck, the state
 * drawn and reported. A left press released inside the box, Space, Return or Enter, and the
 * accessibility toggle action all go through flip, which updates both flags, repaints, emits
 * toggled and then calls the page's callback. Accessibility comes from a factory installed on the
 * first construction, which presents the box as a checkable check box whose checked state is
 * isChecked().
 */
#include "account/AppCheckbox.h"

#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIPaint.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {
// A check box to assistive technology: its state is the state shown.
class CheckboxAccessible : public QAccessibleWidget {
public:
    // The cast in state() relies on only the factory below creating this interface, and only for
    // AppCheckbox widgets.
    explicit CheckboxAccessible(AppCheckbox* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<AppCheckbox*>(widget())->isChecked();
        return s;
    }
    // The single action is the standard toggle, which flips the box exactly as a click does,
    // callback included.
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override {
        if (name == toggleAction())
            static_cast<AppCheckbox*>(widget())->toggle();
    }
};

// Qt asks each installed factory by class name; returning null for any other class lets another
// factory or the default interface answer.
QAccessibleInterface* checkboxFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("AppCheckbox") && object && object->isWidgetType())
        return new CheckboxAccessible(static_cast<AppCheckbox*>(object));
    return nullptr;
}
} // namespace

AppCheckbox::AppCheckbox(bool value, ChangeAction onChanged, QWidget* parent)
    : QWidget(parent), _value(value), _didCheck(value), _onChanged(std::move(onChanged)) {
    // A function-local static runs the installation once per process, however many boxes are
    // built.
    static const bool accessible = [] {
        QAccessible::installFactory(checkboxFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setFixedSize(extent, extent);
    setCursor(Qt::PointingHandCursor);
    // Tab gives the box focus; a click does not.
    setFocusPolicy(Qt::TabFocus);
}

// flip and setValue always set both flags to the same value, so a value equal to the one shown
// does nothing, not even a repaint.
void AppCheckbox::setValue(bool value) {
    if (value == _value)
        return;
    _value = value;
    _didCheck = value;
    update();
}

void AppCheckbox::flip() {
    _didCheck = !_didCheck;
    _value = _didCheck;
    update();
    // The new state is captured before emitting: a slot that calls setValue cannot change what the
    // callback receives.
    const bool now = _didCheck;
    // A slot connected to toggled may delete the box; the QPointer then turns null and the
    // callback is skipped.
    const QPointer<AppCheckbox> self(this);
    emit toggled(now);
    if (self && _onChanged)
        _onChanged(now);
}

void AppCheckbox::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        _pressed = true;
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

// A click counts only when the release lands inside the widget; dragging out and letting go
// cancels it.
void AppCheckbox::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && _pressed) {
        _pressed = false;
        e->accept();
        if (rect().contains(e->position().toPoint()))
            flip();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void AppCheckbox::keyPressEvent(QKeyEvent* e) {
    const Qt::Key key = Qt::Key(e->key());
    // Space, Return and Enter toggle; any other key passes on, so Tab still moves focus.
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        e->accept();
        if (!e->isAutoRepeat()) // held down, it still flips once
            flip();
        return;
    }
    QWidget::keyPressEvent(e);
}

void AppCheckbox::focusInEvent(QFocusEvent* e) {
    // The focus reason is handed to UIPaint before repainting; paintEvent asks UIPaint whether to
    // draw the ring.
    UIPaint::noteFocusIn(this, e->reason());
    update();
    QWidget::focusInEvent(e);
}

void AppCheckbox::focusOutEvent(QFocusEvent* e) {
    // Repaints so a ring drawn while focused is cleared.
    update();
    QWidget::focusOutEvent(e);
}

void AppCheckbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Centres the 18-wide box in the 20-wide widget: inset = (20 - 18) / 2 = 1.
    const qreal inset = (extent - boxSize) / 2.0;
    const QRectF box(inset, inset, boxSize, boxSize);
    if (_didCheck) {
        p.setPen(Qt::NoPen);
        p.setBrush(UIColor::primary());
        p.drawRoundedRect(box, 2, 2);
        QPainterPath mark;
        // Tick points are fractions of the box side; at 18 they sit about 4, 7.6 and 14 in from
        // the box's left edge.
        mark.moveTo(box.left() + boxSize * 0.22, box.top() + boxSize * 0.52);
        mark.lineTo(box.left() + boxSize * 0.42, box.top() + boxSize * 0.72);
        mark.lineTo(box.left() + boxSize * 0.78, box.top() + boxSize * 0.30);
        QPen pen(UIColor::white(), 2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(mark);
    } else {
        // The 2-wide outline, drawn inside the box.
        p.setPen(QPen(UIColor::hint(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    // The ring is drawn last, over the box, around the whole 20-pixel widget.
    if (UIPaint::showsFocusRing(this))
        UIPaint::focusRing(p, QRectF(rect()), 4);
}
