// Time stamps of the tunnel and control-channel log lines; model pictures.
#include "core/util/DateTimeUtil.h"

#include "core/util/AppIcon.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <ctime>
#include <gtest/gtest.h>

namespace {
// The QDateTime built here is in local time, since no time spec is given.
QDateTime local(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}
} // namespace

// Milliseconds print with at least two digits and never lose one: 5 gives "05", 0 gives "00", 123
// stays "123". The year is padded to four digits, so 999 gives "0999".
TEST(DateTimeUtil, FormatDateTime) {
    const std::pair<QDateTime, const char*> table[] = {
        {local(2025, 3, 7, 9, 4, 3, 5), "2025-03-07 09:04:03:05"},
        {local(2025, 3, 7, 9, 4, 3, 0), "2025-03-07 09:04:03:00"},
        {local(2025, 3, 7, 9, 4, 3, 123), "2025-03-07 09:04:03:123"},
        {local(2025, 12, 31, 23, 59, 59, 999), "2025-12-31 23:59:59:999"},
        {local(2024, 1, 1, 0, 0, 0, 40), "2024-01-01 00:00:00:40"},
        {local(999, 6, 15, 12, 30, 45, 7), "0999-06-15 12:30:45:07"},
    };
    for (const auto& [time, expected] : table)
        EXPECT_EQ(DateTimeUtil::formatDateTime(time), QLatin1String(expected));
}

TEST(DateTimeUtil, FormatsInLocalTime) {
    // A zone eight hours east of UTC, so local and UTC texts differ.
    const QByteArray savedZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", savedZone);
        else
            qunsetenv("TZ");
        tzset();
    });
    // In POSIX TZ syntax a negative offset means east of UTC, so "TST-8" is UTC+8. tzset makes the
    // C library reread the variable.
    qputenv("TZ", "TST-8");
    tzset();
    // 01:04:03.005 UTC is 09:04:03.005 at UTC+8, so the output proves that a UTC input is
    // converted to local time before formatting.
    const QDateTime utc(QDate(2025, 3, 7), QTime(1, 4, 3, 5), Qt::UTC);
    EXPECT_EQ(DateTimeUtil::formatDateTime(utc), QStringLiteral("2025-03-07 09:04:03:05"));
    // A local time turned into UTC must format back to the same local text.
    EXPECT_EQ(DateTimeUtil::formatDateTime(local(2025, 3, 7, 9, 4, 3, 5).toUTC()),
              QStringLiteral("2025-03-07 09:04:03:05"));
}

TEST(DateTimeUtil, GetCurrDateTimeIsNowInThatLayout) {
    const QDateTime before = QDateTime::currentDateTime();
    const QString now = DateTimeUtil::getCurrDateTime();
    // The pattern allows two or three millisecond digits, matching the padding checked above.
    static const QRegularExpression layout(QRegularExpression::anchoredPattern(
        QStringLiteral("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{2,3}")));
    EXPECT_TRUE(layout.match(now).hasMatch()) << now.toStdString();
    // The date prefix is compared with the time before and after the call, so a run that crosses
    // midnight still passes.
    EXPECT_TRUE(
        now.startsWith(before.toString(QStringLiteral("yyyy-MM-dd"))) ||
        now.startsWith(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd"))));
}

TEST(AppIcon, ModleIconNamesTheModelPicture) {
    // Dots inside a name are kept, as in "tq4.1". Any name with a slash, or the name "..", gives
    // the unknown picture, so no path can leave the icons folder.
    const std::pair<const char*, const char*> table[] = {
        {"tq4", "asset/png/icons/tq4.png"},     {"qn-tq4_v2", "asset/png/icons/qn-tq4_v2.png"},
        {"tq4.1", "asset/png/icons/tq4.1.png"}, {"../../etc/x", "asset/png/icons/unknown.png"},
        {"a/b", "asset/png/icons/unknown.png"}, {"..", "asset/png/icons/unknown.png"},
    };
    for (const auto& [model, expected] : table)
        EXPECT_EQ(AppIcon::modleIcon(QString::fromLatin1(model)), QLatin1String(expected));
}
