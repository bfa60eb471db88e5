/*
 * Gives each failure kind a fixed name for logs and a localized message for users. userMessage
 * reads the current S strings at call time. toString joins the type name, the kind's name and the
 * raw message, in the form the request logger and result descriptions mask and print.
 */
#include "cloud/http/TransportFailure.h"

#include "l10n/S.h"

QString TransportFailure::kindName(Kind kind) {
    switch (kind) {
    case Kind::connectTimeout:
        return QStringLiteral("connectTimeout");
    case Kind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case Kind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case Kind::response:
        return QStringLiteral("response");
    case Kind::cancel:
        return QStringLiteral("cancel");
    case Kind::other:
        return QStringLiteral("other");
    }
    // This fallback covers only a kind value outside the enum.
    return QStringLiteral("other");
}

QString TransportFailure::userMessage() const {
    const S& s = S::current();
    switch (kind) {
    case Kind::connectTimeout:
        return s.error_connectTimeout();
    case Kind::sendTimeout:
        return s.error_sendTimeout();
    case Kind::receiveTimeout:
        return s.error_reviceTimeout();
    case Kind::response:
        // The status is appended to the localized text, for example that text plus " 500". It is 0
        // when no reply is attached.
        return s.error_statusCode() + QLatin1Char(' ') +
               QString::number(response ? response->statusCode : 0);
    case Kind::cancel:
        return s.error_cancel();
    case Kind::other:
        return s.error_other();
    }
    return s.error_other();
}

QString TransportFailure::toString() const {
    return kTypeName + QStringLiteral(" [") + kindName(kind) + QStringLiteral("]: ") + message;
}
