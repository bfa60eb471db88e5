/*
 * Encodes objects as compact JSON plus a newline, decodes single lines back, and cuts incoming
 * bytes into lines under a length bound.
 */
#include "core/process/JsonLines.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace jsonlines {

QByteArray encode(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> decode(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    // Valid JSON that is not an object, such as an array or a number, is refused too.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QList<QByteArray> LineSplitter::feed(const QByteArray& bytes) {
    // Reset each call, so overflowedAt counts this call's lines. Example, limit 4: "abcdef\nxy\n"
    // drops the first line, sets 0 and returns ["xy"].
    overflowedAt_ = -1;
    QList<QByteArray> lines;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const qsizetype stop = end < 0 ? bytes.size() : end;
        if (!skipping_)
            pending_.append(bytes.constData() + from, stop - from);
        if (pending_.size() > maxLineBytes_) {
            pending_.clear();
            skipping_ = true;
            if (overflowedAt_ < 0)
                overflowedAt_ = lines.size();
        }
        // A segment without a newline stays in pending_ for the next call.
        if (end < 0)
            break;
        if (!skipping_ && !pending_.trimmed().isEmpty())
            lines.append(pending_);
        pending_.clear();
        skipping_ = false;
        from = end + 1;
    }
    return lines;
}

} // namespace jsonlines
