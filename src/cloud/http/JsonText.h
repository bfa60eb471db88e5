#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>

// Any JSON value as a whole text (QJsonDocument alone reads only objects and
// arrays).  None, with the parser's reason in *error, when it is not JSON.
std::optional<QJsonValue> decodeJsonText(const QByteArray& utf8, QString* error = nullptr);

// Compact JSON text of any value.
QString jsonValueText(const QJsonValue& value);
