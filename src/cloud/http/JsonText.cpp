/*
 * Reads a whole text as one JSON value, bare scalars included, and writes values back as compact
 * text.
 */
#include "cloud/http/JsonText.h"

#include "models/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

std::optional<QJsonValue> decodeJsonText(const QByteArray& utf8, QString* error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error == QJsonParseError::NoError)
        return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    // A top-level scalar fails the first parse; wrapped, 42 gives [42] and its one element is
    // returned, while 1,2 gives two elements and fails with the first parse's error.
    QJsonParseError wrappedError{};
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + utf8 + "]", &wrappedError);
    if (wrappedError.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return wrapped.array().at(0);
    if (error)
        *error = parseError.errorString();
    return std::nullopt;
}

QString jsonValueText(const QJsonValue& value) {
    return QString::fromUtf8(OrderedJson::valueText(value));
}
