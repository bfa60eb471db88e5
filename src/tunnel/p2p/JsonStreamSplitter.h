#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// Cuts a TCP byte stream into complete JSON objects.  TCP keeps no message
// boundaries: a peer's objects may arrive coalesced in one read or split over
// several.  An object is a top-level '{' up to its matching '}', braces being
// counted outside strings (escapes inside strings are honoured).  Each object
// is returned with its bytes exactly as received; nothing is parsed or
// rewritten.
//
// What is not an object is dropped and reported through the drop handler:
// bytes between objects other than whitespace, and any object longer than the
// limit (its remaining bytes are skipped without being kept, so a peer that
// never closes its object costs no memory beyond the limit).
class JsonStreamSplitter {
public:
    // Called once for every dropped run of bytes, with a short reason.
    using DropHandler = std::function<void(const QString& reason)>;

    static constexpr qsizetype kDefaultMaxObjectBytes = 64 * 1024;

    explicit JsonStreamSplitter(DropHandler onDrop = {},
                                qsizetype maxObjectBytes = kDefaultMaxObjectBytes);

    // Takes the next bytes of the stream; returns the objects they complete,
    // in stream order.
    QList<QByteArray> feed(const QByteArray& bytes);

    // Forgets a partial object and any state (a new connection).
    void reset();

    // Bytes of the partial object held so far.
    qsizetype bufferedBytes() const { return buffer_.size(); }

private:
    void flushGarbage();

    DropHandler onDrop_;
    qsizetype maxObjectBytes_;
    QByteArray buffer_;
    qint64 depth_ = 0;
    bool inString_ = false;
    bool escaped_ = false;
    // Inside an object that is too long: counted, not kept.
    bool skipping_ = false;
    qint64 garbageBytes_ = 0;
};
