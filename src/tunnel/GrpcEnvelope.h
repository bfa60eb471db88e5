#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace grpc_envelope {

// The JSON carried in ChatMessage.json: {"id":…,"type":…,"text":…} with the
// members in exactly that order.
QByteArray envelopeJson(qint64 id, const QString& type, const QString& text);

// An incoming envelope, as far as it could be read.
struct Envelope {
    std::optional<qint64> id;
    QString type;
    QString text;
};
// Reads the JSON of a ChatMessage; nothing when it is not a JSON object.
std::optional<Envelope> parseEnvelope(const QByteArray& json);

} // namespace grpc_envelope
