#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace cloudsim {

// What goes back on the wire.  API replies are envelopes
// {"code", "msg", "info"} written in that member order.
struct SimReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    int code = 0; // the envelope code, for the log

    static SimReply envelope(int code, const QString& msg, const QJsonValue& info = QJsonValue());
    static SimReply ok(const QJsonValue& info = true);
    static SimReply error(int code);
    static SimReply error(int code, const QString& msg);
    static SimReply httpError(int status, int code, const QString& msg);
    static SimReply raw(int status, const QByteArray& contentType, const QByteArray& body);
    static SimReply control(int status, const QJsonObject& json);
};

// The server's own English message for a code it answers with.
QString messageForCode(int code);
// A JSON value as compact text, also for a bare string, number or boolean.
QByteArray compactJson(const QJsonValue& value);

} // namespace cloudsim
