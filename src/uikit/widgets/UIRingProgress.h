#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

// A progress ring: a track circle and a clockwise arc from 12 o'clock, with a
// child centred and clipped to the circle inside the ring.
class UIRingProgress : public QWidget {
    Q_OBJECT
public:
    UIRingProgress(qreal radius, qreal ringWidth, QColor progressColor, QColor trackColor,
                   qreal value, QWidget* child = nullptr, QWidget* parent = nullptr);

    qreal value() const { return _value; }
    void setValue(qreal value); // clamped to 0..1
    QWidget* child() const { return _child; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    qreal _radius;
    qreal _ring;
    QColor _progress;
    QColor _track;
    qreal _value = 0;
    QPointer<QWidget> _child;
};
