#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QString>

// A small HTTPS file server on loopback with the development certificate.
// Each path answers with a status and a body; a route may announce more
// bytes than it sends and then hold the connection open.
class TestFileServer : public QObject {
    Q_OBJECT
public:
    struct Route {
        int status = 200;
        QByteArray body;
        // Content-Length sent; -1: the body's size.
        qint64 announcedLength = -1;
        // Bytes sent of the body; -1: all of it, then the connection closes.
        qint64 sendBytes = -1;
        // After the bytes sent, the connection is cut mid-body.
        bool cut = false;
    };
    struct Request {
        QString method;
        QString path;
        QMap<QByteArray, QByteArray> headers; // lower-case names
    };

    bool start();
    quint16 port() const { return server_.serverPort(); }
    void addRoute(const QString& path, Route route) { routes_.insert(path, std::move(route)); }
    const QList<Request>& requests() const { return requests_; }

private:
    void onConnection();
    void onReadyRead(QSslSocket* socket);

    QSslServer server_;
    QMap<QString, Route> routes_;
    QList<Request> requests_;
    QMap<QSslSocket*, QByteArray> buffers_;
};
