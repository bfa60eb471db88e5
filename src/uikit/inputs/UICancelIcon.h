#pragma once

#include <QColor>
#include <QWidget>

// The circled-cross "cancel" mark of clear buttons, painted: a filled circle
// with the cross cut out of it.
class UICancelIcon : public QWidget {
    Q_OBJECT
public:
    UICancelIcon(qreal size, const QColor& color, QWidget* parent = nullptr);
    QColor color() const { return _color; }
    qreal iconSize() const { return _size; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal _size;
    QColor _color;
};
