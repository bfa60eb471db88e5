#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class QHttpServerRequest;

namespace cloudsim {

// One request as it came in, copied out of the HTTP server so it can be
// handled later (delays) and logged.
struct SimRequest {
    static SimRequest from(const QHttpServerRequest& request);

    QByteArray method;
    QString path;
    QString rawQuery; // exactly as sent
    QList<QPair<QString, QString>> queryItems;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress remoteAddress;

    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    std::optional<QString> query(const QString& name) const;
    // The media type of the body, lower case, without its parameters.
    QByteArray mediaType() const;
    bool isForm() const { return mediaType() == "application/x-www-form-urlencoded"; }
};

// "application/x-www-form-urlencoded" pairs, "+" read as a blank.
QList<QPair<QString, QString>> parseForm(const QByteArray& body);

// What one operation accepts: its body's encoding, the body members with
// their types, and the names of its query parameters.
struct SimShape {
    enum class Encoding { Json, Form };
    enum class Kind { Text, Flag, Object, Array };
    struct Member {
        const char* name;
        Kind kind;
    };

    Encoding encoding = Encoding::Json;
    QList<Member> body;
    QList<const char*> query;
};

// The members of a request body that passed its operation's shape.
class SimParams {
public:
    // The members, or the reason the request does not fit the shape.
    static std::optional<SimParams> fromRequest(const SimRequest& request, const SimShape& shape,
                                                QString* refusal);

    std::optional<QString> text(const QString& key) const;
    // A JSON boolean, or in a form the text "true" or "false".
    std::optional<bool> flag(const QString& key) const;
    QJsonValue value(const QString& key) const { return members_.value(key); }
    bool has(const QString& key) const { return members_.contains(key); }

private:
    QJsonObject members_;
};

} // namespace cloudsim
