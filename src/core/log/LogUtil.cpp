/*
 * Writes log lines to one file in the log folder under a single process-wide mutex, bounds the
 * file's size by dropping its oldest quarter, and builds a private temporary copy for export.
 * writeLog formats the line outside the lock, then appendLine creates the folder, appends and,
 * past kMaxLogFileBytes, rewrites the file from rotationCutIndex onward. Failures come back as
 * text through the chain and are reported once by reportFailure after the lock is released.
 * exportLog takes the same mutex while reading, so its snapshot never sees a half-written append
 * or a rotation.
 */
#include "core/log/LogUtil.h"

#include "core/Paths.h"
#include "core/storage/PrivateFile.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <cstdio>
#include <unistd.h>

namespace {
// Owner read and write only; used as the permissions whenever a file is created here.
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A function-local static, so the mutex exists before its first use from any thread and is shared
// by every writer and by the export.
QMutex& fileMutex() {
    static QMutex m;
    return m;
}

// An empty string means success; otherwise the text says why the folder is missing.
QString ensureLogDir() {
    const QString dir = Paths::logDir();
    if (QFileInfo(dir).isDir())
        return {};
    if (!Paths::ensureDir(dir))
        return QStringLiteral("cannot create the folder ") + dir;
    return {};
}

// Reads the whole file into memory and writes back only the bytes from the cut index through
// PrivateFile::write; a read error returns before anything is rewritten.
QString rotate(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    const QByteArray all = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return in.errorString();
    in.close();

    const qsizetype cut = LogUtil::rotationCutIndex(all);
    // fromRawData does not copy, which holds here because `all` outlives the write.
    return PrivateFile::write(path,
                              QByteArray::fromRawData(all.constData() + cut, all.size() - cut));
}

// Runs under fileMutex(): append, then the size bound.
QString appendLine(const QByteArray& line) {
    if (QString err = ensureLogDir(); !err.isEmpty())
        return err;
    const QString path = LogUtil::getMainLogPath();
    QFile file(path);
    // Unbuffered so each write goes straight to the file and the size read below already includes
    // this line.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, kPrivateFile))
        return file.errorString();
    if (file.write(line) != line.size())
        return file.errorString();
    const qint64 size = file.size();
    // Closed before rotate reopens the same path for reading and rewriting.
    file.close();
    if (size > LogUtil::kMaxLogFileBytes)
        return rotate(path);
    return {};
}

// Goes to stderr and straight to the in-memory log rather than through addLog, so the failing file
// is not tried again for its own failure note.
void reportFailure(const QString& error) {
    const QString note = QStringLiteral("写入日志失败: ") + error;
    const QByteArray bytes = note.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    LogData::addMemoryEntry(LogData::now(note, LogType::local));
}

// A folder of ours alone: not a link, ours, no access for others.
QString ensurePrivateDir(const QString& dir) {
    // Checked before creating and again afterwards, so a link put in place of the folder meanwhile
    // is refused too; the owner must also be the current user id.
    if (QFileInfo(dir).isSymLink())
        return QStringLiteral("refusing the linked folder ") + dir;
    if (!Paths::ensureDir(dir))
        return QStringLiteral("cannot create the folder ") + dir;
    const QFileInfo info(dir);
    if (!info.isDir() || info.isSymLink() || info.ownerId() != ::getuid())
        return QStringLiteral("the folder is not private: ") + dir;
    return {};
}
} // namespace

