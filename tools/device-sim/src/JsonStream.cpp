/*
 * Splits buffered bytes at top-level brace pairs, tracking strings and escapes so that braces
 * inside strings don't count. Only whole objects are handed out.
 */
#include "tools/device-sim/src/JsonStream.h"

namespace devicesim {

namespace {
constexpr qsizetype kMaxObject = 64 * 1024;
}

QList<QByteArray> JsonStream::take() {
    QList<QByteArray> out;
    qsizetype start = -1;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype consumed = 0;
    // Every call rescans what is left from its start. For example, x{"a":"}"}{"b" yields
    // {"a":"}"}, drops the x and keeps {"b" for the next call.
    for (qsizetype i = 0; i < buffer_.size(); ++i) {
        const char c = buffer_.at(i);
        if (start < 0) {
            if (c == '{') {
                start = i;
                depth = 1;
            } else {
                consumed = i + 1; // noise between objects
            }
            continue;
        }
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{')
            ++depth;
        else if (c == '}' && --depth == 0) {
            out.append(buffer_.mid(start, i + 1 - start));
            start = -1;
            consumed = i + 1;
        }
    }
    buffer_.remove(0, consumed);
    // What remains is one unfinished object; past 64 KiB it is discarded, and overflowed stays set
    // from then on.
    if (buffer_.size() > kMaxObject) {
        overflowed_ = true;
        buffer_.clear();
    }
    return out;
}

} // namespace devicesim
