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
    bool isForm() const;
};

// "application/x-www-form-urlencoded" pairs, "+" read as a blank.
QList<QPair<QString, QString>> parseForm(const QByteArray& body);

// The members of a request body, whether JSON or form fields.
class SimParams {
public:
    // None when the body is neither an empty body, a JSON object nor form fields.
    static std::optional<SimParams> fromRequest(const SimRequest& request);

    std::optional<QString> text(const QString& key) const;
    std::optional<bool> flag(const QString& key) const;
    QJsonValue value(const QString& key) const { return members_.value(key); }
    bool has(const QString& key) const { return members_.contains(key); }

private:
    QJsonObject members_;
};

} // namespace cloudsim
