/*
 * Answers UDP probes on kPort by asking the tool named kWg where a peer's session on the interface
 * currently comes from. Each datagram is parsed as JSON and checked for a key that decodes to 32
 * bytes. Its port must equal the interface's listen port. A probe that passes is answered with the
 * peer's endpoint split into address and port. Every other outcome is only reported, never
 * answered. Each answered probe runs the tool twice: once for the listen port and once inside
 * sessionEndpoint.
 */
#include "tools/device-sim/src/AddressProbe.h"

#include "tools/device-sim/src/Tools.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>

namespace devicesim {

AddressProbe::AddressProbe(QString interfaceName, QObject* parent)
    : QObject(parent), interfaceName_(std::move(interfaceName)) {
    connect(&socket_, &QUdpSocket::readyRead, this, &AddressProbe::onReadyRead);
}

bool AddressProbe::listen(const QString& address, QString* error) {
    // Binds to the given address only. On failure *error gets the socket's message, and nothing is
    // listening.
    if (socket_.bind(QHostAddress(address), kPort))
        return true;
    *error = QStringLiteral("address probe: ") + socket_.errorString();
    return false;
}

std::optional<QString> AddressProbe::sessionEndpoint(const QString& interfaceName,
                                                     const QString& publicKey) {
    const ToolRun r =
        runTool(kWg, {QStringLiteral("show"), interfaceName, QStringLiteral("endpoints")});
    if (r.exitCode != 0)
        return std::nullopt;
    // Each output line is expected to be a key and an endpoint separated by a tab. An endpoint of
    // "(none)" counts as no session.
    for (const QByteArray& line : r.out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (fields.size() == 2 && QString::fromLatin1(fields[0]) == publicKey &&
            fields[1] != "(none)")
            return QString::fromLatin1(fields[1]);
    }
    return std::nullopt;
}

void AddressProbe::onReadyRead() {
    while (socket_.hasPendingDatagrams()) {
        // Reads up to 4096 bytes per datagram. The loop drains every pending datagram, so none
        // waits for the next readyRead.
        const QNetworkDatagram d = socket_.receiveDatagram(4096);
        const QString from = d.senderAddress().toString() + u':' + QString::number(d.senderPort());
        // Bad JSON gives an empty object, which fails the key check below.
        const QJsonObject request = QJsonDocument::fromJson(d.data()).object();
        const QString key = request.value(QLatin1String("publicKey")).toString();
        const QString port = request.value(QLatin1String("port")).toString();
        // A relay answers only what names a key and its tunnel port.
        if (QByteArray::fromBase64(key.toLatin1()).size() != 32 || port.toUInt() == 0) {
            report(QStringLiteral("probe refused from ") + from);
            continue;
        }
        const ToolRun listen =
            runTool(kWg, {QStringLiteral("show"), interfaceName_, QStringLiteral("listen-port")});
        // Text comparison with the interface's current listen port, so the request must give the
        // port exactly as the tool prints it.
        if (listen.exitCode != 0 || QString::fromLatin1(listen.out.trimmed()) != port) {
            report(QStringLiteral("probe for port ") + port + QStringLiteral(" unanswered from ") +
                   from);
            continue;
        }
        // The session's endpoint, "a.b.c.d:port" (or "[v6]:port").
        const std::optional<QString> endpoint = sessionEndpoint(interfaceName_, key);
        // A missing endpoint gives -1 and one starting with ':' gives 0; both are refused.
        const qsizetype colon = endpoint ? endpoint->lastIndexOf(u':') : -1;
        if (colon <= 0) {
            report(QStringLiteral("probe for a key without a session from ") + from);
            continue;
        }
        QString address = endpoint->left(colon);
        // lastIndexOf leaves IPv6 colons in the address, and the brackets are stripped here.
        // "[fd00::1]:51820" answers clientIP "fd00::1" and clientPort "51820".
        if (address.startsWith(u'[') && address.endsWith(u']'))
            address = address.mid(1, address.size() - 2);
        const QString clientPort = endpoint->mid(colon + 1);
        const QByteArray reply = "{\"clientIP\":\"" + address.toLatin1() + "\",\"clientPort\":\"" +
                                 clientPort.toLatin1() + "\"}";
        // The reply goes to the datagram's sender, not to the endpoint found.
        socket_.writeDatagram(reply, d.senderAddress(), quint16(d.senderPort()));
        report(QStringLiteral("probe from ") + from + QStringLiteral(" answered ") + *endpoint);
    }
}

} // namespace devicesim
