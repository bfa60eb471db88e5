/*
 * Serves a device's web console over HTTPS on its channel address, port 443. start() loads the
 * certificate and RSA key, then listens. handleRequest answers only GET. The root page sets an
 * auth_token cookie holding the device token, and the status and log routes then require that
 * cookie. The terminal route takes the token from the authToken query item instead. The page's
 * script posts its messages to whichever host bridge is present.
 */
#include "tools/device-sim/src/ConsoleServer.h"

#include "tools/device-sim/src/Tools.h"

#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QUrlQuery>

namespace devicesim {

using Status = QHttpServerResponder::StatusCode;

// Only the first certificate in the file is used. The key must be RSA in PEM, or start fails
// before listening.
bool ConsoleServer::start(QString* error) {
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(config_.certFile);
    QFile keyFile(config_.keyFile);
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("console: no certificate or key");
        return false;
    }
    const QSslKey key(&keyFile, QSsl::Rsa);
    if (key.isNull()) {
        *error = QStringLiteral("console: the key is not an RSA key in PEM");
        return false;
    }
    sslSetup(certs.first(), key);
    // listen() returns the bound port, so 0 means failure.
    if (listen(QHostAddress(config_.channelIp), 443) == 0) {
        *error = QStringLiteral("console: cannot listen on ") + config_.channelIp + ":443";
        return false;
    }
    return true;
}

// Looks for an exact "auth_token=<token>" part among the semicolon-separated cookies, trimming
// spaces around each part. With token "x", the header "a=1; auth_token=x" matches.
bool ConsoleServer::signedIn(const QHttpServerRequest& request) const {
    const QByteArray cookies = request.value(QByteArrayLiteral("cookie"));
    for (const QByteArray& part : cookies.split(';'))
        if (part.trimmed() == "auth_token=" + config_.deviceToken.toUtf8())
            return true;
    return false;
}

bool ConsoleServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString path = request.url().path();
    report(QStringLiteral("console GET ") + path + QStringLiteral(" from ") +
           socket->peerAddress().toString());
    // Created before the method check, so every branch answers through the same responder.
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.method() != QHttpServerRequest::Method::Get) {
        responder.write(QByteArrayLiteral("method not allowed\n"), {{"Content-Type", "text/plain"}},
                        Status::MethodNotAllowed);
        return true;
    }
    if (path == QLatin1String("/")) {
        // The root page needs no sign-in; loading it is what hands the client its cookie.
        responder.write(consolePage(),
                        {{"Content-Type", "text/html; charset=utf-8"},
                         {"Set-Cookie", "auth_token=" + config_.deviceToken.toUtf8() +
                                            "; Path=/; Secure; SameSite=Strict"},
                         {"Cache-Control", "no-store"}},
                        Status::Ok);
    } else if (path == QLatin1String("/api/status")) {
        // Without the cookie the JSON route answers 401 with a JSON body, while the download route
        // below answers with plain text.
        if (!signedIn(request)) {
            responder.write(QByteArrayLiteral("{\"error\":\"sign in\"}"),
                            {{"Content-Type", "application/json"}}, Status::Unauthorized);
            return true;
        }
        responder.write(QJsonDocument(QJsonObject{{"name", config_.name}, {"ok", true}})
                            .toJson(QJsonDocument::Compact),
                        {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                        Status::Ok);
    } else if (path == QLatin1String("/api/download/kvm_log.zip")) {
        if (!signedIn(request)) {
            responder.write(QByteArrayLiteral("sign in\n"), {{"Content-Type", "text/plain"}},
                            Status::Unauthorized);
            return true;
        }
        // The body is kLogFileSize bytes cycling from a to z: byte 0 is 'a', byte 25 is 'z', and
        // byte 26 is 'a' again.
        QByteArray body(kLogFileSize, '\0');
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char('a' + i % 26);
        responder.write(body, {{"Content-Type", "application/zip"}}, Status::Ok);
    } else if (path == QLatin1String("/webterm/")) {
        // This route ignores the cookie. Only the authToken query item grants access.
        const QString token = QUrlQuery(request.url()).queryItemValue(QStringLiteral("authToken"));
        if (token != config_.deviceToken) {
            responder.write(QByteArrayLiteral("sign in\n"), {{"Content-Type", "text/plain"}},
                            Status::Unauthorized);
            return true;
        }
        responder.write(QByteArrayLiteral("<!DOCTYPE html><html><head><title>Terminal</title>"
                                          "</head><body><pre>$ </pre></body></html>"),
                        {{"Content-Type", "text/html; charset=utf-8"}}, Status::Ok);
    } else {
        responder.write(QByteArrayLiteral("not found\n"), {{"Content-Type", "text/plain"}},
                        Status::NotFound);
    }
    // Every route returns true, so every request counts as handled here.
    return true;
}

// The device name is HTML-escaped before it fills both %1 places. The page starts on "relay"; each
// setP2pStatus call is recorded in window.p2pStatuses and switches the label.
QByteArray ConsoleServer::consolePage() const {
    QString name = config_.name.toHtmlEscaped();
    // The page speaks to whichever host bridge is there; setP2pStatus is called by the host.
    return QStringLiteral(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>KVM Console - %1</title></head>
<body>
<h1 id="name">%1</h1>
<p>Path: <span id="path">relay</span></p>
<button id="download">Download log</button>
<script>
function post(text) {
  if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(text);
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.KVM)
    window.webkit.messageHandlers.KVM.postMessage(text);
}
window.p2pStatuses = [];
window.setP2pStatus = function (direct) {
  window.p2pStatuses.push(direct);
  document.getElementById('path').textContent = direct ? 'direct' : 'relay';
};
window.addEventListener('load', function () {
  if (document.cookie.indexOf('auth_token=') >= 0)
    post(JSON.stringify({type: 'login_success'}));
});
document.getElementById('download').addEventListener('click', function () {
  post(JSON.stringify({type: 'download_file',
                       payload: {url: '/api/download/kvm_log.zip', fileName: 'kvm_log.zip'}}));
});
</script>
</body></html>
)")
        .arg(name)
        .toUtf8();
}

} // namespace devicesim
