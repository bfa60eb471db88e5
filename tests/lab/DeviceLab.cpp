/*
 * Builds a throwaway network lab from Linux network namespaces for end-to-end tests. Client, relay
 * and device namespaces, plus one or two home-router namespaces depending on the topology, are
 * joined by veth pairs and given nftables NAT and filter rules. setUp builds in a fixed order:
 * namespaces, links, the relay's WireGuard interface and address probe, a lab CA and console
 * certificate, an optional avahi daemon on a private bus, then the device simulator. It stops at
 * the first failure and leaves the reason in error. The free helpers then work from params().
 */
#include "tests/lab/DeviceLab.h"

#include "tests/support/TestSupport.h"
#include "tests/tunnel/NetnsLab.h"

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
const QString kNft = QStringLiteral("/usr/sbin/nft");
const QString kRelayLink = QStringLiteral("100.64.0.1/24");
const QString kUplink = QStringLiteral("100.64.1.1/24");

// A home router's nftables: masquerade on its Internet side (with a new port
// per destination when randomPorts), and, when dropUnsolicited, nothing let
// in from there that its LAN did not ask for.  The computer's router counts
// its flows to the device's router and to the relay.
QByteArray homeRuleset(const QString& wanIf, bool randomPorts, bool dropUnsolicited,
                       bool countFlows) {
    const QByteArray wan = '"' + wanIf.toLatin1() + '"';
    QByteArray r = "table ip home {\n";
    QByteArray forward;
    // Counters match only packets leaving by the WAN toward the device router's WireGuard port or
    // the relay's port. This lets routerFlowBytes tell direct traffic from relayed traffic.
    if (countFlows) {
        r += "  counter direct {}\n  counter relay {}\n";
        forward += "    oifname " + wan + " ip daddr " + kDeviceUplink.toLatin1() + " udp dport " +
                   QByteArray::number(kDeviceWgPort) +
                   " counter name \"direct\"\n"
                   "    oifname " +
                   wan + " ip daddr " + kRelayInternet.toLatin1() + " udp dport " +
                   QByteArray::number(kRelayPort) + " counter name \"relay\"\n";
    }
    r += "  chain postrouting {\n    type nat hook postrouting priority srcnat; policy accept;\n"
         "    oifname " +
         wan + (randomPorts ? " masquerade random\n" : " masquerade\n") + "  }\n";
    // The accept-established-then-drop pair guards both traffic to the router itself (input) and
    // traffic through it (forward). In forward it is appended after the counters.
    if (dropUnsolicited) {
        const QByteArray drop = "    iifname " + wan +
                                " ct state established,related accept\n"
                                "    iifname " +
                                wan + " drop\n";
        r += "  chain input {\n    type filter hook input priority filter; policy accept;\n" +
             drop + "  }\n";
        forward += drop;
    }
    r += "  chain forward {\n    type filter hook forward priority filter; policy accept;\n" +
         forward + "  }\n}\n";
    return r;
}

// The one home of both: a home router with a port forward of the device's
// WireGuard port on its public address (hairpin included: the LAN reaches the
// device there too), and a LAN bridge that drops that port between the two.
QByteArray hairpinRuleset(const QString& wanIf) {
    const QByteArray wan = '"' + wanIf.toLatin1() + '"';
    const QByteArray port = QByteArray::number(kDeviceWgPort);
    const QByteArray device = kDeviceLan.toLatin1();
    // prerouting forwards the public address's WireGuard port to the device's LAN address. The
    // second postrouting rule masquerades forwarded flows that come from the LAN, so the device
    // answers through the router instead of directly. forward accepts any forwarded flow before
    // the WAN drop. The bridge table drops the port between the LAN ports, so the client reaches
    // the device only by hairpinning through the public address.
    return "table ip home {\n"
           "  chain prerouting {\n    type nat hook prerouting priority dstnat; policy accept;\n"
           "    ip daddr " +
           kClientInternet.toLatin1() + " udp dport " + port + " dnat to " + device + ":" + port +
           "\n  }\n"
           "  chain postrouting {\n    type nat hook postrouting priority srcnat; policy accept;\n"
           "    oifname " +
           wan +
           " masquerade\n"
           "    ip saddr 192.168.50.0/24 ip daddr " +
           device + " udp dport " + port +
           " ct status dnat masquerade\n  }\n"
           "  chain input {\n    type filter hook input priority filter; policy accept;\n"
           "    iifname " +
           wan + " ct state established,related accept\n    iifname " + wan +
           " drop\n  }\n"
           "  chain forward {\n    type filter hook forward priority filter; policy accept;\n"
           "    ct status dnat accept\n    iifname " +
           wan + " ct state established,related accept\n    iifname " + wan +
           " drop\n  }\n}\n"
           "table bridge lan {\n"
           "  chain forward {\n    type filter hook forward priority filter; policy accept;\n"
           "    udp dport " +
           port + " drop\n    udp sport " + port + " drop\n  }\n}\n";
}

