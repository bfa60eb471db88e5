#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <optional>

// A reply body as the hooks see it: absent, a text, or decoded JSON.
struct ReplyBody {
    enum class Kind { none, text, json };

    Kind kind = Kind::none;
    QString text;
    QJsonValue json;

    static ReplyBody none() { return {}; }
    static ReplyBody fromText(QString t) { return {Kind::text, std::move(t), {}}; }
    static ReplyBody fromJson(QJsonValue j) { return {Kind::json, {}, std::move(j)}; }

    bool isNone() const { return kind == Kind::none; }
    bool isText() const { return kind == Kind::text; }
    bool isJson() const { return kind == Kind::json; }
    bool isJsonObject() const { return kind == Kind::json && json.isObject(); }
};

// One HTTP reply: status and body, after the reply hooks.
struct HttpReply {
    int statusCode = 0;
    QUrl uri; // the request URI
    QByteArray contentType;
    ReplyBody body;
};
