// Every name that carries a secret, in every place the request logger
// writes a value from, through the logger itself: the value never reaches
// the log, while the name does, masked.
#include "cloud/http/TestLogInterceptor.h"
#include "core/log/LogData.h"
#include "core/log/SecretMask.h"
#include "tests/cloud/QtPrint.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Names whose values are secrets, as clients and servers spell them.
const QStringList& secretNames() {
    // Casings and compound spellings sit side by side ("password", "PASSWORD", "rePassword",
    // "set-cookie"), so a pass needs each spelling masked; all 29 names run against each of the
    // eight places below.
    static const QStringList names = {
        "password",   "rePassword",    "oldPassword", "newPassword", "PASSWORD",
        "token",      "cloudToken",    "accessToken", "deviceToken", "Token",
        "secret",     "clientSecret",  "secretKey",   "SECRET",      "cookie",
        "Cookie",     "sessionCookie", "set-cookie",  "code",        "verificationCode",
        "emailcode",  "emailCode",     "captcha",     "qr",          "privateKey",
        "PrivateKey", "presharedKey",  "signature",   "Signature",
    };
    // A function-local static, built on first call and handed out by reference, so the test loops
    // do not copy it.
    return names;
}

// One place a value reaches an entry from; the logger's hooks run on it.
struct Place {
    const char* name;
    // Writes the member and its value into just one of the three outputs, leaving the other two as
    // the test built them.
    void (*prepare)(const QString& member, const QString& value, RequestOptions& options,
                    HttpReply& reply, TransportFailure& failure);
};

RequestOptions baseRequest(const QString& path = QStringLiteral("/sdwan/m-kvm/op")) {
    RequestOptions options;
    options.method = Method::POST;
    options.path = path;
    options.uri = QUrl(QStringLiteral("https://cloud.example") + path);
    return options;
}

const QList<Place>& places() {
    // Each place puts "email" with the plain value "a@b" beside the secret, so a test can see that
    // masking left the neighbour alone.
    static const QList<Place> list = {
        {"a request body member",
         [](const QString& m, const QString& v, RequestOptions& o, HttpReply&, TransportFailure&) {
             ParamMap body;
             body.add("email", "a@b").add(m, v);
             o.body = body;
         }},
        {"a body member inside a nested object",
         [](const QString& m, const QString& v, RequestOptions& o, HttpReply&, TransportFailure&) {
             ParamMap body;
             // The secret sits one level down, under "deviceInfo", so a nested object's log text
             // is checked too.
             body.add("deviceInfo",
                      OrderedJson().add("email", QJsonValue("a@b")).add(m, QJsonValue(v)));
             o.body = body;
         }},
        {"a query parameter",
         [](const QString& m, const QString& v, RequestOptions& o, HttpReply&, TransportFailure&) {
             QUrlQuery query;
             query.addQueryItem("email", "a@b");
             query.addQueryItem(m, v);
             o.uri.setQuery(query);
         }},
        {"a JSON reply member",
         [](const QString& m, const QString& v, RequestOptions&, HttpReply& r, TransportFailure&) {
             // The outer "code" is a number and the value sits under "info"; when the member is
             // itself "code", the inner string must be masked while the second test expects a
             // numeric code kept.
             r.body = ReplyBody::fromJson(
                 QJsonObject{{"code", 0}, {"info", QJsonObject{{"email", "a@b"}, {m, v}}}});
         }},
        {"a reply text in JSON",
         [](const QString& m, const QString& v, RequestOptions&, HttpReply& r, TransportFailure&) {
             // QJsonDocument::toJson indents by default, so here names and values are split by a
             // space and line breaks, not laid out compactly.
             r.body = ReplyBody::fromText(
                 QString::fromUtf8(QJsonDocument(QJsonObject{{"email", "a@b"}, {m, v}}).toJson()));
         }},
        {"a reply text in form",
         [](const QString& m, const QString& v, RequestOptions&, HttpReply& r, TransportFailure&) {
             // The email is percent-encoded as "a%40b" and the secret is left unencoded, which is
             // why the first test accepts either spelling of the neighbour.
             r.body = ReplyBody::fromText("email=a%40b&" + m + "=" + v);
         }},
        {"a failure message quoting JSON",
         [](const QString& m, const QString& v, RequestOptions&, HttpReply&, TransportFailure& f) {
             f.message = R"(server replied: {"email": "a@b", ")" + m + R"(": ")" + v + R"("})";
         }},
        {"a failure message quoting a URL",
         [](const QString& m, const QString& v, RequestOptions&, HttpReply&, TransportFailure& f) {
             // The secret is mid-query, with "&x=1 - timeout" after it, so only the text up to the
             // '&' is the value.
             f.message =
                 "Error transferring https://h/p?email=a%40b&" + m + "=" + v + "&x=1 - timeout";
         }},
    };
    return list;
}

