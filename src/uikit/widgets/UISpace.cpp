/*
 * Makes fixed gap widgets: the size along the axis is fixed at the extent, the other side left to
 * the layout.
 */
#include "uikit/widgets/UISpace.h"

UISpace::UISpace(SpaceAxis axis, int extent, QWidget* parent)
    : QWidget(parent), _axis(axis), _extent(extent) {
    // The mouse passes through the gap to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (axis == SpaceAxis::vertical) {
        setFixedHeight(extent);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    } else {
        setFixedWidth(extent);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
}

UISpace* UISpace::V(int dis, QWidget* parent) {
    return new UISpace(SpaceAxis::vertical, dis, parent);
}

UISpace* UISpace::H(QWidget* parent) {
    // The horizontal gap and the group gap are each 8 px.
    return new UISpace(SpaceAxis::horizontal, 8, parent);
}

UISpace* UISpace::groupV(QWidget* parent) {
    return new UISpace(SpaceAxis::vertical, 8, parent);
}

QSize UISpace::sizeHint() const {
    // Across its axis the hint is 0, so the gap asks for no room there.
    return _axis == SpaceAxis::vertical ? QSize(0, _extent) : QSize(_extent, 0);
}
