/*
 * Serves canned HTTPS responses on a loopback port, so download tests can control the status, the
 * announced length and where the body stops. start loads the development key and certificate,
 * configures the server and listens. onConnection takes each accepted socket. onReadyRead collects
 * that socket's bytes in buffers_ until a whole header block has arrived, records the request,
 * then answers from routes_. A socket's buffer entry is dropped, and the socket deleted, when it
 * disconnects.
 */
#include "tests/remote/TestFileServer.h"

#include "tests/support/TestSupport.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

bool TestFileServer::start() {
    const QByteArray keyPem =
        testsupport::readFile(QStringLiteral(TESSARO_DEV_PKI_DIR "/server.key"));
    // The key file's algorithm is not fixed: RSA is tried first, then EC. A key that parses as
    // neither makes start return false before anything listens.
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    const auto certs =
        QSslCertificate::fromPath(QStringLiteral(TESSARO_DEV_PKI_DIR "/server.pem"), QSsl::Pem);
    if (key.isNull() || certs.isEmpty())
        return false;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(certs);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // the client is not asked for a certificate
    server_.setSslConfiguration(config);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &TestFileServer::onConnection);
    // Port 0 lets the system choose a free port; port() reads it back once listen has succeeded.
    return server_.listen(QHostAddress::LocalHost, 0);
}

void TestFileServer::onConnection() {
    while (server_.hasPendingConnections()) {
        // Accepted connections are expected as QSslSocket objects; anything else is skipped rather
        // than used.
        auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
        if (!socket)
            continue;
        // With the server object as parent, a socket that never disconnects is still deleted with
        // the server.
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestFileServer::onReadyRead(QSslSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // Only the header block is parsed and any request body is not interpreted. Bytes after the
    // blank line stay in the buffer for the next request on that socket.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // end + 4 drops the headers together with the four-byte blank line that ends them.
    buffer.remove(0, end + 4);
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = QString::fromLatin1(first.value(0));
    request.path = QString::fromLatin1(first.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    requests_.append(request);

    const auto it = routes_.constFind(request.path);
    // An unregistered path gets a 404 with a short body, and it is still recorded in requests_.
    const Route route = it != routes_.constEnd() ? *it : Route{404, "not found"};
    // Example: a 10 MiB body with sendBytes at 2 MiB and announcedLength at the body size tells
    // the client 10 MiB but sends 2 MiB, so the client waits mid-body.
    const qint64 announced = route.announcedLength >= 0 ? route.announcedLength : route.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n" +
                      "Content-Type: application/octet-stream\r\n" +
                      "Content-Length: " + QByteArray::number(announced) + "\r\n";
    // Only a complete send closes the connection. A partial send leaves it open unless cut is set.
    if (route.sendBytes < 0)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);
    socket->write(route.sendBytes < 0 ? route.body : route.body.left(route.sendBytes));
    if (route.sendBytes < 0 || route.cut)
        socket->disconnectFromHost();
}
