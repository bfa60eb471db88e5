#include "AddressProbe.h"

#include "Tools.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>

namespace devicesim {

AddressProbe::AddressProbe(QObject* parent) : QObject(parent) {
    connect(&socket_, &QUdpSocket::readyRead, this, &AddressProbe::onReadyRead);
}

bool AddressProbe::listen(const QString& address, QString* error) {
    if (socket_.bind(QHostAddress(address), kPort))
        return true;
    *error = QStringLiteral("address probe: ") + socket_.errorString();
    return false;
}

void AddressProbe::onReadyRead() {
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_.receiveDatagram(4096);
        const QJsonObject request = QJsonDocument::fromJson(d.data()).object();
        const QString key = request.value(QLatin1String("publicKey")).toString();
        bool portOk = false;
        request.value(QLatin1String("port")).toString().toUInt(&portOk);
        // A relay answers only what names a key and its tunnel port.
        if (QByteArray::fromBase64(key.toLatin1()).size() != 32 || !portOk) {
            report(QStringLiteral("probe refused from ") + d.senderAddress().toString());
            continue;
        }
        QHostAddress sender = d.senderAddress();
        if (sender.protocol() == QAbstractSocket::IPv6Protocol) {
            bool v4 = false;
            const quint32 a = sender.toIPv4Address(&v4);
            if (v4)
                sender = QHostAddress(a);
        }
        const QByteArray reply = "{\"clientIP\":\"" + sender.toString().toLatin1() +
                                 "\",\"clientPort\":\"" + QByteArray::number(d.senderPort()) +
                                 "\"}";
        socket_.writeDatagram(reply, d.senderAddress(), quint16(d.senderPort()));
        report(QStringLiteral("probe from ") + sender.toString() + u':' +
               QString::number(d.senderPort()));
    }
}

} // namespace devicesim
