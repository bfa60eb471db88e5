/*
 * Checks the network reply model and the WireGuard-style configuration text built from it. reply()
 * reads a sample cloud reply, and usable() builds the smallest configuration that passes the
 * availability check. Each test changes one thing and then checks the configuration text,
 * availability, the direct-peer lookup or the device lookup by MAC. Several expectations fix
 * defaults the reader fills in, such as the listen port and keepalive, and fix the writer's member
 * names, which differ from the reader's for the interface.
 */
#include "models/NetConfigM.h"

#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A network reply as the cloud sends it: the relay first, then a second peer.
const char* kReply = R"({
  "networkId": "n-42",
  "networkName": "home",
  "kvmList": [
    {"mac": "aabbccddeeff", "channelIp": "10.1.0.2"},
    {"mac": "112233445566", "channelIp": "10.1.0.3"}
  ],
  "netConfig": {
    "udpInterface": {"privateKey": "cHOvufX2PQ5xFVd=", "address": "10.1.0.100/24", "dns": "10.1.0.53"},
    "peers": [
      {"publicKey": "cmVsYXkta2V5", "endPoint": "203.0.113.7:51820"},
      {"publicKey": "c2Vjb25kLWtleQ==", "endPoint": "198.51.100.4:51821", "allowedIps": "10.2.0.0/16"}
    ],
    "dns": "1.1.1.1"
  },
  "connectionInfo": {"rate": 1, "source": "cloud", "connection": []}
})";

// Reads kReply and prints the reader's reason if it fails. On failure it still returns a default
// model so the test can go on.
NetConfigM reply() {
    QString reason;
    const auto m = NetConfigM::fromJson(QJsonDocument::fromJson(kReply).object(), &reason);
    EXPECT_TRUE(m) << reason.toStdString();
    return m.value_or(NetConfigM{});
}

// Builds the smallest configuration that isAvailability accepts: an interface with a key and
// address, and one relay peer with a key and endpoint. It has no DNS, no allowed IPs and no direct
// peer. The listen port comes from the interface's default.
NetConfig usable() {
    NetConfig c;
    c.updInterface = UdpInterface{};
    c.updInterface->privateKey = QStringLiteral("key");
    c.updInterface->address = QStringLiteral("10.1.0.100/24");
    Peers relay;
    relay.publicKey = QStringLiteral("relay");
    relay.endPoint = QStringLiteral("203.0.113.7:51820");
    c.peers = QList<Peers>{relay};
    return c;
}

} // namespace

// Beyond the members in the reply, the reader fills in defaults: the interface listen port is the
// text 51852 although the reply has none, and every peer gets keepalive 25 and is not direct. The
// reply passes the availability check as read.
TEST(NetConfigM, ReadsTheReply) {
    const NetConfigM m = reply();
    EXPECT_EQ(m.networkId, QStringLiteral("n-42"));
    EXPECT_EQ(m.networkName, QStringLiteral("home"));
    ASSERT_TRUE(m.kvmList);
    EXPECT_EQ(m.kvmList->size(), 2);
    ASSERT_TRUE(m.netConfig && m.netConfig->updInterface && m.netConfig->peers);
    EXPECT_EQ(m.netConfig->updInterface->listenPort, QStringLiteral("51852"));
    EXPECT_EQ(m.netConfig->updInterface->dns, QStringLiteral("10.1.0.53"));
    for (const Peers& p : *m.netConfig->peers) {
        EXPECT_EQ(p.persistentKeepalive, 25);
        EXPECT_FALSE(p.isP2P);
    }
    EXPECT_TRUE(m.netConfig->isAvailability());
}

