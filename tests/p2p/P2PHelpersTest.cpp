/*
 * Checks the tunnel's P2P helpers against outside references and local fakes. Public keys derived
 * in-process are compared with what the wg tool prints, and the peer factory's direct peer is
 * checked field by field. The STUN probe runs against a local fake server with real answers,
 * impostor datagrams, invalid answers, silence, an empty host and a destroyed context. Every probe
 * test goes through the probe helper, which stores the single result and each rejected datagram in
 * a ProbeRun that the test polls with waitUntil. The gateway lookup gets hand-made route tables
 * first, then this machine's own /proc/net/route.
 */
#include "tests/p2p/P2PFakes.h"
#include "tests/support/TestSupport.h"
#include "tunnel/p2p/GatewayUtil.h"
#include "tunnel/p2p/PeerFactory.h"
#include "tunnel/p2p/StunHelper.h"
#include "tunnel/p2p/WireGuardKeyGenerator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <gtest/gtest.h>

using testsupport::waitUntil;

namespace {

// Runs /usr/bin/wg with the given arguments, writes input to its stdin and returns its stdout,
// trimmed. Closing the write channel gives wg pubkey the end of its input, so it can print and
// exit. If wg can't start within 5 s the result is empty, and the callers' size and equality
// checks then fail on it.
QByteArray runWg(const QStringList& args, const QByteArray& input = {}) {
    QProcess wg;
    wg.start(QStringLiteral("/usr/bin/wg"), args);
    if (!wg.waitForStarted(5000))
        return {};
    wg.write(input);
    wg.closeWriteChannel();
    wg.waitForFinished(5000);
    return wg.readAllStandardOutput().trimmed();
}

// Three fresh keys from wg genkey are each checked against wg pubkey, so one lucky match can't
// pass the test. Then the fixed key the channel fakes use is checked against wg too.
TEST(KeyDerivation, MatchesWgPubkey) {
    for (int i = 0; i < 3; ++i) {
        const QByteArray privateKey = runWg({QStringLiteral("genkey")});
        // wg genkey prints a base64 key of 44 characters once trimmed. Any other length means wg
        // is missing or failed, and the comparison below would prove nothing.
        ASSERT_EQ(privateKey.size(), 44);
        // The key reaches wg pubkey on stdin with a trailing newline. The expected output is
        // trimmed by runWg, so it can be compared with the derived key directly.
        const QByteArray expected = runWg({QStringLiteral("pubkey")}, privateKey + '\n');
        const std::optional<QString> derived =
            wireguard_key_generator::generatePublicKey(QString::fromLatin1(privateKey));
        ASSERT_TRUE(derived.has_value());
        EXPECT_EQ(derived->toLatin1(), expected);
    }
    // The fixed key of the channel tests.
    EXPECT_EQ(wireguard_key_generator::generatePublicKey(p2pfakes::kPrivateKey),
              QString::fromLatin1(
                  runWg({QStringLiteral("pubkey")}, p2pfakes::kPrivateKey.toLatin1() + '\n')));
}

// Four inputs: an empty text, text with characters outside base64, a syntactically valid base64
// text, and only symbols. Each must give no value, and each must fill the error out-parameter with
// a non-empty message.
TEST(KeyDerivation, RefusesWhatIsNotAKey) {
    for (const QString& bad : {QString(), QStringLiteral("not base64 !!"),
                               QStringLiteral("c2hvcnQ="), QStringLiteral("%%%%")}) {
        QString error;
        EXPECT_FALSE(wireguard_key_generator::generatePublicKey(bad, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
}

// createPeer is given only a key and an endpoint, and both must come back unchanged. The factory
// sets the rest: no allowed IPs, a persistent keepalive of 3 and the P2P mark.
TEST(PeerFactory, MakesAKeepaliveThreeDirectPeerWithoutAllowedIps) {
    const Peers peer =
        peer_factory::createPeer(QStringLiteral("key"), QStringLiteral("192.0.2.4:51852"));
    EXPECT_EQ(peer.publicKey, QStringLiteral("key"));
    EXPECT_EQ(peer.endPoint, QStringLiteral("192.0.2.4:51852"));
    EXPECT_FALSE(peer.allowedIps.has_value());
    EXPECT_EQ(peer.persistentKeepalive, 3);
    EXPECT_TRUE(peer.isP2P);
}

// Holds what one probe reports. done becomes true when the result callback runs, result keeps that
// callback's value, and rejected gathers the text onRejected passes for each discarded answer. The
// probe's lambdas capture it by reference, so it has to stay alive for as long as they can run.
struct ProbeRun {
    bool done = false;
    stun_helper::Result result;
    QStringList rejected;
};

// Starts stun_helper::getPublicIPAndPort on host and port with the given read time-out and returns
// at once. The result arrives later, on the event loop, through the lambdas. The public key and
// the WireGuard port passed here are fixed, and SendsTheRequestAndTakesTheFirstAnswer expects
// exactly these texts in the request JSON.
void probe(ProbeRun& run, QObject* context, const QString& host, quint16 port, int timeoutMs) {
    stun_helper::Options options;
    options.port = port;
    options.timeoutMs = timeoutMs;
    options.onRejected = [&run](const QString& e) { run.rejected.append(e); };
    stun_helper::getPublicIPAndPort(
        context, host, QStringLiteral("cHViLWtleQ=="), QStringLiteral("51820"),
        [&run](const stun_helper::Result& r) {
            run.done = true;
            run.result = r;
        },
        options);
}

// The fake answers the first request. The probe must report clientIP and clientPort as given, and
// the fake must have received exactly one request, byte for byte the compact JSON with publicKey
// before port. stunRequest is also checked on its own with short values, so the request layout is
// fixed apart from the probe.
TEST(StunProbe, SendsTheRequestAndTakesTheFirstAnswer) {
    p2pfakes::FakeStun stun;
    stun.reply = R"({"clientIP":"198.51.100.7","clientPort":"40001"})";
    QObject context;
    ProbeRun run;
    probe(run, &context, QStringLiteral("127.0.0.1"), stun.port(), 5000);
    // waitUntil runs the event loop until the result callback has set done. Without the loop
    // running, the asynchronous answer would never be read.
    ASSERT_TRUE(waitUntil([&] { return run.done; }));
    ASSERT_TRUE(run.result.response.has_value()) << run.result.error.toStdString();
    EXPECT_EQ(run.result.response->clientIP, QStringLiteral("198.51.100.7"));
    EXPECT_EQ(run.result.response->clientPort, QStringLiteral("40001"));
    ASSERT_EQ(stun.requests.size(), 1);
    EXPECT_EQ(stun.requests.first(), QByteArray(R"({"publicKey":"cHViLWtleQ==","port":"51820"})"));
    EXPECT_EQ(stun_helper::stunRequest(QStringLiteral("k"), QStringLiteral("7")),
              QByteArray(R"({"publicKey":"k","port":"7"})"));
}

// Another sender's datagram, even one that arrives first and reads as an
// answer, is not the relay's: the probe takes the server's own.
TEST(StunProbe, AnAnswerFromAnotherSenderIsIgnored) {
    // Each case places the other sender: on another port of the server's address, or on the
    // server's own port at a different loopback address. serverAnswers says whether the real
    // server replies at all.
    struct Case {
        const char* name;
        QHostAddress address; // the other sender's
        bool serverPort;      // on the server's port (another address)
        bool serverAnswers;
    };
    const QList<Case> cases{
        {"another port of the server's address", QHostAddress::LocalHost, false, true},
        {"the server's port on another address", QHostAddress("127.0.0.2"), true, true},
        {"only another sender answers", QHostAddress::LocalHost, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p2pfakes::FakeStun stun;
        if (c.serverAnswers)
            stun.reply = R"({"clientIP":"198.51.100.7","clientPort":"40001"})";
        stun.impostorReply = R"({"clientIP":"203.0.113.66","clientPort":"6666"})";
        // Port 0 lets the system choose a free port. Reusing the server's port works only because
        // the impostor binds it on another address.
        ASSERT_TRUE(stun.impostor.bind(c.address, c.serverPort ? stun.port() : 0));
        QObject context;
        ProbeRun run;
        // A short 600 ms time-out keeps the case where only the impostor answers quick. That case
        // must end in the time-out error, not in the impostor's values.
        probe(run, &context, QStringLiteral("127.0.0.1"), stun.port(), 600);
        ASSERT_TRUE(waitUntil([&] { return run.done; }));
        // A datagram from another sender is expected to be dropped without reaching onRejected, so
        // rejected must stay empty in all three cases. An invalid answer from the server itself
        // would be the only thing listed there.
        EXPECT_TRUE(run.rejected.isEmpty()) << run.rejected.join('|').toStdString();
        if (!c.serverAnswers) {
            EXPECT_EQ(run.result.error, QStringLiteral("Read timed out"));
            continue;
        }
        ASSERT_TRUE(run.result.response.has_value()) << run.result.error.toStdString();
        EXPECT_EQ(run.result.response->clientIP, QStringLiteral("198.51.100.7"));
        EXPECT_EQ(run.result.response->clientPort, QStringLiteral("40001"));
    }
}

// With no reply, the probe must take at least 250 ms of its 300 ms time-out (the slack allows for
// timer granularity) and then report the read time-out. Exactly one request must have been sent,
// with no retry.
TEST(StunProbe, TimesOutWithoutAnAnswer) {
    p2pfakes::FakeStun stun; // records, answers nothing
    QObject context;
    ProbeRun run;
    QElapsedTimer clock;
    clock.start();
    probe(run, &context, QStringLiteral("127.0.0.1"), stun.port(), 300);
    ASSERT_TRUE(waitUntil([&] { return run.done; }));
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_FALSE(run.result.response.has_value());
    EXPECT_EQ(run.result.error, QStringLiteral("Read timed out"));
    EXPECT_EQ(stun.requests.size(), 1);
}

// The four replies fail validation in different ways: not JSON, a JSON array, an object without
// clientPort, and clientPort given as a number rather than a text. Each must be rejected exactly
// once. The valid secondReply set on the fake must not be taken afterwards, so every case still
// ends with the time-out.
TEST(StunProbe, AnInvalidFirstAnswerIsRejectedAndTheProbeTimesOut) {
    const QList<QByteArray> bad{"not json", R"(["clientIP"])", R"({"clientIP":"1.2.3.4"})",
                                R"({"clientIP":"1.2.3.4","clientPort":40001})"};
    for (const QByteArray& reply : bad) {
        p2pfakes::FakeStun stun;
        stun.reply = reply;
        stun.secondReply = R"({"clientIP":"198.51.100.7","clientPort":"40001"})";
        QObject context;
        ProbeRun run;
        probe(run, &context, QStringLiteral("127.0.0.1"), stun.port(), 400);
        ASSERT_TRUE(waitUntil([&] { return run.done; }));
        EXPECT_EQ(run.result.error, QStringLiteral("Read timed out")) << reply.constData();
        EXPECT_EQ(run.rejected.size(), 1) << reply.constData();
    }
}

// An empty host gives no address, so the probe must fail with its own error rather than wait for a
// reply. The 15 s wait leaves room for a slow name lookup.
TEST(StunProbe, AHostWithoutAddressFails) {
    QObject context;
    ProbeRun run;
    probe(run, &context, QString(), 9, 5000);
    ASSERT_TRUE(waitUntil([&] { return run.done; }, 15000));
    EXPECT_EQ(run.result.error, QStringLiteral("No address found"));
}

// The context is destroyed as soon as the probe has started. Its callbacks must never run after
// that; if they did, they would write into run, which outlives the block.
TEST(StunProbe, NothingIsReportedOnceTheContextIsGone) {
    p2pfakes::FakeStun stun;
    ProbeRun run;
    {
        QObject context;
        probe(run, &context, QStringLiteral("127.0.0.1"), stun.port(), 100);
    }
    // Its read time-out is past due: had it outlived the context, it would
    // have reported by now.
    testsupport::waitPastTimersOf(100);
    EXPECT_FALSE(run.done);
}

// The header line of /proc/net/route, tab-separated, with which each fixture table starts, as the
// kernel's file does.
const QByteArray kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Rows follow the kernel's column order: interface, destination, gateway, flags in hex, refcount,
// use, metric, mask. A default route has the destination 00000000 and flags with bit 1 set: 0003
// has it, while the 0002 of the down case lacks it. Among several default routes the lowest metric
// wins: wlan0 at 600 against eth1 at 100 gives eth1. Header-only, empty and malformed tables give
// no interface.
TEST(GatewayLookup, DefaultRouteInterfaceFromTheRouteTable) {
    struct Case {
        const char* name;
        QByteArray table;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {"one default route",
         kRouteHeader + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         QStringLiteral("eth0")},
        {"lowest metric wins",
         kRouteHeader + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                        "eth1\t00000000\t01010A0A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         QStringLiteral("eth1")},
        {"a route that is down does not count",
         kRouteHeader + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
         std::nullopt},
        {"no default route",
         kRouteHeader + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         std::nullopt},
        {"header only", kRouteHeader, std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        {"garbage lines", kRouteHeader + "eth0 zz\n\n\t\t\nlo\tGG\t0\t1\t0\t0\t0\t0\n",
         std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GatewayUtil::defaultRouteInterface(c.table), c.expected) << c.name;
}

// The fixture lists an IPv6 address before the IPv4 one, and only the IPv4 address counts as the
// LAN address. If the interface has only IPv6, or the table can't be read, getGateway returns
// nothing and writes exactly one line to the sink, starting with the component tag.
TEST(GatewayLookup, TheDefaultInterfacesIpv4AddressIsTheLanAddress) {
    QStringList logs;
    const auto sink = [&logs](const QString& line) { logs.append(line); };
    const QByteArray table =
        kRouteHeader + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";

    EXPECT_EQ(GatewayUtil::getGateway(
                  sink, p2pfakes::gatewayFixture(table, {{"eth0", {"fe80::1", "192.168.1.23"}}})),
              QStringLiteral("192.168.1.23"));
    EXPECT_TRUE(logs.isEmpty());

    EXPECT_EQ(
        GatewayUtil::getGateway(sink, p2pfakes::gatewayFixture(table, {{"eth0", {"fe80::1"}}})),
        std::nullopt);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(
        logs.first().startsWith(QStringLiteral("[gateway-util]--->getLinuxGateway() Error: ")));

    logs.clear();
    // A null table stands for a /proc/net/route that can't be read. The single log line then names
    // that file.
    const GatewayUtil::Source unreadable = p2pfakes::gatewayFixture(std::nullopt, {});
    EXPECT_EQ(GatewayUtil::getGateway(sink, unreadable), std::nullopt);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs.first().startsWith(QStringLiteral("[gateway-util]--->/proc/net/route")));

    // Without a sink the lines are dropped.
    logs.clear();
    // An empty sink is accepted: the result is the same, and nothing is logged anywhere.
    EXPECT_EQ(GatewayUtil::getGateway({}, unreadable), std::nullopt);
    EXPECT_TRUE(logs.isEmpty());
}

// Builds the expected value independently of GatewayUtil, using the same rules: destination all
// zeros, flags bit 1 set, lowest metric. It then takes that interface's first non-loopback IPv4
// address. The result may be nothing, so the test also holds on a machine without a default route.
TEST(GatewayLookup, TheSystemSourceReadsThisMachinesTable) {
    // This machine's own table, read here on its own: the IPv4 address of
    // the interface of the default route with the lowest metric, or nothing.
    QFile table(QStringLiteral("/proc/net/route"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly | QIODevice::Text));
    // The first line is the column header and holds no route.
    table.readLine(); // header
    std::optional<QString> interfaceName;
    uint bestMetric = 0;
    while (!table.atEnd()) {
        // simplified turns tabs and runs of whitespace into single spaces, so splitting on a space
        // gives the columns by index.
        const QStringList f = QString::fromLatin1(table.readLine()).simplified().split(' ');
        if (f.size() < 8 || f.at(1) != QLatin1String("00000000") ||
            !(f.at(3).toUInt(nullptr, 16) & 1))
            continue;
        const uint metric = f.at(6).toUInt();
        // The first default route seen sets bestMetric. A later one replaces it only with a
        // strictly lower metric, so on a tie the earlier row is kept.
        if (!interfaceName || metric < bestMetric) {
            interfaceName = f.at(0);
            bestMetric = metric;
        }
    }
    std::optional<QString> expected;
    if (interfaceName)
        for (const QNetworkAddressEntry& e :
             QNetworkInterface::interfaceFromName(*interfaceName).addressEntries())
            if (!expected && e.ip().protocol() == QAbstractSocket::IPv4Protocol &&
                !e.ip().isLoopback())
                expected = e.ip().toString();
    // The call without a source reads the system's own table and interfaces.
    EXPECT_EQ(GatewayUtil::getGateway({}), expected);
}

} // namespace
