#include "tools/cloud-sim/src/SimHttpServer.h"

#include "tools/cloud-sim/src/SimReply.h"

#include <QMetaEnum>

namespace cloudsim {

bool PendingReply::send(const SimReply& reply) {
    if (sent_ || !socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return false;
    sent_ = true;
    // The responder only knows the statuses of its own table.
    const auto meta = QMetaEnum::fromType<QHttpServerResponder::StatusCode>();
    const auto status = meta.valueToKey(reply.status)
                            ? QHttpServerResponder::StatusCode(reply.status)
                            : QHttpServerResponder::StatusCode::InternalServerError;
    responder_.write(reply.body, {{"Content-Type", reply.contentType}}, status);
    return true;
}

bool SimHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Numbered on its first request; the number stays with the socket.
    static const char* const kNumber = "simConnection";
    int number = socket->property(kNumber).toInt();
    if (number == 0) {
        number = ++connections_;
        socket->setProperty(kNumber, number);
    }
    handler_(request,
             std::make_shared<PendingReply>(makeResponder(request, socket), socket, number));
    return true;
}

} // namespace cloudsim
