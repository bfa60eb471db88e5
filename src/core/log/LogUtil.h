#pragma once

#include "core/log/LogData.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// A file path, or why there is none.
struct LogFileResult {
    QString path;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The log file and its export.  Every write goes through one lock, so lines
// from any thread land whole and in order and never interleave with the
// size-bound rewrite.
class LogUtil {
public:
    // Above this many bytes after an append, the oldest quarter is dropped.
    static constexpr qint64 kMaxLogFileBytes = 31457280;
    static inline const QString kLogFileName = QStringLiteral("tessaro_app_log.txt");

    // "yyyy-MM-dd HH:mm:ss.zzz" in local time, then three more digits for the
    // microseconds when they are not zero.
    static QString lineTime(const QDateTime& time, int micros = 0);
    // lineTime + " [" + type name + "] " + text + "\n", in UTF-8.
    static QByteArray formatLine(const QString& text, LogType type, const QDateTime& time,
                                 int micros = 0);

    // Appends one line stamped now (or at the given time) and applies the size
    // bound.  A failure is noted once on stderr and, while the log view is on,
    // in memory; it is not retried.
    static bool writeLog(const QString& text, LogType type);
    static bool writeLog(const QString& text, LogType type, const QDateTime& time, int micros);

    // The log folder, created (0700) when missing.
    static QString getLogPath();
    // The log file in it (the folder is made by whoever writes).
    static QString getMainLogPath();
    // The preference "AppLogEnable".
    static bool logEnable();

    // Temporary folder + "/Tessaro/log/tessaro_app_log.txt": any old file is
    // deleted and a new empty one (0600) made in a private folder (0700).
    static LogFileResult getTempExportLogPath();
    // Writes the log file's text followed by the entries oldest first (time
    // line, text line) to the temporary export file; gives its path.
    static LogFileResult exportLog(const QList<LogData>& list);

    // Where the size bound cuts a file of these bytes: the start of the first
    // line after byte size/4, else the next UTF-8 character start.
    static qsizetype rotationCutIndex(const QByteArray& bytes);
};
