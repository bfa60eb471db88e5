/*
 * Serves registered byte bodies over HTTPS on a loopback port the system picks, counting requests
 * per path. start loads the development certificate and key and enables TLS before listening; put
 * registers bodies by path, url builds links to them, and handleRequest answers each request from
 * that table or with 404.
 */
#include "tests/settings/StaticHost.h"

#include "tests/support/TestSupport.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

StaticHost::StaticHost() = default;

quint16 StaticHost::start() {
    const auto certs = QSslCertificate::fromData(
        testsupport::readFile(QStringLiteral(TESSARO_DEV_PKI_DIR "/server.pem")), QSsl::Pem);
    const QByteArray keyPem =
        testsupport::readFile(QStringLiteral(TESSARO_DEV_PKI_DIR "/server.key"));
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    // The key's algorithm is not known in advance, so RSA is tried first and elliptic curve
    // second; if both fail, start returns 0 without listening.
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (certs.isEmpty() || key.isNull())
        return 0;
    sslSetup(certs.first(), key);
    port_ = listen(QHostAddress::LocalHost, 0);
    return port_;
}

QString StaticHost::url(const QString& path) const {
    return QStringLiteral("https://localhost:%1%2").arg(port_).arg(path);
}

void StaticHost::put(const QString& path, const QByteArray& body, const QByteArray& contentType) {
    files_.insert(path, File{body, contentType});
}

bool StaticHost::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString path = request.url().path();
    // Counted before the lookup, so requests for unknown paths are counted too.
    hits_[path] += 1;
    QHttpServerResponder responder = makeResponder(request, socket);
    const auto it = files_.constFind(path);
    if (it == files_.constEnd()) {
        responder.write(QByteArray("not found"), {{"Content-Type", "text/plain"}},
                        QHttpServerResponder::StatusCode::NotFound);
        return true;
    }
    responder.write(it->body, {{"Content-Type", it->contentType}},
                    QHttpServerResponder::StatusCode::Ok);
    return true;
}
