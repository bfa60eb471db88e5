#include "tunnel/RingLogWriter.h"

#include "core/Paths.h"
#include "core/storage/PrivateFile.h"
#include "tunnel/RingLogFormat.h"

#include <QFileInfo>
#include <QtEndian>
#include <chrono>

bool RingLogWriter::reset() {
    image_ = QByteArray(ringlog::kFileSize, '\0');
    qToLittleEndian<quint32>(ringlog::kMagic, image_.data());
    next_ = 0;
    return flush();
}

bool RingLogWriter::append(const QString& line, qint64 timeNs) {
    if (image_.size() != ringlog::kFileSize)
        reset();
    if (timeNs == 0) {
        using namespace std::chrono;
        timeNs = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    }
    const int slot = next_;
    next_ = (next_ + 1) % ringlog::kSlotCount;

    char* base = image_.data();
    qToLittleEndian<qint64>(timeNs, base + ringlog::slotTimeOffset(slot));
    char* text = base + ringlog::slotTextOffset(slot);
    std::fill(text, text + ringlog::kTextSize, '\0');
    // One byte per character; anything outside Latin-1 becomes '?'.  The last
    // byte stays zero so every slot ends its text.
    const QByteArray bytes = line.toLatin1().left(ringlog::kTextSize - 1);
    std::copy(bytes.cbegin(), bytes.cend(), text);
    // The word after the magic holds the newest slot: the watcher reads the
    // lines in the order they were written from it.
    qToLittleEndian<quint32>(static_cast<quint32>(slot), base + 4);
    return flush();
}

bool RingLogWriter::flush() {
    if (path_.isEmpty()) {
        error_ = QStringLiteral("no ring-log path");
        return false;
    }
    if (!Paths::ensureDir(QFileInfo(path_).absolutePath())) {
        error_ = QStringLiteral("cannot create the ring-log folder");
        return false;
    }
    error_ = PrivateFile::write(path_, image_);
    return error_.isEmpty();
}
