#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// The spinner: eight ticks around the centre, the brightest one moving
// clockwise once a second.
class UIActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit UIActivityIndicator(bool animating = true, qreal radius = 26,
                                 QColor color = QColor(Qt::white),
                                 QColor darkColor = QColor(0xEB, 0xEB, 0xF5),
                                 QWidget* parent = nullptr);

    static const int tickAlpha[8];

    bool isAnimating() const { return _animating; }
    // 0..1 through the 1 s period (tests set it directly).
    qreal animationValue() const { return _value; }
    void setAnimationValue(qreal v);
    // The tick that is drawn brightest now (0 = 12 o'clock, clockwise).
    int activeTick() const;
    QColor indicatorColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void syncDriver();

    bool _animating;
    qreal _radius;
    QColor _color;
    QColor _dark;
    qreal _value = 0;
    QVariantAnimation* _driver;
};

// The loading overlay's content: an animating white spinner of radius 26.
class UILoading : public QWidget {
    Q_OBJECT
public:
    explicit UILoading(QWidget* parent = nullptr);
    UIActivityIndicator* indicator() const { return _indicator; }

private:
    UIActivityIndicator* _indicator;
};
