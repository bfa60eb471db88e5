/*
 * Checks that JsonStreamSplitter cuts a byte stream into whole top-level JSON objects, returning
 * each with its bytes unchanged. It holds partial objects across feed calls and reports bytes it
 * discards through its callback. It keeps its buffer within a byte limit and resumes cleanly after
 * reset.
 */
#include "tunnel/p2p/JsonStreamSplitter.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct Collected {
    QList<QByteArray> objects;
    QStringList drops;
};

// Every chunk goes into one splitter in order, so objects that span chunks are put back together;
// the limit defaults to 1024 bytes.
Collected feedAll(const QList<QByteArray>& chunks, qsizetype limit = 1024) {
    Collected out;
    JsonStreamSplitter splitter([&out](const QString& reason) { out.drops.append(reason); }, limit);
    for (const QByteArray& chunk : chunks)
        out.objects += splitter.feed(chunk);
    return out;
}

// The string value holds braces, an escaped quote and an escaped backslash, and there is a nested
// object with an array and some multibyte UTF-8 bytes, none of which may end the object early.
const QByteArray kTricky =
    QByteArrayLiteral(R"({"api":"/get/network/ack","s":"} { \" \\","n":{"a":[{}]},)"
                      "\"u\":\"\xE5\x86\x85\xE7\xBD\x91\"}");

TEST(JsonStreamSplitter, SplitsCoalescedObjectsAndKeepsTheirBytes) {
    struct Case {
        const char* name;
        QByteArray stream;
        QList<QByteArray> objects;
        qsizetype drops;
    };
    const QByteArray a = R"({"api":"/start/mapping/ack"})";
    const QByteArray b = R"({"api":"PONG"})";
    // Each separate run of garbage counts as one drop: "xx", "]]}nope" and "zz" make 3.
    const QList<Case> cases = {
        {"two in one write", a + b, {a, b}, 0},
        {"whitespace between", a + " \r\n\t" + b + "\n", {a, b}, 0},
        {"strings hold braces, quotes and escapes", kTricky + a, {kTricky, a}, 0},
        {"escaped backslash ends the string",
         R"({"k":"\\"}{"x":1})",
         {R"({"k":"\\"})", R"({"x":1})"},
         0},
        {"garbage before, between and after", "xx" + a + "]]}nope" + b + "zz", {a, b}, 3},
        {"a top-level array is garbage", QByteArray("[1,2]") + a, {a}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Collected got = feedAll({c.stream});
        EXPECT_EQ(got.objects, c.objects);
        EXPECT_EQ(got.drops.size(), c.drops) << got.drops.join(QLatin1Char('|')).toStdString();
    }
}

TEST(JsonStreamSplitter, AnObjectSplitAtEveryBytePositionComesOutWhole) {
    const QByteArray next = R"({"api":"PONG"})";
    const QByteArray stream = kTricky + next;
    // The cut runs from 0 to the full size, so an empty first or last chunk is included, and every
    // split must give the same two objects with no drops.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Collected got = feedAll({stream.left(cut), stream.mid(cut)});
        EXPECT_EQ(got.objects, (QList<QByteArray>{kTricky, next}));
        EXPECT_TRUE(got.drops.isEmpty());
    }
    // One byte per read.
    QList<QByteArray> bytes;
    for (char c : stream)
        bytes.append(QByteArray(1, c));
    EXPECT_EQ(feedAll(bytes).objects, (QList<QByteArray>{kTricky, next}));
}

TEST(JsonStreamSplitter, DropsAnOverlongObjectAndKeepsItsMemoryBounded) {
    const QByteArray small = R"({"api":"PONG"})";
    const QByteArray big = "{\"pad\":\"" + QByteArray(200, '{') + "\"}";
    {
        const Collected got = feedAll({small + big + small}, 64);
        EXPECT_EQ(got.objects, (QList<QByteArray>{small, small}));
        EXPECT_EQ(got.drops.size(), 1);
    }
    // An object that never ends: the buffer never exceeds the limit and the
    // stream goes on once the object finally closes.
    QStringList drops;
    JsonStreamSplitter splitter([&drops](const QString& r) { drops.append(r); }, 64);
    // The reads open 1 + 10000 × 100 braces plus a bracket, so the later 1000000 '}' and "]}"
    // close exactly that nesting while the bytes are discarded.
    EXPECT_TRUE(splitter.feed("{\"a\":[").isEmpty());
    for (int i = 0; i < 10000; ++i) {
        EXPECT_TRUE(splitter.feed(QByteArray(100, '{')).isEmpty());
        ASSERT_LE(splitter.bufferedBytes(), 64);
    }
    EXPECT_EQ(drops.size(), 1);
    // The dropped object yields nothing even once it closes.
    EXPECT_TRUE(splitter.feed(QByteArray(1000000, '}') + "]}").isEmpty());
    EXPECT_EQ(splitter.feed(small), QList<QByteArray>{small});
    // An object of exactly the limit passes.
    const QByteArray exact = "{\"p\":\"" + QByteArray(64 - 8, 'x') + "\"}";
    ASSERT_EQ(exact.size(), 64);
    EXPECT_EQ(feedAll({exact}, 64).objects, QList<QByteArray>{exact});
}

TEST(JsonStreamSplitter, ResetForgetsAPartialObject) {
    JsonStreamSplitter splitter;
    EXPECT_TRUE(splitter.feed(R"({"api":"/start)").isEmpty());
    EXPECT_GT(splitter.bufferedBytes(), 0);
    // Without reset, the following object would be read as part of the unfinished one.
    splitter.reset();
    EXPECT_EQ(splitter.bufferedBytes(), 0);
    EXPECT_EQ(splitter.feed(R"({"api":"PONG"})"), QList<QByteArray>{R"({"api":"PONG"})"});
}

} // namespace
