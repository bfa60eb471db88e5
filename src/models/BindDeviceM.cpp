/*
 * Strips every ":" from the MAC and lower-cases it: "AA:BB" gives "aabb".
 */
#include "models/BindDeviceM.h"

QString BindDeviceM::lowerCaseMac() const {
    if (!mac || mac->isEmpty())
        return {};
    QString m = *mac;
    return m.remove(QLatin1Char(':')).toLower();
}
