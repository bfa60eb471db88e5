#pragma once

#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QString>
#include <QWidget>

namespace testsupport {

// The text a kit label shows, or a kit button through its label.
inline QString shownText(const QWidget* w) {
    if (auto* t = qobject_cast<const UIText*>(w))
        return t->text();
    if (auto* b = qobject_cast<const UIButton*>(w))
        return shownText(b->child());
    return {};
}

} // namespace testsupport
