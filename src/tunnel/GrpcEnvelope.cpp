/*
 * Writes and reads the id/type/text JSON of a chat message.
 */
#include "tunnel/GrpcEnvelope.h"

#include "models/OrderedJson.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace grpc_envelope {

QByteArray envelopeJson(qint64 id, const QString& type, const QString& text) {
    // OrderedJson keeps the insertion order, where QJsonObject would sort the keys.
    OrderedJson json;
    json.add(QStringLiteral("id"), QJsonValue(id));
    json.add(QStringLiteral("type"), QJsonValue(type));
    json.add(QStringLiteral("text"), QJsonValue(text));
    return json.text();
}

std::optional<Envelope> parseEnvelope(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    Envelope envelope;
    const QJsonValue id = object.value(QStringLiteral("id"));
    // The id is kept only when it is a whole number. 7 gives 7, while 7.5 yields 0 from toInteger,
    // which differs from 7.5 and leaves id absent. A string or missing id is also left absent.
    if (id.isDouble()) {
        const double value = id.toDouble();
        const qint64 integer = id.toInteger();
        if (static_cast<double>(integer) == value)
            envelope.id = integer;
    }
    // A missing or non-string member reads as an empty string.
    envelope.type = object.value(QStringLiteral("type")).toString();
    envelope.text = object.value(QStringLiteral("text")).toString();
    return envelope;
}

} // namespace grpc_envelope
