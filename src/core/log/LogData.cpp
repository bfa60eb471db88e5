#include "core/log/LogData.h"

#include "core/log/LogUtil.h"

#include <QMutex>
#include <atomic>
#include <chrono>

namespace {
struct MemoryLog {
    // Held across the file write and the list insertion so the file and the
    // list see entries from several threads in the same order.
    QMutex order;
    QMutex mutex;
    QList<LogData> entries; // newest first
    std::atomic<bool> enabled{false};
};

MemoryLog& memory() {
    static MemoryLog m;
    return m;
}

// Drops the older half once the list is full, so it never exceeds the limit.
void applyBound(QList<LogData>& entries) {
    if (entries.size() >= LogData::kMemoryLogLimit)
        entries.remove(entries.size() / 2, entries.size() - entries.size() / 2);
}
} // namespace

QString logTypeName(LogType type) {
    switch (type) {
    case LogType::local:
        return QStringLiteral("local");
    case LogType::crash:
        return QStringLiteral("crash");
    case LogType::other:
        return QStringLiteral("other");
    case LogType::remote:
        return QStringLiteral("remote");
    }
    return QStringLiteral("other");
}

LogData LogData::now(const QString& text, LogType type) {
    using namespace std::chrono;
    const qint64 us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    LogData entry;
    entry.log = text;
    entry.type = type;
    entry.time = QDateTime::fromMSecsSinceEpoch(us / 1000);
    entry.timeMicros = static_cast<int>(us % 1000);
    return entry;
}

void LogData::addLog(const QString& text, LogType type) {
    if (text.trimmed().isEmpty())
        return;
    MemoryLog& m = memory();
    QMutexLocker order(&m.order);
    LogData entry = now(text, type);
    LogUtil::writeLog(entry.log, entry.type, entry.time, entry.timeMicros);

    QMutexLocker lock(&m.mutex);
    applyBound(m.entries);
    if (m.enabled.load())
        m.entries.prepend(std::move(entry));
}

void LogData::addMemoryEntry(LogData entry) {
    MemoryLog& m = memory();
    QMutexLocker lock(&m.mutex);
    if (!m.enabled.load())
        return;
    applyBound(m.entries);
    m.entries.prepend(std::move(entry));
}

QList<LogData> LogData::memoryLog() {
    MemoryLog& m = memory();
    QMutexLocker lock(&m.mutex);
    return m.entries;
}

void LogData::clearMemoryLog() {
    MemoryLog& m = memory();
    QMutexLocker lock(&m.mutex);
    m.entries.clear();
}

void LogData::setMemoryLogEnabled(bool on) {
    memory().enabled.store(on);
}

bool LogData::memoryLogEnabled() {
    return memory().enabled.load();
}