// Topology name reported in params(). An out-of-range value yields an empty string.
QString topologyName(Topology t) {
    switch (t) {
    case Topology::sharedAddress:
        return QStringLiteral("sharedAddress");
    case Topology::twoHomes:
        return QStringLiteral("twoHomes");
    case Topology::symmetricComputer:
        return QStringLiteral("symmetricComputer");
    case Topology::plainMasquerade:
        return QStringLiteral("plainMasquerade");
    case Topology::oneHomeHairpin:
        return QStringLiteral("oneHomeHairpin");
    }
    return {};
}

// Owner-only read and write, since this also writes the device's private key. Fails if either the
// write or the permission change fails.
bool writeFile(const QString& path, const QByteArray& data) {
    return testsupport::writeFile(path, data) &&
           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

// Empty when the lab can run; otherwise the first missing prerequisite. netnslab's own
// requirements are checked first, then each tool at its fixed path, then the built simulator.
QString cannotRunReason() {
    if (const QString why = netnslab::cannotRunReason(); !why.isEmpty())
        return why;
    for (const QString& tool :
         {kOpenssl, kCertutil, kDbusDaemon, kAvahiDaemon, kAvahiPublish, kUnshare, kSysctl, kNft})
        if (!QFileInfo(tool).isExecutable())
            return tool + QStringLiteral(" is not installed");
    if (!QFileInfo(testsupport::binPath(QStringLiteral("tessaro-device-sim"))).isExecutable())
        return QStringLiteral("tessaro-device-sim is not built");
    return {};
}

// Every name carries the unique tag, so concurrent labs don't collide and leftovers() can find a
// lab's namespaces. The router namespaces are only named here; they are created only by the
// topologies that need them.
DeviceLab::DeviceLab() {
    tag_ = netnslab::uniqueTag();
    clientNs = "tsl-c-" + tag_;
    relayNs = "tsl-r-" + tag_;
    deviceNs = "tsl-d-" + tag_;
    clientRouterNs = "tsl-hc-" + tag_;
    deviceRouterNs = "tsl-hd-" + tag_;
    clientInternetIf = "lci" + tag_;
    clientLanIf = "lcl" + tag_;
    relayIf = "lwr" + tag_;
    deviceIf = "lwd" + tag_;
}

DeviceLab::~DeviceLab() {
    // Does nothing unless setUp has run.
    tearDown();
}

bool DeviceLab::setUp(const Options& options) {
    // Set before any step, so a partly built lab is still torn down.
    created_ = true;
    topology_ = options.topology;
    dir = testsupport::scratchRoot() + QStringLiteral("/lab-") + tag_;
    home = dir + QStringLiteral("/home");
    if (!QDir().mkpath(home))
        return fail("cannot make " + home);
    for (const QString& ns : {clientNs, relayNs, deviceNs})
        if (!makeNamespace(ns))
            return false;
    bool linked = false;
    switch (topology_) {
    case Topology::sharedAddress:
        linked = makeSharedLinks();
        break;
    case Topology::twoHomes:
    case Topology::symmetricComputer:
    case Topology::plainMasquerade:
        linked = makeHomeLinks(topology_);
        break;
    case Topology::oneHomeHairpin:
        linked = makeHairpinLinks();
        break;
    }
    // The && chain stops at the first failure. The order matters: startRelay sets relayPublic
    // before startDevice writes it into the device config, makePki makes the certificate the
    // device serves, and startAvahi makes the bus the device joins.
    return linked && startRelay() && makePki() && (!options.mdns || startAvahi()) &&
           startDevice(options);
}

// A namespace is recorded only after it is created, so teardown removes only what exists. Loopback
// is brought up because a new namespace starts with it down.
bool DeviceLab::makeNamespace(const QString& ns) {
    if (!step({"netns", "add", ns}))
        return false;
    namespaces_.append(ns);
    return step({"-n", ns, "link", "set", "lo", "up"});
}

// A veth pair; an end without an address is left for a bridge.
bool DeviceLab::link(const QString& nsA, const QString& ifA, const QString& addrA,
                     const QString& nsB, const QString& ifB, const QString& addrB) {
    if (!step(
            {"link", "add", ifA, "netns", nsA, "type", "veth", "peer", "name", ifB, "netns", nsB}))
        return false;
    for (const auto& [ns, ifname, address] :
         {std::tuple{nsA, ifA, addrA}, std::tuple{nsB, ifB, addrB}}) {
        // Each address gets a /24 prefix. An end with an empty address is still brought up.
        if (!address.isEmpty() &&
            !step({"-n", ns, "address", "add", address + "/24", "dev", ifname}))
            return false;
        if (!step({"-n", ns, "link", "set", ifname, "up"}))
            return false;
    }
    return true;
}

// The client reaches the relay directly and has a shared LAN with the device, and the device
// routes out through its own uplink to the relay.
bool DeviceLab::makeSharedLinks() {
    // The computer's default route is its local network (the gateway lookup
    // reports the LAN address); the relay is on the other link.
    return link(clientNs, clientInternetIf, kClientInternet, relayNs, "lri" + tag_,
                kRelayInternet) &&
           link(deviceNs, "ldu" + tag_, kDeviceUplink, relayNs, "lru" + tag_, kRelayUplink) &&
           link(clientNs, clientLanIf, kClientLan, deviceNs, "ldl" + tag_, kDeviceLan) &&
           step({"-n", clientNs, "route", "add", "default", "via", kDeviceLan}) &&
           step({"-n", deviceNs, "route", "add", "default", "via", kRelayUplink});
}

bool DeviceLab::makeHomeLinks(Topology topology) {
    const QString clientWan = "lxc" + tag_, deviceWan = "lxd" + tag_;
    if (!makeNamespace(clientRouterNs) || !makeNamespace(deviceRouterNs))
        return false;
    // Both homes number their LANs alike, as homes do; only the routers'
    // Internet addresses are public.
    if (!link(clientNs, clientLanIf, kClientLan, clientRouterNs, "lhc" + tag_, kHomeGateway) ||
        !link(clientRouterNs, clientWan, kClientInternet, relayNs, "lri" + tag_, kRelayInternet) ||
        !link(deviceNs, "ldl" + tag_, kDeviceLan, deviceRouterNs, "lhd" + tag_, kHomeGateway) ||
        !link(deviceRouterNs, deviceWan, kDeviceUplink, relayNs, "lru" + tag_, kRelayUplink))
        return false;
    // Only plainMasquerade lets unsolicited WAN traffic in. symmetricComputer also randomises the
    // client router's source port per destination, and only the client router counts flows.
    const bool drop = topology != Topology::plainMasquerade;
    return step({"-n", clientNs, "route", "add", "default", "via", kHomeGateway}) &&
           step({"-n", deviceNs, "route", "add", "default", "via", kHomeGateway}) &&
           step({"-n", clientRouterNs, "route", "add", "default", "via", kRelayInternet}) &&
           step({"-n", deviceRouterNs, "route", "add", "default", "via", kRelayUplink}) &&
           sysctl(clientRouterNs, "net.ipv4.ip_forward=1") &&
           sysctl(deviceRouterNs, "net.ipv4.ip_forward=1") &&
           nft(clientRouterNs,
               homeRuleset(clientWan, topology == Topology::symmetricComputer, drop, true)) &&
           nft(deviceRouterNs, homeRuleset(deviceWan, false, drop, false));
}

// One router namespace serves both homes. deviceRouterNs is aliased to it, so it is created and
// recorded only once.
bool DeviceLab::makeHairpinLinks() {
    const QString wan = "lxc" + tag_, bridge = "lbr" + tag_;
    if (!makeNamespace(clientRouterNs))
        return false;
    deviceRouterNs = clientRouterNs;
    // br_netfilter, when the host has it loaded, would hand the bridge's
    // frames to the router's IP rules as well.
    for (const char* family : {"iptables", "ip6tables", "arptables"})
        if (!sysctl(clientRouterNs, QStringLiteral("net.bridge.bridge-nf-call-%1=0").arg(family)))
            return false;
    // The router-side LAN ends carry no address and join the bridge, which holds the gateway
    // address. The device has no uplink of its own and leaves through the router's single WAN link
    // to the relay.
    if (!step({"-n", clientRouterNs, "link", "add", bridge, "type", "bridge"}) ||
        !step({"-n", clientRouterNs, "address", "add", kHomeGateway + "/24", "dev", bridge}) ||
        !step({"-n", clientRouterNs, "link", "set", bridge, "up"}) ||
        !link(clientNs, clientLanIf, kClientLan, clientRouterNs, "lpc" + tag_, {}) ||
        !link(deviceNs, "ldl" + tag_, kDeviceLan, clientRouterNs, "lpd" + tag_, {}) ||
        !step({"-n", clientRouterNs, "link", "set", "lpc" + tag_, "master", bridge}) ||
        !step({"-n", clientRouterNs, "link", "set", "lpd" + tag_, "master", bridge}) ||
        !link(clientRouterNs, wan, kClientInternet, relayNs, "lri" + tag_, kRelayInternet))
        return false;
    return step({"-n", clientNs, "route", "add", "default", "via", kHomeGateway}) &&
           step({"-n", deviceNs, "route", "add", "default", "via", kHomeGateway}) &&
           step({"-n", clientRouterNs, "route", "add", "default", "via", kRelayInternet}) &&
           sysctl(clientRouterNs, "net.ipv4.ip_forward=1") &&
           nft(clientRouterNs, hairpinRuleset(wan));
}

// Runs sysctl inside the namespace; on failure it records the namespace, the setting and the
// output.
bool DeviceLab::sysctl(const QString& ns, const QString& setting) {
    // -e: a bridge setting is not there when the host has no br_netfilter.
    const netnslab::ProcessRun r =
        run(kIp, {"netns", "exec", ns, kSysctl, "-q", "-e", "-w", setting});
    if (r.exitCode == 0)
        return true;
    return fail(ns + ": sysctl " + setting + ": " + QString::fromLocal8Bit(r.out));
}

// The ruleset is fed on stdin. On failure the message includes the whole ruleset, so the rejected
// rule can be found.
bool DeviceLab::nft(const QString& ns, const QByteArray& ruleset) {
    const netnslab::ProcessRun r = run(kIp, {"netns", "exec", ns, kNft, "-f", "-"}, ruleset);
    if (r.exitCode == 0)
        return true;
    return fail(ns + ": nft: " + QString::fromLocal8Bit(r.out) + "\n" +
                QString::fromLatin1(ruleset));
}

bool DeviceLab::startRelay() {
    relayKey = netnslab::makeKey();
    relayPublic = netnslab::publicKeyOf(relayKey);
    const QString deviceKey = netnslab::makeKey();
    devicePublic = netnslab::publicKeyOf(deviceKey);
    // A base64 WireGuard key is 44 characters, so any other length means generation failed.
    if (relayPublic.size() != 44 || devicePublic.size() != 44)
        return fail("wg genkey/pubkey failed");
    if (!writeFile(dir + "/device.key", deviceKey.toLatin1() + '\n'))
        return fail("cannot write the device key");

    // A relay node routes between the sessions it holds.
    if (!sysctl(relayNs, "net.ipv4.ip_forward=1"))
        return false;
    // wireguard-go runs in the foreground; its control socket appearing shows the interface
    // exists. wg set then gives it the private key on stdin and the device as its only peer,
    // limited to the device's channel /32. Clients are added later through admitClient.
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

    QProcess* probe =
        spawn("probe.log", {relayNs, testsupport::binPath("tessaro-device-sim"), "probe",
                            "--listen", kRelayInternet, "--interface", relayIf});
    // The wait also ends if the probe exits, so the state is checked again afterwards to tell a
    // ready probe from a dead one.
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
    // A server-auth leaf with the device's channel IP as its subject alt name, so TLS to that IP
    // verifies against the lab CA.
    if (!testsupport::writeFile(ext, "basicConstraints=CA:FALSE\n"
                                     "keyUsage=digitalSignature,keyEncipherment\n"
                                     "extendedKeyUsage=serverAuth\n"
                                     "subjectAltName=IP:" +
                                         kDeviceChannelIp.toLatin1() + "\n"))
        return fail("cannot write " + ext);
    // The CA, a key and request for the console, and the signed certificate, each valid for two
    // days. Every step needs the files of the steps before it.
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
    // The NSS database lives under the lab's home, which clientEnvironment sets as HOME. "C,,"
    // marks the CA as trusted to issue server certificates.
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
    // The bus is a system-type bus whose policy allows everything. avahi is limited to IPv4 on the
    // device's LAN interface, "ldl" plus the tag, with wide-area off.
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
    // dbus-daemon runs in the device namespace; its socket file appearing shows it is listening.
    spawn("dbus.log", {deviceNs, kDbusDaemon, "--config-file=" + dir + "/bus.conf", "--nofork"});
    if (!testsupport::waitUntil([&] { return QFileInfo::exists(bus); }, 10000))
        return fail("dbus-daemon made no socket");
    // avahi-daemon keeps its pid and socket under /run: it gets a /run of its own.
    spawn("avahi.log",
          {deviceNs, kUnshare, "--mount", "--propagation", "private", "/bin/sh", "-c",
           "mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon && exec " + kAvahiDaemon +
               " -f " + dir + "/avahi.conf --no-drop-root --no-chroot --no-rlimits"},
          {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + bus});
    // Readiness is judged by the startup line in the log, with up to 20 seconds allowed.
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
    // The token is unique per lab because it contains the tag.
    deviceToken = QStringLiteral("lab-device-token-") + tag_;
    // Behind the one home router the relay is the router's way out.
    const QString relayAddress =
        topology_ == Topology::oneHomeHairpin ? kRelayInternet : kRelayUplink;
    // The device's key file, channel address, WireGuard port and the relay as its peer; the
    // console certificate; its identity; and the framing and ping delay passed through from
    // options.
    QJsonObject config{
        {"interface", deviceIf},
        {"privateKeyFile", dir + "/device.key"},
        {"channelIp", kDeviceChannelIp},
        {"prefixLength", 16},
        {"listenPort", kDeviceWgPort},
        {"relayPublicKey", relayPublic},
        {"relayEndpoint", relayAddress + ":" + QString::number(kRelayPort)},
        {"relayAllowedIps", kTunnelNetwork},
        {"lanAddress", kDeviceLan},
        {"cert", dir + "/console.pem"},
        {"key", dir + "/console.key"},
        {"deviceToken", deviceToken},
        {"name", kDeviceName},
        {"mac", kDeviceMac},
        {"deviceId", QStringLiteral("LAB") + tag_},
        {"framing", options.framing},
        {"pingAnswerDelayMs", options.pingAnswerDelayMs},
    };
    if (topology_ == Topology::sharedAddress)
        // Both ends sit behind one public address; the relay sees the computer's.
        config.insert("publicAddress", kClientInternet);
    else
        // Behind a router it learns its own from the relay, as the computer does.
        config.insert("addressProbe", kRelayInternet);
    if (!writeFile(dir + "/device.json", QJsonDocument(config).toJson()))
        return fail("cannot write the device set-up");
    QStringList env;
    // The bus address is passed only with mdns, the case where startAvahi created the bus.
    if (options.mdns)
        env << "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir + "/bus";
    QProcess* device = spawn("device.log",
                             {deviceNs, testsupport::binPath("tessaro-device-sim"), "device",
                              "--config", dir + "/device.json"},
                             env);
    // Same readiness check as the probe: a " ready" line in the log, or an exit detected by the
    // second state test.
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
    // admitClient, deviceEvents and routerFlowBytes read relayNs, relayIf, dir and clientRouterNs
    // back from this object. relayKey carries the relay's private key.
    return {{"dir", dir},
            {"relayNs", relayNs},
            {"relayIf", relayIf},
            {"relayKey", relayKey},
            {"relayPublic", relayPublic},
            {"devicePublic", devicePublic},
            {"deviceToken", deviceToken},
            {"clientLanIf", clientLanIf},
            {"clientInternetIf", clientInternetIf},
            {"topology", topologyName(topology_)},
            {"clientRouterNs", clientRouterNs},
            {"deviceNs", deviceNs}};
}

QStringList DeviceLab::clientEnvironment() const {
    // HOME points at the lab home, where makePki put the NSS database that trusts the lab CA.
    return {"HOME=" + home, "QTWEBENGINE_DISABLE_SANDBOX=1"};
}

// The command runs under ip netns exec, so its first element must be the namespace. Each env entry
// is split at its first '=' and added to the system environment. Output and errors go to one log
// in the lab directory. The returned pointer stays valid until tearDown clears children_.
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
    // A failed start is not reported here; callers notice it by waiting on a socket or a log line.
    p->waitForStarted(5000);
    children_.push_back(std::move(p));
    return children_.back().get();
}

