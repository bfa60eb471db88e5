#include "uikit/nav/UITransitions.h"

#include "core/util/Installable.h"

#include <QtMath>

namespace {
// Installed, so a test's scale ends with the test.
struct DurationScale : Installable<DurationScale> {
    qreal scale = 1.0;
};
} // namespace

void UITransitions::setDurationScale(qreal scale) {
    DurationScale::install({.scale = qMax<qreal>(0, scale)});
}

int UITransitions::scaled(int ms) {
    return qRound(ms * DurationScale::current().scale);
}
