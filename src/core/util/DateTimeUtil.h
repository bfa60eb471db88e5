#pragma once

#include <QDateTime>
#include <QString>

// Time stamps in front of the tunnel, control-channel and gRPC log lines.
class DateTimeUtil {
public:
    // formatDateTime of the current local time.
    static QString getCurrDateTime();
    // "yyyy-MM-dd HH:mm:ss:ms" in local time; the milliseconds have at least
    // two digits ("05", "123").
    static QString formatDateTime(const QDateTime& time);
};
