/*
 * Builds the replies the simulator sends. Most are envelopes whose body text is assembled by hand,
 * so that code, msg and info always appear in that order. The msg is taken from a fixed code table
 * unless the caller gives one. Raw and control replies bypass the envelope and leave code at 0.
 */
#include "tools/cloud-sim/src/SimReply.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace cloudsim {

// Documents go through QJsonDocument. A bare string, number, boolean or null is wrapped in an
// array and unwrapped, so the string a becomes ["a"] and then "a". An undefined value becomes
// null.
QByteArray compactJson(const QJsonValue& value) {
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isUndefined())
        return "null";
    // A bare value: wrap it in an array and take the brackets off.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QString messageForCode(int code) {
    static const QHash<int, QString> messages{
        {0, QStringLiteral("success")},
        {-1, QStringLiteral("Unknown server error.")},
        {-1002, QStringLiteral("Invalid Token.")},
        {-1003, QStringLiteral("Permission Error.")},
        {-1005, QStringLiteral("Missing Parameters.")},
        {-1007, QStringLiteral("Input Parameters Error.")},
        {-1008, QStringLiteral("Invalid Token.")},
        {-1010, QStringLiteral("Account Login Elsewhere.")},
        {-1011, QStringLiteral("Authentication Token Expired.")},
        {-1013, QStringLiteral("Password Special Symbols Error.")},
        {-1014, QStringLiteral("Password Strength Error.")},
        {-1023, QStringLiteral("Authentication Timeout.")},
        {-2001, QStringLiteral("Incorrect Username Or Password.")},
        {-2002, QStringLiteral("User Not Exist.")},
        {-2004, QStringLiteral("Password Errors.")},
        {-2005, QStringLiteral("User Name Already Exists.")},
        {-2006, QStringLiteral("User Email Already Exists.")},
        {-2007, QStringLiteral("User Email Code Error.")},
        {-2009, QStringLiteral("Email Verification Code Has Expired.")},
        {-2010, QStringLiteral("2FA Is Enabled.")},
        {-2011, QStringLiteral("2FA Code Error.")},
        {-2013, QStringLiteral("User Email Not Yours.")},
        {2008, QStringLiteral("Email not registered")},
        {-6008, QStringLiteral("Time Illegal")},
        {9999, QStringLiteral("Service updating")},
        {10000002, QStringLiteral("Token Invalid")},
        {10000005, QStringLiteral("Device Offline.")},
        {10000006, QStringLiteral("This parameter 'deviceName' is incorrect!")},
        {10001013, QStringLiteral("The code cannot be empty.")},
        {10001016, QStringLiteral("The password cannot be empty.")},
        {10001027, QStringLiteral("Illegal email address.")},
        {10001033, QStringLiteral("Illegal username.")},
        {10001034, QStringLiteral("User password not match.")},
        {10001046, QStringLiteral("Email captcha code error.")},
        {10001047, QStringLiteral("Email captcha code expired.")},
        {50003185,
         QStringLiteral("Binding failed, unable to obtain basic KVM device information.")},
        {50003186, QStringLiteral("Binding failed, KVM did not enter binding mode.")},
        {50003187, QStringLiteral("Binding failed, KVM is already bind by others.")},
        {50003188, QStringLiteral("Failed to create KVM network.")},
        {50003189, QStringLiteral("Generate KVM network config occurs error")},
        {50003199, QStringLiteral("Device network error, binding failed.")},
    };
    // Any code missing from the table reads "error".
    return messages.value(code, QStringLiteral("error"));
}

// Built as text because QJsonObject orders its keys alphabetically and would move info before msg;
// undefined info is written as null.
SimReply SimReply::envelope(int code, const QString& msg, const QJsonValue& info) {
    SimReply r;
    r.code = code;
    r.body = "{\"code\":" + QByteArray::number(code) + ",\"msg\":" + compactJson(msg) +
             ",\"info\":" + compactJson(info.isUndefined() ? QJsonValue() : info) + "}";
    return r;
}

// The default info is true, so a bare ok() is {"code":0,"msg":"success","info":true}.
SimReply SimReply::ok(const QJsonValue& info) {
    return envelope(0, messageForCode(0), info);
}

SimReply SimReply::error(int code) {
    return envelope(code, messageForCode(code));
}

SimReply SimReply::error(int code, const QString& msg) {
    return envelope(code, msg);
}

// Same envelope as error(code, msg), but with an HTTP status other than 200.
SimReply SimReply::httpError(int status, int code, const QString& msg) {
    SimReply r = envelope(code, msg);
    r.status = status;
    return r;
}

// The body is passed through untouched and code stays 0.
SimReply SimReply::raw(int status, const QByteArray& contentType, const QByteArray& body) {
    SimReply r;
    r.status = status;
    r.contentType = contentType;
    r.body = body;
    return r;
}

// Compact JSON without an envelope, for replies outside the API.
SimReply SimReply::control(int status, const QJsonObject& json) {
    return raw(status, "application/json", QJsonDocument(json).toJson(QJsonDocument::Compact));
}

} // namespace cloudsim
