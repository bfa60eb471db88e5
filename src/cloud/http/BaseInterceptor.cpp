/*
 * Rewrites text reply bodies in place for later hooks and the client; absent, JSON or empty bodies
 * pass unchanged.
 */
#include "cloud/http/BaseInterceptor.h"

#include "cloud/http/JsonText.h"

#include <QDebug>

void BaseInterceptor::onResponse(const RequestOptions&, HttpReply& reply) {
    if (!reply.body.isText() || reply.body.text.isEmpty())
        return;
    // The match is case-sensitive: only a lowercase "<html" counts.
    if (reply.body.text.contains(QLatin1String("<html"))) {
        reply.body = ReplyBody::none();
        reply.statusCode = kHtmlStatus;
        return;
    }
    QString error;
    if (auto json = decodeJsonText(reply.body.text.toUtf8(), &error))
        reply.body = ReplyBody::fromJson(*json);
    else
        qDebug().noquote() << QStringLiteral("error: ") + error;
}