// The writer emits the reply members in a fixed order and drops connectionInfo. Inside the
// interface it omits listenPort; for each peer it omits keepalive and the direct flag but always
// writes allowedIps, as null when absent.
TEST(NetConfigM, WriterOrderAndKeys) {
    NetConfigM m = reply();
    EXPECT_EQ(
        m.toJsonText(),
        QByteArray(
            R"({"networkId":"n-42","networkName":"home","kvmList":[)"
            R"({"mac":"aabbccddeeff","channelIp":"10.1.0.2"},)"
            R"({"mac":"112233445566","channelIp":"10.1.0.3"}],)"
            R"("netConfig":{"updInterface":{"privateKey":"cHJpdmF0ZS1rZXk=",)"
            R"("address":"10.1.0.100/24","dns":"10.1.0.53"},"peers":[)"
            R"({"publicKey":"cmVsYXkta2V5","allowedIps":null,"endPoint":"203.0.113.7:51820"},)"
            R"({"publicKey":"c2Vjb25kLWtleQ==","allowedIps":"10.2.0.0/16",)"
            R"("endPoint":"198.51.100.4:51821"}],"dns":"1.1.1.1"}})"));
    // The writer's "updInterface" is not the reader's "udpInterface".
    const auto back = NetConfigM::fromJson(m.toJson());
    // Because of that key difference, only the interface is lost in a round trip; peers and the
    // device list still compare equal.
    ASSERT_TRUE(back && back->netConfig);
    EXPECT_FALSE(back->netConfig->updInterface);
    EXPECT_EQ(back->netConfig->peers, m.netConfig->peers);
    EXPECT_EQ(back->kvmList, m.kvmList);

    // A default reply writes its three leading members as null and leaves netConfig out. A default
    // NetConfig writes only dns.
    EXPECT_EQ(NetConfigM{}.toJsonText(),
              QByteArray(R"({"networkId":null,"networkName":null,"kvmList":null})"));
    EXPECT_EQ(NetConfig{}.toJsonText(), QByteArray(R"({"dns":null})"));
}

// The text lists the interface, then one peer section per peer in list order, each ended by a
// blank line. DNS comes from the configuration's own dns, not the interface's. AllowedIPs appears
// only when set. The direct peer carries kDirectKeepalive, written here as 3, instead of 25.
TEST(NetConfig, ConfigurationTextWithRelayAndDirectPeer) {
    NetConfig c = *reply().netConfig;
    Peers direct;
    direct.publicKey = QStringLiteral("ZGV2aWNlLWtleQ==");
    direct.endPoint = QStringLiteral("192.168.1.9:51852");
    direct.allowedIps = QStringLiteral("10.1.0.2/32");
    direct.persistentKeepalive = Peers::kDirectKeepalive;
    direct.isP2P = true;
    c.peers->append(direct);

    EXPECT_EQ(c.wireGuardConfig().toStdString(), "[Interface]\n"
                                                 "PrivateKey = cHOvufX2PQ5xFVd=\n"
                                                 "Address = 10.1.0.100/24\n"
                                                 "ListenPort = 51852\n"
                                                 "DNS = 1.1.1.1\n"
                                                 "\n"
                                                 "[Peer]\n"
                                                 "PublicKey = cmVsYXkta2V5\n"
                                                 "Endpoint = 203.0.113.7:51820\n"
                                                 "PersistentKeepalive = 25\n"
                                                 "\n"
                                                 "[Peer]\n"
                                                 "PublicKey = c2Vjb25kLWtleQ==\n"
                                                 "Endpoint = 198.51.100.4:51821\n"
                                                 "AllowedIPs = 10.2.0.0/16\n"
                                                 "PersistentKeepalive = 25\n"
                                                 "\n"
                                                 "[Peer]\n"
                                                 "PublicKey = ZGV2aWNlLWtleQ==\n"
                                                 "Endpoint = 192.168.1.9:51852\n"
                                                 "AllowedIPs = 10.1.0.2/32\n"
                                                 "PersistentKeepalive = 3\n"
                                                 "\n");
    ASSERT_TRUE(c.isAvailability());
    ASSERT_NE(c.getP2pPeer(), nullptr);
    EXPECT_EQ(c.getP2pPeer()->publicKey, direct.publicKey);
}

TEST(NetConfig, DnsLineOnlyFromTheConfigurationsOwnDns) {
    NetConfig c = usable();
    c.updInterface->dns = QStringLiteral("10.1.0.53"); // never written
    const std::string noDns = "[Interface]\nPrivateKey = key\nAddress = 10.1.0.100/24\n"
                              "ListenPort = 51852\n\n[Peer]\nPublicKey = relay\n"
                              "Endpoint = 203.0.113.7:51820\nPersistentKeepalive = 25\n\n";
    EXPECT_EQ(c.wireGuardConfig().toStdString(), noDns);
    c.dns = QString();
    EXPECT_EQ(c.wireGuardConfig().toStdString(), noDns);
    c.dns = QStringLiteral("9.9.9.9");
    EXPECT_NE(c.wireGuardConfig().toStdString().find("ListenPort = 51852\nDNS = 9.9.9.9\n\n"),
              std::string::npos);
}

