/*
 * Asks the relay's address probe over UDP how the device's relay session looks from outside,
 * repeating the question until an answer or a deadline. Each query is a self-deleting QObject
 * child of the caller and reports once through its Done callback, with a Result or with nothing on
 * timeout.
 */
#include "tools/device-sim/src/PublicAddress.h"

#include "tools/device-sim/src/AddressProbe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>

namespace devicesim {

PublicAddress::PublicAddress(QObject* parent, Done done)
    : QObject(parent), done_(std::move(done)) {}

void PublicAddress::ask(QObject* parent, const QString& probeAddress, const QString& publicKey,
                        const QString& relayPort, int timeoutMs, Done done) {
    // Owned by parent until finish deletes it, so the query also goes away if its parent is
    // destroyed first.
    auto* query = new PublicAddress(parent, std::move(done));
    const QByteArray request =
        QJsonDocument(QJsonObject{{"publicKey", publicKey}, {"port", relayPort}})
            .toJson(QJsonDocument::Compact);
    const QHostAddress probe(probeAddress);
    const auto send = [query, request, probe] {
        query->socket_.writeDatagram(request, probe, AddressProbe::kPort);
    };
    connect(&query->socket_, &QUdpSocket::readyRead, query, [query] {
        // The first datagram with a non-empty clientIP and a port from 1 to 65535 (sent as text)
        // ends the query; other datagrams are skipped.
        while (query->socket_.hasPendingDatagrams()) {
            const QJsonObject answer =
                QJsonDocument::fromJson(query->socket_.receiveDatagram(4096).data()).object();
            const QString address = answer.value(QLatin1String("clientIP")).toString();
            const int port = answer.value(QLatin1String("clientPort")).toString().toInt();
            if (!address.isEmpty() && port > 0 && port < 65536) {
                query->finish(Result{address, port});
                return;
            }
        }
    });
    // A datagram may be lost on the way; the question is asked again.
    query->resend_.setInterval(300);
    // With the control server's 3000 ms deadline, the question goes out about ten times.
    connect(&query->resend_, &QTimer::timeout, query, send);
    query->deadline_.setSingleShot(true);
    connect(&query->deadline_, &QTimer::timeout, query, [query] { query->finish(std::nullopt); });
    // Any local IPv4 address, on a port the system picks.
    query->socket_.bind(QHostAddress::AnyIPv4, 0);
    send();
    query->resend_.start();
    query->deadline_.start(timeoutMs);
}

void PublicAddress::finish(const std::optional<Result>& result) {
    resend_.stop();
    deadline_.stop();
    socket_.close();
    // exchange empties done_, so the callback runs at most once even if finish is reached again
    // before deletion.
    if (Done done = std::exchange(done_, nullptr))
        done(result);
    deleteLater();
}

} // namespace devicesim
