#pragma once

// The device lab, root only: three network namespaces and three links.
//
//   client ──"internet"── relay ──uplink── device
//      └──────────────"LAN"───────────────────┘
//
// The relay runs wireguard-go with the device's relay session and admits the
// computer's sessions as the cloud hands out networks; it routes between
// them.  The relay also answers the address probe.  The device namespace runs
// the device simulator (its own wireguard-go, console, control channel, bye
// listener) and avahi with a private D-Bus.  Everything is unique per run and
// removed afterwards.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace lab {

// Addresses inside the lab's own namespaces.
inline const QString kClientInternet = QStringLiteral("100.64.0.2");
inline const QString kRelayInternet = QStringLiteral("100.64.0.1");
inline const QString kRelayUplink = QStringLiteral("100.64.1.1");
inline const QString kDeviceUplink = QStringLiteral("100.64.1.2");
inline const QString kClientLan = QStringLiteral("192.168.50.2");
inline const QString kDeviceLan = QStringLiteral("192.168.50.3");
inline const QString kRelayTunnel = QStringLiteral("10.88.0.1/16");
inline const QString kTunnelNetwork = QStringLiteral("10.88.0.0/16");
inline const int kRelayPort = 51820;
inline const int kDeviceWgPort = 51853;
// Device 20001 of the cloud simulator's demo data.
inline const QString kDeviceId = QStringLiteral("20001");
inline const QString kDeviceChannelIp = QStringLiteral("10.88.1.2");
inline const QString kDeviceMac = QStringLiteral("02:00:a1:00:00:01");
inline const QString kDeviceName = QStringLiteral("Lab KVM");

// Why the lab cannot run here (not root, a tool missing), or empty.
QString cannotRunReason();

class DeviceLab {
public:
    struct Options {
        QString framing = QStringLiteral("mixed"); // of the device's control answers
    };

    DeviceLab();
    ~DeviceLab();
    DeviceLab(const DeviceLab&) = delete;
    DeviceLab& operator=(const DeviceLab&) = delete;

    bool setUp(const Options& options);
    void tearDown();

    // What a run inside the client namespace needs to know of the lab.
    QJsonObject params() const;
    // The environment for a run in the client namespace: a home whose
    // certificate store trusts the lab's CA.
    QStringList clientEnvironment() const;

    QString clientNs, relayNs, deviceNs;
    QString clientInternetIf, clientLanIf, relayIf, deviceIf;
    QString dir;  // the lab's files
    QString home; // the client's home folder
    QString relayKey, relayPublic, devicePublic, deviceToken;
    QString error;

private:
    bool makeLinks();
    bool startRelay();
    bool makePki();
    bool startAvahi();
    bool startDevice(const Options& options);
    QProcess* spawn(const QString& logName, const QStringList& command,
                    const QStringList& env = {});
    bool step(const QStringList& ipArgs);
    bool fail(const QString& why);

    QString tag_;
    bool created_ = false;
    std::vector<std::unique_ptr<QProcess>> children_;
};

// Inside the relay namespace: lets a computer's session in (its key and
// tunnel address) so the relay routes between it and the device.
bool admitClient(const QJsonObject& params, const QString& publicKey, const QString& address,
                 QString* error);

// The device simulator's event lines so far.
QByteArray deviceEvents(const QJsonObject& params);

// Bytes sent so far over one of the client's links (in the client namespace).
qint64 txBytes(const QString& ifname);

} // namespace lab
