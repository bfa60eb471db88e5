#include "AppCheckbox.h"

#include "theme/UIColor.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

AppCheckbox::AppCheckbox(bool value, ChangeAction onChanged, QWidget* parent)
    : QWidget(parent), _value(value), _didCheck(value), _onChanged(std::move(onChanged)) {
    setFixedSize(extent, extent);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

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
    const bool now = _didCheck;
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
    if (e->key() == Qt::Key_Space) {
        e->accept();
        flip();
        return;
    }
    QWidget::keyPressEvent(e);
}

void AppCheckbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = (extent - boxSize) / 2.0;
    const QRectF box(inset, inset, boxSize, boxSize);
    if (_didCheck) {
        p.setPen(Qt::NoPen);
        p.setBrush(UIColor::primary());
        p.drawRoundedRect(box, 2, 2);
        QPainterPath mark;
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
}
