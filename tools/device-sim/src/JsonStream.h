#pragma once

#include <QByteArray>
#include <QList>

namespace devicesim {

// Cuts a TCP byte stream into whole JSON objects: a peer may send several in
// one segment or one over several.  Bytes between objects are skipped; an
// unfinished object waits for more data.
class JsonStream {
public:
    void append(const QByteArray& data) { buffer_ += data; }
    // The complete objects received so far, in order.
    QList<QByteArray> take();
    bool overflowed() const { return overflowed_; }

private:
    QByteArray buffer_;
    bool overflowed_ = false;
};

} // namespace devicesim
