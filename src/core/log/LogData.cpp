#include "core/log/LogData.h"

#include "base/ServiceHost.h"
#include "core/log/LogUtil.h"

#include <QMutex>
#include <atomic>
#include <chrono>

namespace {
// Held across the stamp, the file write and the list insertion so the file and the list
// see entries from several threads in the same order.  Never destroyed: it serves also
// before the start and after the end.
QBasicMutex g_order;

// The entries kept for the log view: a service of the run, made when the view turns it on,
// so with no host (before the start, after the end) nothing is kept in memory.
struct MemoryLog {
    QMutex mutex;
    QList<LogData> entries; // newest first
    std::atomic<bool> enabled{false};
};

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
    QMutexLocker order(&g_order);
    LogData entry = now(text, type);
    LogUtil::writeLog(entry.log, entry.type, entry.time, entry.timeMicros);
    MemoryLog* m = ServiceHost::find<MemoryLog>();
    if (!m)
        return;

    QMutexLocker lock(&m->mutex);
    applyBound(m->entries);
    if (m->enabled.load())
        m->entries.prepend(std::move(entry));
}

void LogData::addMemoryEntry(LogData entry) {
    MemoryLog* m = ServiceHost::find<MemoryLog>();
    if (!m)
        return;
    QMutexLocker lock(&m->mutex);
    if (!m->enabled.load())
        return;
    applyBound(m->entries);
    m->entries.prepend(std::move(entry));
}

QList<LogData> LogData::memoryLog() {
    MemoryLog* m = ServiceHost::find<MemoryLog>();
    if (!m)
        return {};
    QMutexLocker lock(&m->mutex);
    return m->entries;
}

void LogData::clearMemoryLog() {
    MemoryLog* m = ServiceHost::find<MemoryLog>();
    if (!m)
        return;
    QMutexLocker lock(&m->mutex);
    m->entries.clear();
}

void LogData::setMemoryLogEnabled(bool on) {
    if (MemoryLog* m = ServiceHost::find<MemoryLog>())
        m->enabled.store(on);
    else if (on && ServiceHost::active())
        ServiceHost::get<MemoryLog>().enabled.store(true);
}

void LogData::makeIn(ServiceHost& host) {
    host.makeInOrder<MemoryLog>();
}

bool LogData::memoryLogEnabled() {
    const MemoryLog* m = ServiceHost::find<MemoryLog>();
    return m && m->enabled.load();
}
