/*
 * Prepares every cloud test case. SetUp writes device facts to scratch files and loads them,
 * starts an in-process simulator on a free port with a SimControl for its test endpoints, loads
 * the simulator's RSA key, points the cloud client at the simulator and installs a recording
 * notice and recording interceptor hooks. The session starts signed out. TearDown cancels requests
 * still in flight and uninstalls the notice. The helpers sign in through the API facade, filter
 * the simulator's request log and open RSA fields.
 */
#include "tests/cloud/CloudTestEnv.h"

#include "cloud/http/BaseDio.h"
#include "cloud/http/KvmDio.h"
#include "cloud/http/NetworkAccess.h"
#include "core/Paths.h"
#include "core/device/DesktopInfoSources.h"
#include "core/device/DesktopInfoUtil.h"
#include "core/storage/AppGlobalData.h"
#include "tests/support/TestSupport.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace cloudtest {

SimControl::SimControl(QString baseUrl) : baseUrl_(std::move(baseUrl)) {}

// Sends an HTTPS request that trusts the development CA on top of the default certificates,
// carrying a JSON content type and any method verb. It blocks on a nested event loop, records a
// network error as a test failure with the method, path and body, and returns the parsed object,
// which is empty when the body is not a JSON object.
QJsonObject SimControl::send(const QByteArray& method, const QString& path,
                             const QByteArray& body) {
    QNetworkRequest request(QUrl(baseUrl_ + path));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(
        QSslCertificate::fromPath(QStringLiteral(TESSARO_DEV_PKI_DIR "/ca.pem"), QSsl::Pem));
    request.setSslConfiguration(ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = nam_.sendCustomRequest(request, method, body);
    // The reply is awaited inside a coroutine so that QCoro::waitFor can drive it to completion.
    auto wait = [](QNetworkReply* r) -> QCoro::Task<void> { co_await r; };
    QCoro::waitFor(wait(reply));
    const QByteArray bytes = reply->readAll();
    EXPECT_EQ(reply->error(), QNetworkReply::NoError)
        << method.constData() << " " << path.toStdString() << ": " << bytes.toStdString();
    // The body has already been read, so the reply is handed to deleteLater.
    reply->deleteLater();
    return QJsonDocument::fromJson(bytes).object();
}

QJsonObject SimControl::post(const QString& path, const QJsonObject& body) {
    return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QJsonObject SimControl::get(const QString& path) {
    return send("GET", path, {});
}

QJsonObject SimControl::del(const QString& path) {
    return send("DELETE", path, {});
}

void CloudTest::SetUp() {
    const QString root = testsupport::scratchRoot();
    ASSERT_TRUE(testsupport::writeFile(root + "/hostname", "testhost\n"));
    ASSERT_TRUE(testsupport::writeFile(root + "/machine-id", "0123456789abcdef0123456789abcdef\n"));
    DesktopInfoSources::install(
        {.hostnameFile = root + "/hostname", .machineIdFile = root + "/machine-id"});
    // loadInfo runs after the sources are installed, so it reads the scratch files; a client id
    // must come out of them.
    DesktopInfoUtil::loadInfo();
    ASSERT_TRUE(DesktopInfoUtil::clientId().has_value());

    cloudsim::SimOptions options;
    // Port 0 lets the simulator take a free port. The control and the client are pointed at the
    // simulator only after the start, since baseUrl carries the chosen port.
    options.port = 0;
    options.echo = false;
    const cloudsim::StartResult started = sim.start(options);
    ASSERT_TRUE(started.ok) << started.error.toStdString();
    control = std::make_unique<SimControl>(sim.baseUrl());

    key = cloudsim::RsaPrivateKey::fromPem(testsupport::readFile(
        QStringLiteral(TESSARO_SOURCE_DIR "/tools/cloud-sim/keys/test_rsa_private.pem")));
    ASSERT_TRUE(key.has_value());

    sendTo(sim.baseUrl());
    UserNotice::install(&notice);
    AppGlobalData::cloudToken() = QString(); // signed out
    // The hooks only count calls and record the routes asked for, so tests can check them.
    KvmInterceptorHooks::install({
        .logOutHook = [this] { ++logOutCalls; },
        .closeConsoleHook = [this] { ++closeConsoleCalls; },
        .popUntilHook = [this](const QString& route) { popUntilRoutes << route; },
    });
}

void CloudTest::TearDown() {
    // A request the case left in flight ends here, not unanswered when the
    // process drops its network manager (its caller's frame would stay).
    NetworkAccess::cancelCurrentThreadRequests();
    UserNotice::install(nullptr);
}

void CloudTest::sendTo(const QString& baseUrl) {
    // The network check always reports the network as up.
    KvmDioOptions::install({.baseUrl = baseUrl, .networkCheck = [] { return true; }});
}

QString CloudTest::signIn(const QString& name, const QString& password) {
    const UntypedResponse result = await(api.login(name, password));
    // Gives an empty string when the call fails or its data is not a string.
    if (!result.successed() || !result.data || !result.data->isString())
        return QString();
    AppGlobalData::cloudToken() = result.data->toString();
    return result.data->toString();
}

QJsonArray CloudTest::requests(const QString& path) const {
    QJsonArray out;
    // Entries are kept by their "path" field; an empty path keeps every entry.
    for (const QJsonValue& entry : sim.requestLog())
        if (path.isEmpty() || entry.toObject().value("path").toString() == path)
            out.append(entry);
    return out;
}

QJsonObject CloudTest::lastRequest(const QString& path) const {
    const QJsonArray list = requests(path);
    // Gives an empty object when no request has been logged for the path.
    return list.isEmpty() ? QJsonObject() : list.last().toObject();
}

QString CloudTest::decrypt(const QString& base64) const {
    const std::optional<QByteArray> plain = key->decryptBase64(base64.toLatin1());
    // A field that fails to decrypt yields a marker text, so a comparison fails showing it.
    return plain ? QString::fromUtf8(*plain) : QStringLiteral("<does not open>");
}

QString CloudTest::logFileText() {
    return QString::fromUtf8(
        testsupport::readFile(Paths::logDir() + QStringLiteral("/tessaro_app_log.txt")));
}

} // namespace cloudtest
