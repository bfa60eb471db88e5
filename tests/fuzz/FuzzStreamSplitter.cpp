// The device's control-channel byte stream, cut into objects.  The cut may not
// depend on how TCP happened to split the bytes: the same stream fed whole and
// fed in pieces gives the same objects.

#include "tests/fuzz/FuzzSupport.h"
#include "tunnel/p2p/JsonStreamSplitter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the piece size, the rest is the stream.
    const int piece = 1 + data[0] % 17;
    const QByteArray stream = fuzzsupport::bytes(data + 1, size - 1);

    // A small limit, so the too-long path is reached too.
    JsonStreamSplitter whole({}, 256);
    const QList<QByteArray> expected = whole.feed(stream);

    JsonStreamSplitter pieces({}, 256);
    QList<QByteArray> got;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        got += pieces.feed(stream.mid(at, piece));

    if (got != expected || whole.bufferedBytes() != pieces.bufferedBytes())
        std::abort();
    for (const QByteArray& object : expected)
        if (!object.startsWith('{') || !object.endsWith('}') || object.size() > 256)
            std::abort();
    return 0;
}
