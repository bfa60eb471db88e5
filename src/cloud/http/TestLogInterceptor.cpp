/*
 * Writes one masked log entry per request, reply and transport failure. Each hook builds its text
 * through line, which keeps only lines at or above the fixed info level in a shared buffer, and
 * flush hands that buffer to LogData as one entry of the logger's type and empties it. Request
 * bodies come from the body map's log text. Reply bodies go through responseText, which on the
 * token-issuing paths replaces the whole "info" member with the mask before the general secret
 * masking runs.
 */
#include "cloud/http/TestLogInterceptor.h"

#include "cloud/http/BaseDio.h"
#include "cloud/http/JsonText.h"
#include "core/log/SecretMask.h"

#include <QJsonObject>

const QStringList& TestLogInterceptor::tokenReplyPaths() {
    static const QStringList paths = {
        QStringLiteral("/cloud-basic/cloud/v2/auth/login"),
        QStringLiteral("/cloud-basic/cloud/v2/user/check"),
        QStringLiteral("/cloud-api/cloud/auth/authentication"),
        QStringLiteral("/cloud-api/cloud/auth/checkSecurity"),
    };
    return paths;
}

void TestLogInterceptor::addLog(BaseDio& client) {
    client.interceptors().prepend(std::make_shared<TestLogInterceptor>());
}

void TestLogInterceptor::line(LogLevel level, const QString& text) {
    // With logLevel fixed at info, every debug line is dropped here, so "method: GET" and
    // "statusCode: 200" never reach the buffer.
    if (level < logLevel)
        return;
    buffer_ += text;
    buffer_ += QLatin1Char('\n');
}

void TestLogInterceptor::flush() {
    // Each hook ends with flush, so its lines form one entry; clearing keeps the next hook's lines
    // out of it.
    LogData::addLog(buffer_, type);
    buffer_.clear();
}

QString TestLogInterceptor::requestDataText(const RequestOptions& options) {
    // A request without a body logs "Request Data: " with nothing after it. Query members show
    // only inside the masked uri.
    return options.body ? options.body->toLogText() : QString();
}

QString TestLogInterceptor::responseText(const RequestOptions& options, const ReplyBody& body) {
    switch (body.kind) {
    case ReplyBody::Kind::none:
        return QString();
    case ReplyBody::Kind::json: {
        QJsonValue json = body.json;
        // Only on a listed path, and only when the reply is an object whose "info" is present and
        // not null, is info replaced whole by the mask, whatever its type. For example,
        // {"code":0,"info":"abc"} from the login path logs info as the mask, and maskJson then
        // handles the other members.
        if (json.isObject() && tokenReplyPaths().contains(options.path)) {
            QJsonObject object = json.toObject();
            if (object.contains(QLatin1String("info")) && !object.value("info").isNull())
                object.insert(QStringLiteral("info"), SecretMask::kMask);
            json = object;
        }
        return jsonValueText(SecretMask::maskJson(json));
    }
    case ReplyBody::Kind::text: {
        // A text reply on a token path that decodes as JSON goes back through the json case, so
        // its info is masked too. Any other text gets only the general text masking.
        if (tokenReplyPaths().contains(options.path)) {
            if (auto json = decodeJsonText(body.text.toUtf8()))
                return responseText(options, ReplyBody::fromJson(*json));
        }
        return SecretMask::maskText(body.text);
    }
    }
    // Reached only for a kind value outside the enum.
    return QString();
}

void TestLogInterceptor::onRequest(RequestOptions& options) {
    line(LogLevel::info, QStringLiteral("*** Request ***"));
    line(LogLevel::info, QStringLiteral("uri: ") + SecretMask::maskUrl(options.uri));
    // Method, headers and body are debug lines: dropped at the info level.
    line(LogLevel::debug,
         QStringLiteral("method: ") + QString::fromLatin1(methodName(options.method)));
    flush();
}

void TestLogInterceptor::onResponse(const RequestOptions& options, HttpReply& reply) {
    line(LogLevel::info, QStringLiteral("*** Response ***"));
    line(LogLevel::info, QStringLiteral("uri: ") + SecretMask::maskUrl(options.uri));
    line(LogLevel::info, QStringLiteral("Request Data: ") + requestDataText(options));
    line(LogLevel::debug, QStringLiteral("statusCode: ") + QString::number(reply.statusCode));
    line(LogLevel::info, QStringLiteral("Response Text:"));
    line(LogLevel::info, responseText(options, reply.body));
    line(LogLevel::info, QString());
    flush();
}

void TestLogInterceptor::onError(const RequestOptions& options, TransportFailure& failure) {
    line(LogLevel::info,
         QStringLiteral("*** ") + TransportFailure::kTypeName + QStringLiteral(" ***:"));
    line(LogLevel::info, QStringLiteral("uri: ") + SecretMask::maskUrl(options.uri));
    line(LogLevel::info, QStringLiteral("Request Data: ") + requestDataText(options));
    // The failure text includes the raw message, so it is masked like the rest of the entry.
    line(LogLevel::info, SecretMask::maskText(failure.toString()));
    flush();
}
