/*
 * Splits the stream by counting braces in one pass over each chunk. Depth, string and escape state
 * persist across feed() calls, and buffer_ holds the bytes of a partial object until a later chunk
 * closes it. An object passing the limit is cleared and skipping_ discards its remaining bytes
 * until depth returns to zero. Non-whitespace bytes at depth zero are counted and reported through
 * flushGarbage, once per run per call.
 */
#include "tunnel/p2p/JsonStreamSplitter.h"

namespace {

bool isJsonWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

JsonStreamSplitter::JsonStreamSplitter(DropHandler onDrop, qsizetype maxObjectBytes)
    : onDrop_(std::move(onDrop)), maxObjectBytes_(maxObjectBytes > 0 ? maxObjectBytes : 1) {}

void JsonStreamSplitter::reset() {
    buffer_.clear();
    depth_ = 0;
    inString_ = false;
    escaped_ = false;
    skipping_ = false;
    garbageBytes_ = 0;
}

void JsonStreamSplitter::flushGarbage() {
    if (garbageBytes_ == 0)
        return;
    const qint64 count = garbageBytes_;
    garbageBytes_ = 0;
    if (onDrop_)
        onDrop_(QStringLiteral("dropped %1 bytes outside a JSON object").arg(count));
}

QList<QByteArray> JsonStreamSplitter::feed(const QByteArray& bytes) {
    QList<QByteArray> objects;
    // Bytes before start in this chunk were already emitted or skipped; earlier chunks' part of
    // the object is in buffer_.
    qsizetype start = 0; // where the current object begins in bytes
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes.at(i);
        if (depth_ == 0) {
            if (c == '{') {
                flushGarbage();
                depth_ = 1;
                inString_ = false;
                escaped_ = false;
                start = i;
            } else if (!isJsonWhitespace(c)) {
                ++garbageBytes_;
            }
            continue;
        }
        if (inString_) {
            // Escapes only matter inside strings; a backslash outside one changes nothing.
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                inString_ = false;
        } else if (c == '"') {
            inString_ = true;
        } else if (c == '{') {
            ++depth_;
        } else if (c == '}') {
            --depth_;
        }
        if (skipping_) {
            if (depth_ == 0)
                skipping_ = false;
            start = i + 1;
            continue;
        }
        // Counts earlier chunks plus this chunk so far, e.g. 10 buffered bytes, start 0, i 4 give
        // 15.
        const qsizetype held = buffer_.size() + (i - start + 1);
        if (held > maxObjectBytes_) {
            const qsizetype limit = maxObjectBytes_;
            buffer_.clear();
            buffer_.squeeze();
            // When the byte that passed the limit also closed the object, nothing further is
            // skipped.
            skipping_ = depth_ != 0;
            start = i + 1;
            if (onDrop_)
                onDrop_(QStringLiteral("dropped a JSON object longer than %1 bytes").arg(limit));
            continue;
        }
        if (depth_ == 0) {
            buffer_.append(bytes.constData() + start, i - start + 1);
            // A stray '}' cannot reach here at depth zero; it is counted as garbage above.
            objects.append(buffer_);
            buffer_.clear();
        }
    }
    // Keep the partial object for the next read.
    if (depth_ != 0 && !skipping_ && start < size)
        buffer_.append(bytes.constData() + start, size - start);
    // Reported per call, so garbage spread over two feeds is reported twice.
    flushGarbage();
    return objects;
}
