#pragma once

#include "cloud/http/Interceptor.h"
#include "core/log/LogData.h"

#include <QString>
#include <QStringList>

class BaseDio;

// The request logger every cloud client carries, in shipped builds too (not a
// test aid, whatever the name): one log entry per request, reply and failure.
// It never sees the headers, and masks secrets in what it writes.
class TestLogInterceptor : public Interceptor {
public:
    enum class LogLevel { debug, info, error };
    static constexpr LogLevel logLevel = LogLevel::info;

    LogType type = LogType::local;

    // Makes a logger and puts it first among the client's hooks.
    static void addLog(BaseDio& client);

    void onRequest(RequestOptions& options) override;
    void onResponse(const RequestOptions& options, HttpReply& reply) override;
    void onError(const RequestOptions& options, TransportFailure& failure) override;

    // Paths whose reply "info" is a cloud or temporary token.
    static const QStringList& tokenReplyPaths();

    // The text forms the entries use, masked.
    static QString requestDataText(const RequestOptions& options);
    static QString responseText(const RequestOptions& options, const ReplyBody& body);

private:
    void line(LogLevel level, const QString& text);
    void flush();

    QString buffer_;
};