// With an empty peer list, the text stops after the interface section. Absent values are written
// as the word null rather than skipped, while a default peer's keepalive is still 25.
TEST(NetConfig, NoPeersEndsAfterTheInterfaceAndAbsentValuesReadNull) {
    NetConfig c = usable();
    c.peers = QList<Peers>{};
    EXPECT_EQ(c.wireGuardConfig().toStdString(),
              "[Interface]\nPrivateKey = key\nAddress = 10.1.0.100/24\nListenPort = 51852\n\n");

    NetConfig empty;
    empty.peers = QList<Peers>{Peers{}};
    EXPECT_EQ(empty.wireGuardConfig().toStdString(),
              "[Interface]\nPrivateKey = null\nAddress = null\nListenPort = null\n\n"
              "[Peer]\nPublicKey = null\nEndpoint = null\nPersistentKeepalive = 25\n\n");
}

// A configuration is usable only with an interface that has a non-empty key and a present address,
// a present peer list, and a key and non-empty endpoint on every peer. An empty peer list, a
// missing allowedIps and a missing interface dns are all allowed.
TEST(NetConfig, Availability) {
    using Change = std::function<void(NetConfig&)>;
    // These characters could split a line of the configuration text: line breaks, tab, NUL, DEL,
    // next line and line separator. Each one is appended to every text field the writer can emit,
    // such as a key followed by a line break and PostUp = x, and every such case must make the
    // configuration unusable.
    const QString breaks[] = {QStringLiteral("\n"),  QStringLiteral("\r"),   QStringLiteral("\t"),
                              QString(QChar(0)),     QStringLiteral("\x7f"), QString(QChar(0x85)),
                              QString(QChar(0x2028))};
    struct Case {
        std::string what;
        Change change;
        bool usable;
    };
    std::vector<Case> cases = {
        {"as built", [](NetConfig&) {}, true},
        {"no interface", [](NetConfig& c) { c.updInterface.reset(); }, false},
        {"empty key", [](NetConfig& c) { c.updInterface->privateKey = QString(); }, false},
        {"absent address", [](NetConfig& c) { c.updInterface->address.reset(); }, false},
        {"no peer list", [](NetConfig& c) { c.peers.reset(); }, false},
        {"empty peer list", [](NetConfig& c) { c.peers = QList<Peers>{}; }, true},
        {"peer endpoint empty", [](NetConfig& c) { (*c.peers)[0].endPoint = QString(); }, false},
        {"peer key absent", [](NetConfig& c) { (*c.peers)[0].publicKey.reset(); }, false},
        {"second peer endpoint empty",
         [](NetConfig& c) {
             Peers p = c.peers->at(0);
             p.endPoint = QString();
             c.peers->append(p);
         },
         false},
        {"peer without allowedIps", [](NetConfig& c) { (*c.peers)[0].allowedIps.reset(); }, true},
        {"interface without dns", [](NetConfig& c) { c.updInterface->dns.reset(); }, true},
    };
    for (const QString& b : breaks) {
        // The label uses the decimal code point, so the tab case reads U+9, not a hex form.
        const std::string code = std::to_string(b.at(0).unicode());
        const auto add = [&](const char* field, Change change) {
            cases.push_back({std::string(field) + " with U+" + code, change, false});
        };
        add("privateKey", [b](NetConfig& c) { *c.updInterface->privateKey += b + "PostUp = x"; });
        add("address", [b](NetConfig& c) { *c.updInterface->address += b; });
        add("interface dns", [b](NetConfig& c) { c.updInterface->dns = "10.0.0.1" + b; });
        add("dns", [b](NetConfig& c) { c.dns = "1.1.1.1" + b + "PostUp = x"; });
        add("publicKey", [b](NetConfig& c) { *(*c.peers)[0].publicKey += b; });
        add("endPoint", [b](NetConfig& c) { *(*c.peers)[0].endPoint += b + "[Peer]"; });
        add("allowedIps", [b](NetConfig& c) { (*c.peers)[0].allowedIps = "0.0.0.0/0" + b; });
        // listenPort is plain text with a default rather than an optional, so the break character
        // is appended to it directly.
        add("listenPort", [b](NetConfig& c) { c.updInterface->listenPort += b; });
    }
    for (const auto& c : cases) {
        NetConfig config = usable();
        c.change(config);
        EXPECT_EQ(config.isAvailability(), c.usable) << c.what;
    }
}

