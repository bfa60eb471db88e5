/*
 * Declares a gap widget with an axis and an extent, and factories for the gaps in common use.
 */
#pragma once

#include "uikit/theme/UIConstant.h"

#include <QWidget>

enum class SpaceAxis { horizontal, vertical };

// An empty box: a gap of `extent` along its axis.
class UISpace : public QWidget {
    Q_OBJECT
public:
    UISpace(SpaceAxis axis, int extent, QWidget* parent = nullptr);

    // A vertical gap defaults to the section spacing.
    static UISpace* V(int dis = UIConstant::sectionSpacingV, QWidget* parent = nullptr);
    static UISpace* H(QWidget* parent = nullptr);
    static UISpace* groupV(QWidget* parent = nullptr);

    SpaceAxis axis() const { return _axis; }
    int extent() const { return _extent; }
    QSize sizeHint() const override;

private:
    SpaceAxis _axis;
    int _extent;
};
