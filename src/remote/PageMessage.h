#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace page_message {

// A message a page posted, read as the JSON object it is meant to be; none
// with `error` set when it is not one.
std::optional<QJsonObject> decode(const QString& message, QString* error);

} // namespace page_message
