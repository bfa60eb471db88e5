#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class ServiceHost;

enum class LogType { local, crash, other, remote };

QString logTypeName(LogType type);

// One log entry; LogData::addLog is the single logging entry of the program.
class LogData {
public:
    QString log;
    QDateTime time;
    LogType type = LogType::other;
    // Microseconds within the millisecond of `time` (QDateTime stops at ms).
    int timeMicros = 0;

    // Appends one line to the log file and, while the log view is on, keeps the
    // entry in memory.  Safe from any thread; lines arrive whole and in order.
    static void addLog(const QString& text, LogType type = LogType::other);

    // The in-memory log of the run, newest first (filled only while the log view is on).
    static QList<LogData> memoryLog();
    static void clearMemoryLog();
    // Set by the log-view state holder.
    static void setMemoryLogEnabled(bool on);
    static bool memoryLogEnabled();
    // The composition makes the in-memory log early (off), so the ends of the services made
    // after it still reach it.
    static void makeIn(ServiceHost& host);

    // Puts an entry at the front of the in-memory log (bounded), only while the
    // log view is on.  The writer uses it for its own failure note.
    static void addMemoryEntry(LogData entry);

    // An entry stamped with the current local time.
    static LogData now(const QString& text, LogType type);

    static constexpr int kMemoryLogLimit = 1000;
};
