#pragma once

#include <QAbstractHttpServer>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <functional>
#include <memory>

namespace cloudsim {

struct SimReply;

// A reply that may be written later (delays): the responder and a guard on
// its socket, which goes away when the client hangs up first.
class PendingReply {
public:
    PendingReply(QHttpServerResponder&& responder, QTcpSocket* socket)
        : responder_(std::move(responder)), socket_(socket) {}

    // False when the client is gone; the reply is then dropped.
    bool send(const SimReply& reply);

private:
    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
    bool sent_ = false;
};

// Hands every request, whatever its path or method, to one handler.
class SimHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<void(const QHttpServerRequest&, std::shared_ptr<PendingReply>)>;

    explicit SimHttpServer(Handler handler, QObject* parent = nullptr)
        : QAbstractHttpServer(parent), handler_(std::move(handler)) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    Handler handler_;
};

} // namespace cloudsim
