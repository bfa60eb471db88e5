/*
 * Reads a page's message as UTF-8 JSON and accepts only an object; a parse error or any other JSON
 * value sets error and gives none.
 */
#include "remote/PageMessage.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace page_message {

std::optional<QJsonObject> decode(const QString& message, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &parseError);
    // error is written without a check, so callers must pass one.
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

} // namespace page_message