// getP2pPeer returns the first peer marked direct, and only while the configuration passes the
// availability check. None is found before a direct peer is added, the first of two direct peers
// wins, and clearing the key makes the result null again. The returned pointer points into the
// peer list itself, so writes through it change the stored peer, and the const overload yields the
// same address.
TEST(NetConfig, DirectPeerOnlyOfAUsableConfiguration) {
    NetConfig c = usable();
    EXPECT_EQ(c.getP2pPeer(), nullptr);

    Peers direct = c.peers->at(0);
    direct.publicKey = QStringLiteral("device");
    direct.isP2P = true;
    c.peers->append(direct);
    Peers later = direct;
    later.publicKey = QStringLiteral("later");
    c.peers->append(later);
    ASSERT_NE(c.getP2pPeer(), nullptr);
    EXPECT_EQ(c.getP2pPeer()->publicKey, QStringLiteral("device"));

    // The worker sets the direct peer's routes through this pointer.
    c.getP2pPeer()->allowedIps = QStringLiteral("10.1.0.2/32");
    EXPECT_EQ(c.peers->at(1).allowedIps, QStringLiteral("10.1.0.2/32"));
    EXPECT_EQ(std::as_const(c).getP2pPeer(), &c.peers->at(1));

    c.updInterface->privateKey = QString();
    EXPECT_EQ(c.getP2pPeer(), nullptr);
}

TEST(NetConfigM, DeviceLookupByMac) {
    NetConfigM m;
    const auto entry = [](std::optional<QString> mac, std::optional<QString> ip) {
        DeviceConfig d;
        d.mac = mac;
        d.channelIp = ip;
        return d;
    };
    m.kvmList = QList<DeviceConfig>{
        entry(QStringLiteral("aabbccddeeff"), QStringLiteral("10.1.0.2")),
        entry(QStringLiteral("AA:BB:CC:00:00:01"), QStringLiteral("10.1.0.3")),
        entry(std::nullopt, QStringLiteral("10.1.0.9")),
        entry(QString(), QStringLiteral("10.1.0.10")),
        entry(QStringLiteral("::"), QStringLiteral("10.1.0.11")),
        entry(QStringLiteral("112233445566"), std::nullopt),
        entry(QStringLiteral("aabbccddee11"), QStringLiteral("10.1.0.4")),
        entry(QStringLiteral("AA:BB:CC:DD:EE:11"), QStringLiteral("10.1.0.5")),
    };
    const struct {
        std::optional<QString> mac;
        const char* channelIp; // nullptr: no entry found
    } cases[] = {
        {QStringLiteral("AA:BB:CC:DD:EE:FF"), "10.1.0.2"},
        {QStringLiteral("aabbccddeeff"), "10.1.0.2"},
        {QStringLiteral("aa:bb:cc:dd:ee:ff"), "10.1.0.2"},
        {QStringLiteral("aabbcc000001"), "10.1.0.3"},
        {QStringLiteral("Aa:Bb:cC:00:00:01"), "10.1.0.3"},
        {QStringLiteral("aabbccddee11"), "10.1.0.5"}, // the last match wins
        {QStringLiteral("112233445566"), ""},         // found, without an address
        {QStringLiteral("aa-bb-cc-dd-ee-ff"), nullptr},
        {QStringLiteral("ffffffffffff"), nullptr},
        {QString(), nullptr},
        {QStringLiteral(":"), nullptr},
        {std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        const std::string what = c.mac.value_or("<absent>").toStdString();
        const auto found = m.findDeviceConfig(c.mac);
        EXPECT_EQ(found.has_value(), c.channelIp != nullptr) << what;
        EXPECT_EQ(m.getDeviceChannelIp(c.mac).toStdString(), c.channelIp ? c.channelIp : "")
            << what;
        if (found) {
            EXPECT_EQ(found->channelIp.value_or("").toStdString(), c.channelIp) << what;
        }
        EXPECT_EQ(DeviceConfig::findByMac(*m.kvmList, c.mac), found) << what;
    }

    // With no device list at all, both lookups return nothing rather than failing.
    m.kvmList.reset();
    EXPECT_EQ(m.getDeviceChannelIp(QStringLiteral("aabbccddeeff")), QString());
    EXPECT_FALSE(m.findDeviceConfig(QStringLiteral("aabbccddeeff")));
}
