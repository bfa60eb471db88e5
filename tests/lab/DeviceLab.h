#pragma once

// The device lab, root only: network namespaces for the computer ("client"),
// the relay and the device, and, where the topology has them, home routers
// with nftables.  The relay runs wireguard-go with the device's relay session
// and admits the computer's sessions as the cloud hands out networks; it
// routes between its links (it is the Internet here) and answers the address
// probe from its sessions.  The device namespace runs the device simulator
// (its own wireguard-go, console, control channel, bye listener) and, when
// asked, avahi with a private D-Bus.  Everything is unique per run and removed
// afterwards.
//
// sharedAddress: both behind one public address, a LAN between them
//
//   client ──"internet"── relay ──uplink── device
//      └──────────────"LAN"───────────────────┘
//
// twoHomes, symmetricComputer, plainMasquerade: each behind a home router of
// its own, both homes 192.168.50.0/24
//
//   client ── router C ──"internet"── relay ──uplink── router D ── device
//
// oneHomeHairpin: one home router for both, its LAN a bridge that drops the
// device's WireGuard port, a port forward with hairpin for it
//
//   client ──┐
//            bridge ─ router ──"internet"── relay
//   device ──┘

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
inline const QString kHomeGateway = QStringLiteral("192.168.50.1");
inline const int kClientWgPort = 51852;

// How the computer and the device reach the Internet.
enum class Topology {
    sharedAddress,
    // Each behind a home router: masquerade, unsolicited input dropped.
    twoHomes,
    // The computer's router a symmetric NAT (a new port per destination),
    // the device's as in twoHomes.
    symmetricComputer,
    // Both routers masquerade and drop nothing.
    plainMasquerade,
    // One home router for both, the device's WireGuard port blocked on the
    // LAN, forwarded on the router's public address with hairpin.
    oneHomeHairpin,
};

// Why the lab cannot run here (not root, a tool missing), or empty.
QString cannotRunReason();

class DeviceLab {
public:
    struct Options {
        QString framing = QStringLiteral("mixed"); // of the device's control answers
        Topology topology = Topology::sharedAddress;
        bool mdns = false;         // avahi in the device's namespace, for the announcement
        int pingAnswerDelayMs = 0; // the device's, as a slow device answers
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

    // The namespaces this lab made so far that are still there.
    QStringList leftovers() const;

    QString clientNs, relayNs, deviceNs;
    // The computer's home router and the device's (the same for one home).
    QString clientRouterNs, deviceRouterNs;
    QString clientInternetIf, clientLanIf, relayIf, deviceIf;
    QString dir;  // the lab's files
    QString home; // the client's home folder
    QString relayKey, relayPublic, devicePublic, deviceToken;
    QString error;

private:
    bool makeNamespace(const QString& ns);
    bool link(const QString& nsA, const QString& ifA, const QString& addrA, const QString& nsB,
              const QString& ifB, const QString& addrB);
    bool makeSharedLinks();
    bool makeHomeLinks(Topology topology);
    bool makeHairpinLinks();
    bool sysctl(const QString& ns, const QString& setting);
    bool nft(const QString& ns, const QByteArray& ruleset);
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
    Topology topology_ = Topology::sharedAddress;
    QStringList namespaces_;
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

// Bytes the computer's home router has counted so far on its "direct"
// (to the device's router, the device's WireGuard port) or "relay" flow.
qint64 routerFlowBytes(const QJsonObject& params, const QString& counter);

} // namespace lab
