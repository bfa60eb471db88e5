#include "core/util/DateTimeUtil.h"

QString DateTimeUtil::getCurrDateTime() {
    return formatDateTime(QDateTime::currentDateTime());
}

QString DateTimeUtil::formatDateTime(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // The time is converted to local first. Example: 9:05:07 and 123 ms ends in "09:05:07:123".
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d:%02d", d.year(), d.month(), d.day(),
                             t.hour(), t.minute(), t.second(), t.msec());
}
