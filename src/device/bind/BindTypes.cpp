/*
 * Formats a MAC for the bind pages: upper case, and without colons a colon after every second
 * character.
 */
#include "device/bind/BindTypes.h"

namespace bindmac {

QString display(const QString& mac) {
    if (mac.isEmpty())
        return QString();
    const QString upper = mac.toUpper();
    if (upper.contains(QLatin1Char(':')))
        return upper;
    QString out;
    // Example: "a1b2c3d4e5f6" becomes "A1:B2:C3:D4:E5:F6:" (18 characters), and the cut to 17
    // drops the trailing colon.
    for (qsizetype i = 0; i < upper.size(); ++i) {
        out += upper.at(i);
        if (i % 2 == 1)
            out += QLatin1Char(':');
    }
    return out.left(17);
}

} // namespace bindmac
