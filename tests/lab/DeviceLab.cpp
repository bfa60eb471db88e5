#include "DeviceLab.h"

#include "NetnsLab.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <unistd.h>

namespace lab {

using netnslab::kIp;
using netnslab::kWg;
using netnslab::kWireGuardGo;
using netnslab::run;

namespace {

const QString kOpenssl = QStringLiteral("/usr/bin/openssl");
const QString kCertutil = QStringLiteral("/usr/bin/certutil");
const QString kDbusDaemon = QStringLiteral("/usr/bin/dbus-daemon");
const QString kAvahiDaemon = QStringLiteral("/usr/sbin/avahi-daemon");
const QString kAvahiPublish = QStringLiteral("/usr/bin/avahi-publish");
const QString kUnshare = QStringLiteral("/usr/bin/unshare");
const QString kSysctl = QStringLiteral("/usr/sbin/sysctl");

bool writeFile(const QString& path, const QByteArray& data) {
    return testsupport::writeFile(path, data) &&
           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

QString cannotRunReason() {
    if (const QString why = netnslab::cannotRunReason(); !why.isEmpty())
        return why;
    for (const QString& tool :
         {kOpenssl, kCertutil, kDbusDaemon, kAvahiDaemon, kAvahiPublish, kUnshare, kSysctl})
        if (!QFileInfo(tool).isExecutable())
            return tool + QStringLiteral(" is not installed");
    if (!QFileInfo(testsupport::binPath(QStringLiteral("tessaro-device-sim"))).isExecutable())
        return QStringLiteral("tessaro-device-sim is not built");
    return {};
}

DeviceLab::DeviceLab() {
    tag_ = netnslab::uniqueTag();
    clientNs = "tsl-c-" + tag_;
    relayNs = "tsl-r-" + tag_;
    deviceNs = "tsl-d-" + tag_;
    clientInternetIf = "lci" + tag_;
    clientLanIf = "lcl" + tag_;
    relayIf = "lwr" + tag_;
    deviceIf = "lwd" + tag_;
}

DeviceLab::~DeviceLab() {
    tearDown();
}

bool DeviceLab::setUp(const Options& options) {
    created_ = true;
    dir = testsupport::scratchRoot() + QStringLiteral("/lab-") + tag_;
    home = dir + QStringLiteral("/home");
    if (!QDir().mkpath(home))
        return fail("cannot make " + home);
    return makeLinks() && startRelay() && makePki() && startAvahi() && startDevice(options);
}

bool DeviceLab::makeLinks() {
    const QString relayInternetIf = "lri" + tag_, relayUplinkIf = "lru" + tag_,
                  deviceUplinkIf = "ldu" + tag_, deviceLanIf = "ldl" + tag_;
    for (const QString& ns : {clientNs, relayNs, deviceNs})
        if (!step({"netns", "add", ns}) || !step({"-n", ns, "link", "set", "lo", "up"}))
            return false;
    struct Link {
        QString nsA, ifA, addrA, nsB, ifB, addrB;
    };
    const QList<Link> links = {
        {clientNs, clientInternetIf, kClientInternet, relayNs, relayInternetIf, kRelayInternet},
        {deviceNs, deviceUplinkIf, kDeviceUplink, relayNs, relayUplinkIf, kRelayUplink},
        {clientNs, clientLanIf, kClientLan, deviceNs, deviceLanIf, kDeviceLan},
    };
    for (const Link& l : links) {
        if (!step({"link", "add", l.ifA, "netns", l.nsA, "type", "veth", "peer", "name", l.ifB,
                   "netns", l.nsB}) ||
            !step({"-n", l.nsA, "address", "add", l.addrA + "/24", "dev", l.ifA}) ||
            !step({"-n", l.nsB, "address", "add", l.addrB + "/24", "dev", l.ifB}) ||
            !step({"-n", l.nsA, "link", "set", l.ifA, "up"}) ||
            !step({"-n", l.nsB, "link", "set", l.ifB, "up"}))
            return false;
    }
    // The computer's default route is its local network (the gateway lookup
    // reports the LAN address); the relay is on the other link.
    return step({"-n", clientNs, "route", "add", "default", "via", kDeviceLan}) &&
           step({"-n", deviceNs, "route", "add", "default", "via", kRelayUplink});
}

bool DeviceLab::startRelay() {
    relayKey = netnslab::makeKey();
    relayPublic = netnslab::publicKeyOf(relayKey);
    const QString deviceKey = netnslab::makeKey();
    devicePublic = netnslab::publicKeyOf(deviceKey);
    if (relayPublic.size() != 44 || devicePublic.size() != 44)
        return fail("wg genkey/pubkey failed");
    if (!writeFile(dir + "/device.key", deviceKey.toLatin1() + '\n'))
        return fail("cannot write the device key");

    // A relay node routes between the sessions it holds.
    if (run(kIp, {"netns", "exec", relayNs, kSysctl, "-q", "-w", "net.ipv4.ip_forward=1"})
            .exitCode != 0)
        return fail("relay: ip_forward");
    spawn("relay-wg.log", {relayNs, kWireGuardGo, "-f", relayIf});
    if (!testsupport::waitUntil(
            [&] { return QFileInfo::exists("/var/run/wireguard/" + relayIf + ".sock"); }, 10000))
        return fail("relay wireguard-go made no interface");
    const netnslab::ProcessRun set =
        run(kIp,
            {"netns", "exec", relayNs, kWg, "set", relayIf, "listen-port",
             QString::number(kRelayPort), "private-key", "/dev/stdin", "peer", devicePublic,
             "allowed-ips", kDeviceChannelIp + "/32"},
            relayKey.toLatin1() + '\n');
    if (set.exitCode != 0)
        return fail("relay wg set: " + QString::fromLocal8Bit(set.out));
    if (!step({"-n", relayNs, "address", "add", kRelayTunnel, "dev", relayIf}) ||
        !step({"-n", relayNs, "link", "set", relayIf, "up"}))
        return false;

    QProcess* probe = spawn("probe.log", {relayNs, testsupport::binPath("tessaro-device-sim"),
                                          "probe", "--listen", kRelayInternet});
    if (!testsupport::waitUntil(
            [&] {
                return testsupport::readFile(dir + "/probe.log").contains(" ready\n") ||
                       probe->state() == QProcess::NotRunning;
            },
            10000) ||
        probe->state() == QProcess::NotRunning)
        return fail("address probe: " +
                    QString::fromLocal8Bit(testsupport::readFile(dir + "/probe.log")));
    return true;
}

bool DeviceLab::makePki() {
    // A CA of the lab's own, trusted by the client's certificate store, and the
    // console's certificate for the device's tunnel address.
    const QString ext = dir + "/device.ext";
    if (!testsupport::writeFile(ext, "basicConstraints=CA:FALSE\n"
                                     "keyUsage=digitalSignature,keyEncipherment\n"
                                     "extendedKeyUsage=serverAuth\n"
                                     "subjectAltName=IP:" +
                                         kDeviceChannelIp.toLatin1() + "\n"))
        return fail("cannot write " + ext);
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
         "/CN=Tessaro Lab CA", "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + kDeviceChannelIp, "-keyout",
         dir + "/console.key", "-out", dir + "/console.csr"},
        {"x509", "-req", "-in", dir + "/console.csr", "-CA", dir + "/ca.pem", "-CAkey",
         dir + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile", ext, "-out",
         dir + "/console.pem"},
    };
    for (const QStringList& args : steps) {
        const netnslab::ProcessRun r = run(kOpenssl, args, {}, 30000);
        if (r.exitCode != 0)
            return fail("openssl " + args.first() + ": " + QString::fromLocal8Bit(r.out));
    }
    const QString nssdb = home + "/.pki/nssdb";
    QDir().mkpath(nssdb);
    const netnslab::ProcessRun init =
        run(kCertutil, {"-N", "-d", "sql:" + nssdb, "--empty-password"});
    const netnslab::ProcessRun add =
        run(kCertutil, {"-A", "-d", "sql:" + nssdb, "-n", "Tessaro Lab CA", "-t", "C,,", "-i",
                        dir + "/ca.pem"});
    if (init.exitCode != 0 || add.exitCode != 0)
        return fail("certutil: " + QString::fromLocal8Bit(init.out + add.out));
    return true;
}

bool DeviceLab::startAvahi() {
    const QString bus = dir + "/bus";
    if (!testsupport::writeFile(
            dir + "/bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>unix:path=" +
                bus.toUtf8() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                "<allow receive_sender=\"*\"/></policy></busconfig>\n") ||
        !testsupport::writeFile(dir + "/avahi.conf",
                                "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=ldl" +
                                    tag_.toLatin1() +
                                    "\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                                    "[publish]\npublish-hinfo=no\npublish-workstation=no\n"))
        return fail("cannot write the avahi set-up");
    spawn("dbus.log", {deviceNs, kDbusDaemon, "--config-file=" + dir + "/bus.conf", "--nofork"});
    if (!testsupport::waitUntil([&] { return QFileInfo::exists(bus); }, 10000))
        return fail("dbus-daemon made no socket");
    // avahi-daemon keeps its pid and socket under /run: it gets a /run of its own.
    spawn("avahi.log",
          {deviceNs, kUnshare, "--mount", "--propagation", "private", "/bin/sh", "-c",
           "mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon && exec " + kAvahiDaemon +
               " -f " + dir + "/avahi.conf --no-drop-root --no-chroot --no-rlimits"},
          {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + bus});
    if (!testsupport::waitUntil(
            [&] {
                return testsupport::readFile(dir + "/avahi.log")
                    .contains("Server startup complete");
            },
            20000))
        return fail("avahi-daemon: " +
                    QString::fromLocal8Bit(testsupport::readFile(dir + "/avahi.log")));
    return true;
}

bool DeviceLab::startDevice(const Options& options) {
    deviceToken = QStringLiteral("lab-device-token-") + tag_;
    const QJsonObject config{
        {"interface", deviceIf},
        {"privateKeyFile", dir + "/device.key"},
        {"channelIp", kDeviceChannelIp},
        {"prefixLength", 16},
        {"listenPort", kDeviceWgPort},
        {"relayPublicKey", relayPublic},
        {"relayEndpoint", kRelayUplink + ":" + QString::number(kRelayPort)},
        {"relayAllowedIps", kTunnelNetwork},
        {"lanAddress", kDeviceLan},
        // Both ends sit behind one public address; the relay sees the computer's.
        {"publicAddress", kClientInternet},
        {"cert", dir + "/console.pem"},
        {"key", dir + "/console.key"},
        {"deviceToken", deviceToken},
        {"name", kDeviceName},
        {"mac", kDeviceMac},
        {"deviceId", QStringLiteral("LAB") + tag_},
        {"framing", options.framing},
    };
    if (!writeFile(dir + "/device.json", QJsonDocument(config).toJson()))
        return fail("cannot write the device set-up");
    QProcess* device = spawn("device.log",
                             {deviceNs, testsupport::binPath("tessaro-device-sim"), "device",
                              "--config", dir + "/device.json"},
                             {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir + "/bus"});
    if (!testsupport::waitUntil(
            [&] {
                const QByteArray log = testsupport::readFile(dir + "/device.log");
                return log.contains(" ready\n") || device->state() == QProcess::NotRunning;
            },
            15000) ||
        device->state() == QProcess::NotRunning)
        return fail("device simulator: " +
                    QString::fromLocal8Bit(testsupport::readFile(dir + "/device.log")));
    return true;
}

QJsonObject DeviceLab::params() const {
    return {{"dir", dir},
            {"relayNs", relayNs},
            {"relayIf", relayIf},
            {"relayKey", relayKey},
            {"relayPublic", relayPublic},
            {"devicePublic", devicePublic},
            {"deviceToken", deviceToken},
            {"clientLanIf", clientLanIf},
            {"clientInternetIf", clientInternetIf}};
}

QStringList DeviceLab::clientEnvironment() const {
    return {"HOME=" + home, "QTWEBENGINE_DISABLE_SANDBOX=1"};
}

QProcess* DeviceLab::spawn(const QString& logName, const QStringList& command,
                           const QStringList& env) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env)
        e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    p->setProcessEnvironment(e);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setStandardOutputFile(dir + u'/' + logName);
    p->start(kIp, QStringList{"netns", "exec"} + command);
    p->waitForStarted(5000);
    children_.push_back(std::move(p));
    return children_.back().get();
}

void DeviceLab::tearDown() {
    if (!created_)
        return;
    created_ = false;
    // The device first: it takes its interface and announcement down itself.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        netnslab::stopProcess(**it);
    children_.clear();
    netnslab::removeNamespaces({clientNs, relayNs, deviceNs}, {relayIf, deviceIf});
}

bool DeviceLab::step(const QStringList& ipArgs) {
    const netnslab::ProcessRun r = run(kIp, ipArgs);
    if (r.exitCode == 0)
        return true;
    return fail("ip " + ipArgs.join(u' ') + ": " + QString::fromLocal8Bit(r.out));
}

bool DeviceLab::fail(const QString& why) {
    error = why;
    return false;
}

bool admitClient(const QJsonObject& params, const QString& publicKey, const QString& address,
                 QString* error) {
    const netnslab::ProcessRun r = run(kIp, {"netns", "exec", params.value("relayNs").toString(),
                                             kWg, "set", params.value("relayIf").toString(), "peer",
                                             publicKey, "allowed-ips", address + "/32"});
    if (r.exitCode == 0)
        return true;
    *error = QString::fromLocal8Bit(r.out);
    return false;
}

QByteArray deviceEvents(const QJsonObject& params) {
    return testsupport::readFile(params.value("dir").toString() + "/device.log");
}

qint64 txBytes(const QString& ifname) {
    return testsupport::readFile("/sys/class/net/" + ifname + "/statistics/tx_bytes")
        .trimmed()
        .toLongLong();
}

} // namespace lab
