#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <optional>

// A small HTTPS client for the simulator tests: trusts only the development
// CA, signs requests the way the program does, and waits for each reply.
struct SimResponse {
    bool transportOk = false;
    QString error;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QJsonObject json;
    qint64 elapsedMs = 0;

    int code() const { return json.value("code").toInt(); }
    QJsonValue info() const { return json.value("info"); }
};

using Pairs = QList<QPair<QString, QString>>;

class SimClient {
public:
    explicit SimClient(QString baseUrl);

    static QString rsaEncrypt(const QByteArray& plain);
    static QString signatureFor(qint64 microsSinceEpoch);
    static QByteArray form(const Pairs& fields);

    // A signed cloud request; `signature` overrides the fresh one when given.
    SimResponse call(const QByteArray& method, const QString& path, const Pairs& query = {},
                     const QByteArray& body = {}, bool formEncoded = false,
                     std::optional<QString> signature = std::nullopt);
    SimResponse control(const QByteArray& method, const QString& path,
                        const QJsonObject& body = {});
    // Signs in and keeps the token for the next calls; empty on failure.
    QString signIn(const QString& name, const QString& password,
                   const QString& deviceId = QStringLiteral("test-machine"));

    QString token;
    qint64 clockOffsetMs = 0; // signs with a clock this far ahead, for a simulator clock moved on

private:
    SimResponse send(const QByteArray& method, const QString& path, const Pairs& query,
                     const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers);

    QString baseUrl_;
    QNetworkAccessManager nam_;
    QSslConfiguration ssl_;
};