// The entries the logger writes for a request, its reply and its failure.
QString logOf(const RequestOptions& options, const HttpReply& reply,
              const TransportFailure& failure) {
    // Cleared first so the returned text holds only this call's entries.
    LogData::clearMemoryLog();
    TestLogInterceptor logger;
    // Copies, since the hooks take non-const references; the caller's objects stay as they were.
    RequestOptions request = options;
    HttpReply answer = reply;
    TransportFailure failed = failure;
    // All three hooks run every time, so the place under test shows up in whichever hook reads it.
    logger.onRequest(request);
    logger.onResponse(request, answer);
    logger.onError(request, failed);
    QString all;
    for (const LogData& entry : LogData::memoryLog())
        all += entry.log;
    return all;
}

class RequestLogMask : public ::testing::Test {
protected:
    void SetUp() override { LogData::setMemoryLogEnabled(true); }
    void TearDown() override {
        LogData::clearMemoryLog();
        LogData::setMemoryLogEnabled(false);
    }
};

} // namespace

TEST_F(RequestLogMask, NoSecretNamedValueReachesALogLineFromAnyPlace) {
    // Counts runs across both loops so each run gets its own value: the first name gets "Leak1Zq"
    // in the first place and "Leak2Zq" in the second.
    int n = 0;
    for (const QString& member : secretNames()) {
        for (const Place& place : places()) {
            // A value found nowhere else in the entries.
            const QString value = QStringLiteral("Leak%1Zq").arg(++n);
            RequestOptions options = baseRequest();
            HttpReply reply;
            reply.statusCode = 200;
            reply.uri = options.uri;
            // A failure whose message holds no secret, so a leak in the failure entry can only
            // come from the place under test.
            TransportFailure failure = TransportFailure::other(QStringLiteral("none"));
            place.prepare(member, value, options, reply, failure);
            const QString log = logOf(options, reply, failure);
            const std::string where = member.toStdString() + " in " + place.name;
            EXPECT_FALSE(log.contains(value)) << where << ":\n" << log.toStdString();
            // The entry was written, with the name and the mask in it, and
            // the neighbouring plain value as it was.
            EXPECT_TRUE(log.contains(member)) << where << ":\n" << log.toStdString();
            EXPECT_TRUE(log.contains(SecretMask::kMask)) << where << ":\n" << log.toStdString();
            // The form and URL places write the neighbour percent-encoded, so either spelling
            // counts.
            EXPECT_TRUE(log.contains("a@b") || log.contains("a%40b")) << where << ":\n"
                                                                      << log.toStdString();
        }
    }
}

// Three plain names in all eight places, each with a fixed value that must come through unmasked.
TEST_F(RequestLogMask, PlainNamesAndTheNumericResultCodeStayReadable) {
    for (const Place& place : places()) {
        for (const QString& member :
             {QStringLiteral("email"), QStringLiteral("deviceId"), QStringLiteral("name")}) {
            RequestOptions options = baseRequest();
            HttpReply reply;
            reply.statusCode = 200;
            TransportFailure failure = TransportFailure::other(QStringLiteral("none"));
            place.prepare(member, QStringLiteral("Plain7Value"), options, reply, failure);
            EXPECT_TRUE(logOf(options, reply, failure).contains("Plain7Value"))
                << member.toStdString() << " in " << place.name;
        }
    }
    RequestOptions options = baseRequest();
    HttpReply reply;
    reply.body = ReplyBody::fromJson(QJsonObject{{"code", 31}, {"msg", "ok"}});
    // "code" is a secret name, yet the numeric result code is expected verbatim, written compactly
    // as "code":31.
    EXPECT_TRUE(logOf(options, reply, TransportFailure::other("none")).contains(R"("code":31)"));
}
