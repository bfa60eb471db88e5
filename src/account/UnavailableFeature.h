#pragma once

#include <QString>

// The text of a warning for a screen this build does not have yet (the
// catalogs carry no sentence for it); `feature` is the screen's own name.
inline QString unavailableFeatureText(const QString& feature) {
    return QStringLiteral("%1 is not available in this version.").arg(feature);
}
