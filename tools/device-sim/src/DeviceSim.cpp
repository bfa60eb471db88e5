/*
 * Builds one simulated device from its configuration and starts its parts in order: the WireGuard
 * interface, the console, the control channel, and a UDP listener for bye notices on the tunnel
 * address. Last comes an mDNS announcement, run as an avahi-publish child process. A valid bye
 * removes the computer's direct peer through the control server. The destructor stops the
 * announcement before taking the interface down.
 */
#include "tools/device-sim/src/DeviceSim.h"

#include "tools/device-sim/src/Tools.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>

namespace devicesim {

DeviceSim::DeviceSim(const DeviceConfig& config, QObject* parent)
    : QObject(parent), config_(config), wg_(config), console_(config), control_(config, wg_) {
    connect(&bye_, &QUdpSocket::readyRead, this, &DeviceSim::onBye);
}

DeviceSim::~DeviceSim() {
    // Asks the announcer to end and waits up to 2 s, then kills it and waits another second.
    if (mdns_.state() != QProcess::NotRunning) {
        mdns_.terminate();
        if (!mdns_.waitForFinished(2000))
            mdns_.kill();
        mdns_.waitForFinished(1000);
    }
    wg_.stop();
}

bool DeviceSim::start(QString* error) {
    // The tunnel address exists once the interface is up; everything else binds to it.
    if (!wg_.start(error) || !console_.start(error) || !control_.listen(error))
        return false;
    if (!bye_.bind(QHostAddress(config_.channelIp), kByePort)) {
        *error = QStringLiteral("bye listener: ") + bye_.errorString();
        return false;
    }
    return announce(error);
}

void DeviceSim::onBye() {
    while (bye_.hasPendingDatagrams()) {
        // Each datagram is read up to 4096 bytes; text that is not a JSON object gives an empty
        // object and is refused below.
        const QNetworkDatagram d = bye_.receiveDatagram(4096);
        const QJsonObject o = QJsonDocument::fromJson(d.data()).object();
        // Only an object whose single member is api with this value counts as a bye; any extra
        // member also refuses it.
        if (o.size() != 1 || o.value(QLatin1String("api")).toString() != "/p2p/peer/remove") {
            report(QStringLiteral("bye refused from ") + d.senderAddress().toString());
            continue;
        }
        ++byes_;
        report(QStringLiteral("bye %1 from %2").arg(byes_).arg(d.senderAddress().toString()));
        control_.dropDirectPeer(QStringLiteral("bye"));
    }
}

bool DeviceSim::announce(QString* error) {
    // Without the publisher or a system bus address the device runs unannounced, and that is not
    // an error.
    if (!QFileInfo(kAvahiPublish).isExecutable() ||
        qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS")) {
        report(QStringLiteral("mdns off: needs avahi-publish and DBUS_SYSTEM_BUS_ADDRESS"));
        return true;
    }
    mdns_.setProcessChannelMode(QProcess::MergedChannels);
    connect(&mdns_, &QProcess::readyRead, this, [this] {
        const QByteArray out = mdns_.readAll();
        if (out.contains("Established under name"))
            report(QStringLiteral("mdns announced"));
    });
    // The announcement carries the MAC text Base64-encoded.
    const QString mac = QString::fromLatin1(config_.mac.toLatin1().toBase64());
    mdns_.start(kAvahiPublish,
                {QStringLiteral("-s"), config_.name, QStringLiteral("_veltrix._tcp"),
                 QStringLiteral("443"), QStringLiteral("G=1"),
                 QStringLiteral("mn=") + config_.model, QStringLiteral("mac=") + mac,
                 QStringLiteral("t=0x0005"), QStringLiteral("devid=") + config_.deviceId,
                 QStringLiteral("v=") + config_.version});
    // Only the start is awaited; "mdns announced" comes later, when the publisher's merged output
    // reports the name.
    if (!mdns_.waitForStarted(5000)) {
        *error = QStringLiteral("avahi-publish did not start");
        return false;
    }
    return true;
}

} // namespace devicesim
