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
    PendingReply(QHttpServerResponder&& responder, QTcpSocket* socket, int connection)
        : responder_(std::move(responder)), socket_(socket), connection_(connection) {}

    // False when the client is gone; the reply is then dropped.
    bool send(const SimReply& reply);
    // The number of the connection the request came on (1 for the first one).
    int connection() const { return connection_; }

private:
    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
    int connection_ = 0;
    bool sent_ = false;
};

// Hands every request, whatever its path or method, to one handler.
class SimHttpServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<void(const QHttpServerRequest&, std::shared_ptr<PendingReply>)>;

    explicit SimHttpServer(Handler handler, QObject* parent = nullptr)
        : QAbstractHttpServer(parent), handler_(std::move(handler)) {}

    // The connections that brought at least one request.
    int connections() const { return connections_; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    Handler handler_;
    int connections_ = 0;
};

} // namespace cloudsim