QString LogUtil::lineTime(const QDateTime& time, int micros) {
    QString text = time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Example: 12:00:00.123 with 45 micros gives "... 12:00:00.123045"; zero micros leaves the
    // millisecond form.
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

QByteArray LogUtil::formatLine(const QString& text, LogType type, const QDateTime& time,
                               int micros) {
    return (lineTime(time, micros) + QStringLiteral(" [") + logTypeName(type) +
            QStringLiteral("] ") + text + QLatin1Char('\n'))
        .toUtf8();
}

bool LogUtil::writeLog(const QString& text, LogType type) {
    const LogData stamp = LogData::now(text, type);
    return writeLog(text, type, stamp.time, stamp.timeMicros);
}

bool LogUtil::writeLog(const QString& text, LogType type, const QDateTime& time, int micros) {
    // Formatting happens before locking, so the lock covers only the file work.
    const QByteArray line = formatLine(text, type, time, micros);
    QString error;
    {
        QMutexLocker lock(&fileMutex());
        error = appendLine(line);
    }
    // Reached after the lock is released, so the failure report never runs while the file mutex is
    // held.
    if (error.isEmpty())
        return true;
    reportFailure(error);
    return false;
}

qsizetype LogUtil::rotationCutIndex(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    // Example: 100 bytes give start 25; searching from byte 24 returns 25 when byte 24 is a
    // newline, else the byte after the next newline. Fewer than 4 bytes give 0, so nothing is cut.
    qsizetype start = size / 4;
    if (start == 0)
        return 0;
    // A newline just before start already makes start a line boundary.
    const qsizetype nl = bytes.indexOf('\n', start - 1);
    if (nl >= 0 && nl + 1 < size)
        return nl + 1;
    // No line boundary that leaves anything: cut before the next character.
    while (start < size && (static_cast<uchar>(bytes.at(start)) & 0xC0) == 0x80)
        ++start;
    return start;
}

QString LogUtil::getLogPath() {
    // The folder error is ignored; the path is returned either way.
    ensureLogDir();
    return Paths::logDir();
}

QString LogUtil::getMainLogPath() {
    return Paths::logDir() + QLatin1Char('/') + kLogFileName;
}

bool LogUtil::logEnable() {
    return SpUtil::getInstance().getBool(StorageTool::kAppLogEnable);
}

LogFileResult LogUtil::getTempExportLogPath() {
    // The account's own temporary folder; what is in it is checked all the same.
    const QString base = Paths::tempDir() + QStringLiteral("/Tessaro");
    const QString dir = base + QStringLiteral("/log");
    if (QString err = ensurePrivateDir(base); !err.isEmpty())
        return {{}, err};
    if (QString err = ensurePrivateDir(dir); !err.isEmpty())
        return {{}, err};
    const QString path = dir + QLatin1Char('/') + kLogFileName;
    const QFileInfo old(path);
    // isSymLink also catches a dangling link, for which exists() is false.
    if ((old.exists() || old.isSymLink()) && !QFile::remove(path))
        return {{}, QStringLiteral("cannot delete ") + path};
    QFile file(path);
    // NewOnly fails if anything appeared at the path after the delete, instead of writing through
    // it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile))
        return {{}, file.errorString()};
    return {path, {}};
}

LogFileResult LogUtil::exportLog(const QList<LogData>& list) {
    LogFileResult target = getTempExportLogPath();
    if (!target.ok())
        return target;
    // Removes the export file already made, so a failed export leaves nothing behind.
    auto fail = [&](const QString& error) {
        QFile::remove(target.path);
        return LogFileResult{{}, error};
    };

    QByteArray buffer;
    {
        // A consistent snapshot: no append or rewrite while reading.
        QMutexLocker lock(&fileMutex());
        QFile log(LogUtil::getMainLogPath());
        // A missing log file is not an error: the export then holds only the entries.
        if (log.exists()) {
            if (!log.open(QIODevice::ReadOnly))
                return fail(log.errorString());
            buffer = log.readAll();
            if (log.error() != QFileDevice::NoError)
                return fail(log.errorString());
        }
    }
    // The list is newest first, so walking it backwards writes the oldest entry first.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const LogData& entry = list.at(i);
        buffer += lineTime(entry.time, entry.timeMicros).toUtf8();
        buffer += '\n';
        buffer += entry.log.toUtf8();
        buffer += '\n';
    }

    QFile out(target.path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, kPrivateFile))
        return fail(out.errorString());
    if (out.write(buffer) != buffer.size() || !out.flush())
        return fail(out.errorString());
    return target;
}
