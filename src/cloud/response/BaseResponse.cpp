/*
 * handleOnError copies a failure into a result's fields. describe renders a result for logs: the
 * masked body for a status-200 reply, otherwise the masked failure text and the message.
 */
#include "cloud/response/BaseResponse.h"

#include "cloud/http/JsonText.h"
#include "core/log/SecretMask.h"

#include <QJsonObject>

void BaseResponseCore::handleOnError(const TransportFailure& failure) {
    error = failure;
    // The reply is kept only for kind response; any other failure clears an earlier reply, so
    // successed() turns false.
    response = failure.kind == TransportFailure::Kind::response ? failure.response : std::nullopt;
    msg = failure.userMessage();
}

QString BaseResponseCore::describe(const QString& name) const {
    QString out = QStringLiteral("*** ") + name + QStringLiteral(" ***") + QLatin1Char('\n');
    // Only the status is checked here, not code, so a 200 reply with a nonzero code still prints
    // as a result.
    if (response && response->statusCode == 200) {
        QString body;
        if (response->body.isJson()) {
            QJsonValue json = response->body.json;
            // A text payload is a cloud or temporary token wherever it occurs.
            if (json.isObject() && json.toObject().value(QLatin1String("info")).isString()) {
                QJsonObject object = json.toObject();
                object.insert(QStringLiteral("info"), SecretMask::kMask);
                json = object;
            }
            body = jsonValueText(SecretMask::maskJson(json));
        } else if (response->body.isText())
            body = SecretMask::maskText(response->body.text);
        else
            body = QStringLiteral("null");
        out += QStringLiteral("result: ") + body;
    } else {
        out += QStringLiteral("error: ") +
               (error ? SecretMask::maskText(error->toString()) : QStringLiteral("null")) +
               QLatin1Char('\n') + QStringLiteral("message: ") + msg;
    }
    return out;
}
