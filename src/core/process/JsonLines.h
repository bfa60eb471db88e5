#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <optional>

// One compact JSON object per line: how the program talks to the helper
// processes it starts, over their stdin and stdout.
namespace jsonlines {

QByteArray encode(const QJsonObject& object);
// One line without its "\n"; nothing when it is not a JSON object.
std::optional<QJsonObject> decode(const QByteArray& line);

// Cuts a byte stream into its lines.  A line that grows past the limit is
// dropped whole, so a peer that never ends a line cannot fill our memory.
class LineSplitter {
public:
    explicit LineSplitter(qsizetype maxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // The complete non-blank lines the bytes end; sets overflowed() when a
    // line was dropped for its length.
    QList<QByteArray> feed(const QByteArray& bytes);
    bool overflowed() const { return overflowedAt_ >= 0; }
    // How many of the lines feed() gave came before the first line it
    // dropped, so that a drop is told in its place; -1 when none was.
    qsizetype overflowedAt() const { return overflowedAt_; }
    // Forgets a line begun (a new peer on the same stream).
    void reset() {
        pending_.clear();
        skipping_ = false;
    }

private:
    qsizetype maxLineBytes_;
    QByteArray pending_;
    // Skipping the rest of a line that was too long.
    bool skipping_ = false;
    qsizetype overflowedAt_ = -1;
};

} // namespace jsonlines
