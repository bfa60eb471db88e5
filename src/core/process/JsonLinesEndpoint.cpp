/*
 * Feeds incoming bytes through the line splitter and emits each decoded object, reporting drops
 * through dropped() in the order they happened.
 */
#include "core/process/JsonLinesEndpoint.h"

#include <QPointer>
#include <utility>

JsonLinesEndpoint::JsonLinesEndpoint(QString name, qsizetype maxLineBytes, QObject* parent)
    : QObject(parent), name_(std::move(name)), splitter_(maxLineBytes) {}

JsonLinesEndpoint::~JsonLinesEndpoint() = default;

bool JsonLinesEndpoint::take(const QByteArray& bytes) {
    // A receiver may delete us on any object.
    const QPointer<JsonLinesEndpoint> self(this);
    const QList<QByteArray> lines = splitter_.feed(bytes);
    const qsizetype overflowedAt = splitter_.overflowedAt();
    // Runs one past the last line so a drop after every line is still reported; self is checked
    // after each emit and each dropped call.
    for (qsizetype i = 0; i <= lines.size(); ++i) {
        if (!self)
            return false;
        if (i == overflowedAt)
            dropped(Drop::Overlong);
        if (i == lines.size() || !self)
            break;
        const QByteArray& line = lines.at(i);
        if (const auto object = jsonlines::decode(line))
            emit objectReceived(*object);
        else
            dropped(Drop::Unreadable);
    }
    return !self.isNull();
}
