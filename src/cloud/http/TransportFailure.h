#pragma once

#include "cloud/http/HttpReply.h"

#include <QString>
#include <optional>

// Why a call did not produce an accepted reply.
struct TransportFailure {
    enum class Kind { connectTimeout, sendTimeout, receiveTimeout, response, cancel, other };

    Kind kind = Kind::other;
    // The failure's own text (never shown as is; `msg` comes from the kind).
    QString message;
    // Only for kind response: the reply with a status outside 200..299.
    std::optional<HttpReply> response;

    static inline const QString kTypeName = QStringLiteral("TransportFailure");
    static inline const QString kNoResponse = QStringLiteral("error no response");

    static TransportFailure other(QString message) { return {Kind::other, std::move(message), {}}; }

    static QString kindName(Kind kind);
    // The localized message of the kind ("Status Code 500" for a response).
    QString userMessage() const;
    // "TransportFailure [kind]: message".
    QString toString() const;
};