void DeviceLab::tearDown() {
    // created_ makes a second call, such as from the destructor after an explicit tearDown, do
    // nothing.
    if (!created_)
        return;
    created_ = false;
    // The device first: it takes its interface and announcement down itself.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        netnslab::stopProcess(**it);
    children_.clear();
    // The WireGuard interface names are passed along with the namespaces to be removed.
    netnslab::removeNamespaces(namespaces_, {relayIf, deviceIf});
}

QStringList DeviceLab::leftovers() const {
    // Finds namespaces whose name ends with this lab's tag. ip netns list may append an id after a
    // space, so only the first word of each line is kept.
    const QByteArray list = run(kIp, {"netns", "list"}).out;
    QStringList left;
    for (const QByteArray& line : list.split('\n')) {
        const QString name = QString::fromLatin1(line).section(u' ', 0, 0).trimmed();
        if (name.endsWith(tag_))
            left << name;
    }
    return left;
}

// Runs ip with the given arguments; on failure it records the command line and its output.
bool DeviceLab::step(const QStringList& ipArgs) {
    const netnslab::ProcessRun r = run(kIp, ipArgs);
    if (r.exitCode == 0)
        return true;
    return fail("ip " + ipArgs.join(u' ') + ": " + QString::fromLocal8Bit(r.out));
}

// Stores the reason and returns false, so callers can write return fail(...). Only the latest
// reason is kept.
bool DeviceLab::fail(const QString& why) {
    error = why;
    return false;
}

// Adds a peer on the relay's interface, limited to the given address as a /32. On failure the
// error gets ip's output.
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

// Reads the number after " bytes " in nft's counter listing, cut at the next space or newline, so
// "packets 3 bytes 180" gives 180. Returns -1 when that text is absent.
qint64 routerFlowBytes(const QJsonObject& params, const QString& counter) {
    const QByteArray out = run(kIp, {"netns", "exec", params.value("clientRouterNs").toString(),
                                     kNft, "list", "counter", "ip", "home", counter})
                               .out;
    const qsizetype at = out.indexOf(" bytes ");
    return at < 0 ? -1
                  : out.mid(at + 7).trimmed().split(' ').first().split('\n').first().toLongLong();
}

// The kernel's transmit byte count for the interface. Content that is not a number converts to 0.
qint64 txBytes(const QString& ifname) {
    return testsupport::readFile("/sys/class/net/" + ifname + "/statistics/tx_bytes")
        .trimmed()
        .toLongLong();
}

} // namespace lab
