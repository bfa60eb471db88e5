#include "GrpcEnvelope.h"

#include "OrderedJson.h"
#include "chat.pb.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace grpc_envelope {

QByteArray envelopeJson(qint64 id, const QString& type, const QString& text) {
    OrderedJson json;
    json.add(QStringLiteral("id"), QJsonValue(id));
    json.add(QStringLiteral("type"), QJsonValue(type));
    json.add(QStringLiteral("text"), QJsonValue(text));
    return json.text();
}

chat::ChatMessage makeChatMessage(qint64 id, const QString& type, const QString& text) {
    chat::ChatMessage message;
    const QByteArray json = envelopeJson(id, type, text);
    message.set_json(json.constData(), static_cast<size_t>(json.size()));
    const QByteArray typeBytes = type.toUtf8();
    message.set_type(typeBytes.constData(), static_cast<size_t>(typeBytes.size()));
    return message;
}

std::optional<Envelope> parseEnvelope(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    Envelope envelope;
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (id.isDouble()) {
        const double value = id.toDouble();
        const qint64 integer = id.toInteger();
        if (static_cast<double>(integer) == value)
            envelope.id = integer;
    }
    envelope.type = object.value(QStringLiteral("type")).toString();
    envelope.text = object.value(QStringLiteral("text")).toString();
    return envelope;
}

} // namespace grpc_envelope
