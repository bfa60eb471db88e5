#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTcpSocket>

// A static file host over HTTPS on loopback with the development PKI's
// localhost certificate: GET of a known path gives its bytes, anything else 404.
class StaticHost : public QAbstractHttpServer {
    Q_OBJECT
public:
    StaticHost();
    // The port, 0 when it could not listen.
    quint16 start();
    QString url(const QString& path) const;
    void put(const QString& path, const QByteArray& body,
             const QByteArray& contentType = "application/octet-stream");
    int hits(const QString& path) const { return hits_.value(path); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    struct File {
        QByteArray body;
        QByteArray contentType;
    };
    QHash<QString, File> files_;
    QHash<QString, int> hits_;
    quint16 port_ = 0;
};
