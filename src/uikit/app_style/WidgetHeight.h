#pragma once

#include <QWidget>

// The height `w` asks for at `width`: its height for that width (or its size
// hint), never below its minimum nor above its maximum.
inline int widgetHeightFor(const QWidget* w, int width) {
    if (!w)
        return 0;
    int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    h = qMax(h, w->minimumSizeHint().height());
    h = qMax(h, w->minimumHeight());
    h = qMin(h, w->maximumHeight());
    return qMax(0, h);
}
