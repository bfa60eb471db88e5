#pragma once

#include "core/Paths.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <sys/stat.h>

namespace logtest {

inline QString mainLog() {
    return Paths::logDir() + QStringLiteral("/tessaro_app_log.txt");
}

// The time stamp of a log line: milliseconds, then microseconds when not zero.
inline const QString kTimePattern =
    QStringLiteral(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}(?:\d{3})?)");

inline QList<QByteArray> lines(const QByteArray& bytes) {
    QList<QByteArray> out = bytes.split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

inline bool validUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    (void)text;
    return !decoder.hasError();
}

// Permission bits of a file or folder, -1 when it is missing.
inline int mode(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace logtest
