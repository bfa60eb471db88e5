#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

class QPainter;

// One frame of the radar: discs, rings, the turning sector and its edge.
class RadarPainter {
public:
    explicit RadarPainter(qreal sweepAngle) : _angle(sweepAngle) {}
    qreal sweepAngle() const { return _angle; }
    void paint(QPainter& p, const QSizeF& size) const;

private:
    qreal _angle; // radians
};

// The radar animation: one turn every 2 s for as long as it is shown.
class RadarScanView : public QWidget {
    Q_OBJECT
public:
    static constexpr int periodMs = 2'000;

    explicit RadarScanView(int size, QWidget* parent = nullptr);
    int side() const { return _size; }
    qreal sweepAngle() const;
    bool isTurning() const { return _anim.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int _size;
    QVariantAnimation _anim;
};
