#include "UITransitions.h"

#include <QtMath>

namespace {
qreal g_scale = 1.0;
}

void UITransitions::setDurationScale(qreal scale) {
    g_scale = qMax<qreal>(0, scale);
}

qreal UITransitions::durationScale() {
    return g_scale;
}

int UITransitions::scaled(int ms) {
    return qRound(ms * g_scale);
}
