#include "core/process/JsonLines.h"
#include "models/NetConfig.h"
#include "tests/support/ServiceSocket.h"
#include "tests/support/TestSupport.h"
#include "tunnel-service/UserSlots.h"
#include "tunnel-service/WgConfig.h"
#include "tunnel-service/WireGuardGoLog.h"
#include "tunnel/LogWatcher.h"
#include "tunnel/RingLogFormat.h"
#include "tunnel/RingLogWriter.h"
#include "tunnel/TunnelServiceProtocol.h"
#include "tunnel/WireGuardPlugin.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QString randomKey() {
    QByteArray bytes(32, '\0');
    for (char& b : bytes)
        b = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(bytes.toBase64());
}

const QString kPrivate = randomKey();
const QString kRelay = randomKey();
const QString kDirect = randomKey();

// The text as the program renders it.
QString renderedConfig() {
    NetConfig config;
    UdpInterface iface;
    iface.privateKey = kPrivate;
    iface.address = QStringLiteral("10.66.0.2/24");
    config.updInterface = iface;
    Peers relay;
    relay.publicKey = kRelay;
    relay.endPoint = QStringLiteral("203.0.113.10:51820");
    relay.allowedIps = QStringLiteral("10.66.0.0/24");
    Peers direct;
    direct.publicKey = kDirect;
    direct.endPoint = QStringLiteral("198.51.100.20:51852");
    direct.allowedIps = QStringLiteral("10.66.0.7/32");
    direct.persistentKeepalive = Peers::kDirectKeepalive;
    direct.isP2P = true;
    Peers bare; // a relay without AllowedIPs
    bare.publicKey = randomKey();
    bare.endPoint = QStringLiteral("relay.example.net:51820");
    config.peers = QList<Peers>{relay, direct, bare};
    config.dns = QStringLiteral("10.66.0.1");
    return config.wireGuardConfig();
}

QString minimal(const QString& extraInterface, const QString& peerBlock = {}) {
    return "[Interface]\nPrivateKey = " + kPrivate + "\nAddress = 10.1.0.2/24\n" + extraInterface +
           "\n" + peerBlock;
}

// The program's plugin on a service's socket, with the stages it reported.
struct WatchedPlugin {
    explicit WatchedPlugin(const QString& socket, WireGuardPlugin::Options options = {})
        : plugin(options) {
        plugin.setServiceSocket(socket);
        plugin.setGrpcEndpoint(0, {});
        QObject::connect(&plugin, &WireGuardPlugin::stageChanged,
                         [this](const QString& s) { stages << s; });
    }
    WireGuardPlugin plugin;
    QStringList stages;
};

} // namespace

TEST(WgConfigParse, TheProgramsRenderedTextIsAccepted) {
    const WgConfigParseResult parsed = WgConfig::parse(renderedConfig());
    ASSERT_TRUE(parsed.config) << parsed.error.toStdString();
    const WgConfig& c = *parsed.config;
    EXPECT_EQ(c.privateKey, kPrivate);
    EXPECT_EQ(c.listenPort, 51852);
    EXPECT_EQ(c.addresses, QStringList{"10.66.0.2/24"});
    EXPECT_EQ(c.dns, QStringList{"10.66.0.1"});
    ASSERT_EQ(c.peers.size(), 3);
    EXPECT_EQ(c.peers[0].publicKey, kRelay);
    EXPECT_EQ(c.peers[0].allowedIps, QStringList{"10.66.0.0/24"});
    EXPECT_EQ(c.peers[0].persistentKeepalive, 25);
    EXPECT_EQ(c.peers[1].persistentKeepalive, 3);
    EXPECT_TRUE(c.peers[2].allowedIps.isEmpty());
    EXPECT_EQ(c.peers[2].endpoint, "relay.example.net:51820");
}

TEST(WgConfigParse, OnlyTheKeysWireGuardNeedsAreAccepted) {
    const QString peer = "[Peer]\nPublicKey = " + kRelay + "\nEndpoint = 192.0.2.1:51820\n";
    struct Case {
        QString text;
        QString errorPart;
    };
    const Case cases[] = {
        {minimal("PostUp = touch /tmp/x"), "key not allowed in [Interface]: PostUp"},
        {minimal("PreDown = ip link del eth0"), "PreDown"},
        {minimal("PostDown = rm -rf /"), "PostDown"},
        {minimal("PreUp = id"), "PreUp"},
        {minimal("Table = off"), "Table"},
        {minimal("SaveConfig = true"), "SaveConfig"},
        {minimal("FwMark = 51820"), "FwMark"},
        {minimal("MTU = 1280"), "MTU"},
        {minimal("", peer + "PresharedKey = " + kDirect + "\n"),
         "key not allowed in [Peer]: PresharedKey"},
        {minimal("", peer + "PostUp = id\n"), "PostUp"},
        {minimal("", "[Tunnel]\nName = x\n"), "section not allowed"},
        {"PrivateKey = " + kPrivate + "\n", "outside a section"},
        {minimal("PrivateKey = " + kDirect), "repeated key"},
        {minimal("", "[Interface]\n"), "second [Interface]"},
        {minimal("ListenPort = 70000"), "ListenPort"},
        {minimal("DNS = 10.0.0.1; id"), "DNS"},
        {minimal("", "[Peer]\nEndpoint = 192.0.2.1:51820\n"), "a peer without PublicKey"},
        {minimal("", peer + "AllowedIPs = 10.0.0.0/33\n"), "AllowedIPs"},
        {minimal("", "[Peer]\nPublicKey = " + kRelay + "\nEndpoint = 192.0.2.1\n"), "Endpoint"},
        {minimal("", "[Peer]\nPublicKey = " + kRelay + "\nEndpoint = -oProxy:22\n"), "Endpoint"},
        {minimal("", peer + "PersistentKeepalive = soon\n"), "PersistentKeepalive"},
        {minimal("", peer + peer), "peer listed twice"},
        {minimal("Address = 10.1.0.2/24\x01PostUp=id"), "control character"},
        {minimal("just some words"), "not a key = value line"},
        // Each address is local to the whole computer: a few at most.
        {minimal("Address = 10.1.0.3/24, 10.1.0.4/24\nAddress = 10.1.0.5/24, 10.1.0.6/24"),
         "line 5: too many addresses (at most 4)"},
        {"[Interface]\nAddress = 10.0.0.2/24\n", "no PrivateKey"},
        {"", "no [Interface]"},
    };
    for (const Case& c : cases) {
        const WgConfigParseResult parsed = WgConfig::parse(c.text);
        EXPECT_FALSE(parsed.config) << c.text.toStdString();
        EXPECT_TRUE(parsed.error.contains(c.errorPart))
            << c.text.toStdString() << " -> " << parsed.error.toStdString();
        // An error never repeats a value, least of all a key.
        EXPECT_FALSE(parsed.error.contains(kPrivate));
        EXPECT_FALSE(parsed.error.contains("touch"));
    }
}

TEST(WgConfigParse, ABadPrivateKeyIsNamedButNotShown) {
    const QString text = "[Interface]\nPrivateKey = not-a-key-but-secret\nAddress = 10.0.0.2/24\n";
    const WgConfigParseResult parsed = WgConfig::parse(text);
    EXPECT_FALSE(parsed.config);
    EXPECT_TRUE(parsed.error.contains("PrivateKey"));
    EXPECT_FALSE(parsed.error.contains("secret"));
}

TEST(WgConfigParse, TheSetconfTextHoldsOnlyWhatWgReads) {
    const WgConfigParseResult parsed = WgConfig::parse(
        minimal("ListenPort = 51852\nDNS = 10.1.0.1",
                "[Peer]\nPublicKey = " + kRelay +
                    "\nAllowedIPs = 10.1.0.9/24, 10.2.0.0/16\nEndpoint = 192.0.2.1:51820\n"
                    "PersistentKeepalive = 25\n"));
    ASSERT_TRUE(parsed.config) << parsed.error.toStdString();
    EXPECT_EQ(parsed.config->toSetconfText(),
              ("[Interface]\nPrivateKey = " + kPrivate +
               "\nListenPort = 51852\n\n[Peer]\nPublicKey = " + kRelay +
               "\nAllowedIPs = 10.1.0.0/24, 10.2.0.0/16\nEndpoint = 192.0.2.1:51820\n"
               "PersistentKeepalive = 25\n")
                  .toLatin1());
}

TEST(WireGuardGoLogParse, HandshakeEventsAreRecognised) {
    struct Case {
        QString line;
        std::optional<WireGuardGoEvent::Kind> kind;
        int tryCount;
    };
    const QString prefix =
        QStringLiteral("DEBUG: (wg0) 2024/05/01 10:00:00 peer(SD4i\u202634Bg) - ");
    const Case cases[] = {
        {prefix + "Sending handshake initiation", WireGuardGoEvent::Kind::SendingInitiation, 0},
        {prefix + "Received handshake response", WireGuardGoEvent::Kind::ReceivedResponse, 0},
        {prefix + "Received handshake initiation", WireGuardGoEvent::Kind::ReceivedInitiation, 0},
        {prefix + "Handshake did not complete after 5 seconds, retrying (try 2)",
         WireGuardGoEvent::Kind::Retrying, 2},
        {prefix + "Failed to send handshake initiation: network is unreachable",
         WireGuardGoEvent::Kind::SendFailed, 0},
        {prefix + "Sending keepalive packet", std::nullopt, 0},
        {"DEBUG: (wg0) 2024/05/01 10:00:00 Interface up requested", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const auto event = WireGuardGoEvent::parse(c.line);
        EXPECT_EQ(event.has_value(), c.kind.has_value()) << c.line.toStdString();
        if (!event || !c.kind)
            continue;
        EXPECT_EQ(event->kind, *c.kind);
        EXPECT_EQ(event->tryCount, c.tryCount);
        EXPECT_TRUE(event->matches("SD4iBGSVX35gAxTQOrL+OlRougPeb1BSPcdaJFt34Bg="));
        EXPECT_FALSE(event->matches(kRelay));
    }
    EXPECT_EQ(shortPeerName("SD4iBGSVX35gAxTQOrL+OlRougPeb1BSPcdaJFt34Bg="), "SD4i...34Bg");
}

TEST(RingLogWriter, WritesTheLayoutTheWatcherReads) {
    const QString path = testsupport::scratchRoot() + "/writer/KVM/conf/log.bin";
    RingLogWriter writer(path);
    ASSERT_TRUE(writer.reset());
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // More lines than slots: the oldest are overwritten.
    for (int i = 0; i < 55; ++i)
        ASSERT_TRUE(writer.append(QString("Tunnel line %1").arg(i), (nowMs - 60000 + i) * 1000000));
    ASSERT_TRUE(writer.append("Sending handshake initiation to peer AbCd...WxYz (192.0.2.1:51820)",
                              (nowMs - 10) * 1000000));
    ASSERT_TRUE(writer.append("Handshake for peer AbCd...WxYz (192.0.2.1:51820) did not complete "
                              "after 5 seconds, retrying try 4",
                              (nowMs - 5) * 1000000));

    const QByteArray bytes = testsupport::readFile(path);
    ASSERT_EQ(bytes.size(), ringlog::kFileSize);
    const QFileDevice::Permissions mode = QFileInfo(path).permissions();
    EXPECT_TRUE(mode.testFlag(QFileDevice::ReadOwner) && mode.testFlag(QFileDevice::WriteOwner));
    EXPECT_EQ(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther),
              QFileDevice::Permissions());

    std::vector<QString> seen;
    LogWatcher watcher;
    watcher.setCallbacks([&](const QString&, const QString& e) { seen.push_back("send " + e); }, {},
                         [&](const QString&, const QString& e, int n) {
                             seen.push_back(QString("retry %1 %2").arg(e).arg(n));
                         });
    watcher.parseLogContent(bytes);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "send 192.0.2.1:51820"); // the older line first
    EXPECT_EQ(seen[1], "retry 192.0.2.1:51820 4");
}

TEST(TunnelService, RefusesAConfigurationWithAnInjectedLine) {
    const QString marker = testsupport::scratchRoot() + "/injected";
    testsupport::ServiceSocket service;
    ASSERT_TRUE(service.start(testsupport::tunnelServiceCommand()))
        << service.error().toStdString();
    WatchedPlugin watched(service.path(), {.startTimeoutMs = 15000, .stopTimeoutMs = 5000});
    WireGuardPlugin& plugin = watched.plugin;
    const QStringList& stages = watched.stages;
    const TunnelResult init = QCoro::waitFor(plugin.initialize("tessaroRefuse"));
    ASSERT_TRUE(init.ok) << init.error.toStdString();

    const QString text = renderedConfig().replace(
        "ListenPort = 51852\n", "ListenPort = 51852\nPostUp = touch " + marker + "\n");
    const TunnelResult result =
        QCoro::waitFor(plugin.start("203.0.113.10:51820", text, WireGuardPlugin::kProviderId));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains("PostUp")) << result.error.toStdString();
    EXPECT_FALSE(result.error.contains(kPrivate));
    EXPECT_EQ(stages, (QStringList{"preparing", "disconnected"})); // the service said "denied"
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !plugin.isRunning(); }, 5000));
}

TEST(TunnelService, PluginReportsAMissingServiceAndABadName) {
    WireGuardPlugin plugin;
    plugin.setServiceSocket(testsupport::scratchRoot() + "/no-such-service");
    const TunnelResult missing = QCoro::waitFor(plugin.initialize("tessaroWg"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains("not found"));
    const TunnelResult start = QCoro::waitFor(plugin.start("a:1", "x", "p"));
    EXPECT_FALSE(start.ok);
    const TunnelResult badName = QCoro::waitFor(plugin.initialize("../../etc"));
    EXPECT_FALSE(badName.ok);
    EXPECT_EQ(QCoro::waitFor(plugin.stop()).ok, true); // nothing running
}

// The service names its interfaces within its own names: any other could be
// one a system VPN needs later (a member holding "wg9" would keep root's
// wg9 from coming up).
TEST(TunnelService, ANameOutsideItsOwnIsRefused) {
    testsupport::ServiceSocket service;
    ASSERT_TRUE(service.start(testsupport::tunnelServiceCommand()))
        << service.error().toStdString();
    for (const char* name : {"wg9", "eth1", "Tessaro0", "tessar", "xtessaroWg"}) {
        SCOPED_TRACE(name);
        testsupport::ServiceConnection connection;
        ASSERT_TRUE(connection.connectTo(service.path()));
        connection.send(QJsonObject{{"cmd", "start"}, {"name", name}, {"config", minimal("")}});
        ASSERT_TRUE(connection.waitFor("\"op\":\"start\"", 15000));
        EXPECT_TRUE(connection.received().contains(
            R"x({"error":"invalid tunnel name (the service's names begin with \"tessaro\")",)x"
            R"x("event":"result","ok":false,"op":"start"})x"))
            << connection.received().constData();
    }
}

TEST(TunnelService, InterfaceNamesAreChecked) {
    for (const char* good : {"tessaroWg", "wg0", "tw_1a2b3c", "a.b-c"})
        EXPECT_TRUE(tunnelproto::isValidInterfaceName(good)) << good;
    for (const char* bad : {"", "-f", "../x", "a b", "sixteen_chars_xx", "x/y", ".hidden"})
        EXPECT_FALSE(tunnelproto::isValidInterfaceName(bad)) << bad;
}

// Without a TUN device it may open (a container, a system without udev), the
// service says so in one line naming the device and starts nothing; the
// program takes it as a failed start.
TEST(TunnelService, WithoutTheTunDeviceTheStartIsDeniedNamingIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    struct Case {
        const char* name;
        QString makeDevice; // shell words run in the service's namespace
        QString why;
    };
    const Case cases[] = {
        {"missing", QString(), "No such file or directory"},
        // As root without CAP_DAC_OVERRIDE, as the unit runs it.
        {"not permitted", "mknod -m 0000 /dev/net/tun c 10 200 && ", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ServiceSocket service;
        ASSERT_TRUE(service.start(testsupport::tunnelServiceCommand(),
                                  {"/usr/bin/unshare", "--mount", "--propagation", "private",
                                   "/bin/sh", "-c",
                                   "mount -t tmpfs -o mode=0755 tmpfs /dev/net && " + c.makeDevice +
                                       "exec \"$0\" \"$@\""},
                                  {}, true))
            << service.error().toStdString();
        WatchedPlugin watched(service.path());
        WireGuardPlugin& plugin = watched.plugin;
        const QStringList& stages = watched.stages;
        ASSERT_TRUE(QCoro::waitFor(plugin.initialize("tessaroNoTun")).ok);
        const TunnelResult result = QCoro::waitFor(
            plugin.start("203.0.113.10:51820", renderedConfig(), WireGuardPlugin::kProviderId));
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.contains("/dev/net/tun")) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(c.why)) << result.error.toStdString();
        EXPECT_EQ(stages, (QStringList{"preparing", "disconnected"})); // the service said "denied"
        EXPECT_TRUE(testsupport::waitUntil([&] { return !plugin.isRunning(); }, 5000));
        EXPECT_TRUE(testsupport::waitUntil([&] { return service.services().isEmpty(); }, 5000));
        const QList<QByteArray> lines = service.errors().split('\n');
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const QByteArray& l) { return l.contains("/dev/net/tun"); }),
                  1)
            << service.errors().constData();
        QProcess link;
        link.setStandardOutputFile(QProcess::nullDevice());
        link.setStandardErrorFile(QProcess::nullDevice());
        link.start("/usr/sbin/ip", {"link", "show", "dev", "tessaroNoTun"});
        ASSERT_TRUE(link.waitForFinished(5000));
        EXPECT_NE(link.exitCode(), 0); // no interface was made
    }
}

// A line the service cannot read (too long, not text, not an object) is
// answered with a refusal in the wire's own form, and the connection ends:
// the program hears why at once, not the idle end's silence.  Nothing after
// the line is taken.
TEST(TunnelService, ALineItCannotReadIsAnsweredWithARefusalAndTheConnectionEnds) {
    const QByteArray start = R"({"cmd":"start","name":"tessaroLine0","config":")";
    struct Case {
        const char* name;
        QByteArray line;
        QByteArray error;
    };
    const Case cases[] = {
        {"longer than the limit", start + QByteArray(300 * 1024, 'x') + "\"}\n",
         "command refused: a line longer than 262144 bytes"},
        {"a raw 0xFF byte", start + "a\xff" + "b\"}\n",
         "command refused: a line that is not a JSON object in UTF-8"},
        {"not an object", "[\"start\"]\n",
         "command refused: a line that is not a JSON object in UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ServiceSocket service;
        ASSERT_TRUE(service.start(testsupport::tunnelServiceCommand(), {}, {}, true))
            << service.error().toStdString();
        testsupport::ServiceConnection connection;
        ASSERT_TRUE(connection.connectTo(service.path()));
        // A start after it is not taken, not even as far as its check.
        connection.sendBytes(c.line + jsonlines::encode(QJsonObject{
                                          {"cmd", "start"},
                                          {"name", "tessaroLine1"},
                                          {"config", minimal("PostUp = touch /nothing\n")}}));
        ASSERT_TRUE(connection.waitForClosed(15000)) << service.errors().constData();
        EXPECT_EQ(connection.received().toStdString(),
                  ("{\"event\":\"stage\",\"stage\":\"denied\"}\n{\"error\":\"" + c.error +
                   "\",\"event\":\"result\",\"ok\":false,\"op\":\"start\"}\n")
                      .toStdString())
            << service.errors().constData();
        EXPECT_TRUE(testsupport::waitUntil([&] { return service.services().isEmpty(); }, 10000));
        EXPECT_TRUE(service.errors().contains(c.error)) << service.errors().constData();
        EXPECT_FALSE(service.errors().contains("PostUp")) << service.errors().constData();
    }
}

// The program shows that refusal as its start's failure: a configuration
// too long for a line is refused at once, with the reason.
TEST(TunnelService, PluginShowsTheRefusalOfALineTooLong) {
    testsupport::ServiceSocket service;
    ASSERT_TRUE(service.start(testsupport::tunnelServiceCommand()))
        << service.error().toStdString();
    WatchedPlugin watched(service.path(), {.startTimeoutMs = 15000, .stopTimeoutMs = 5000});
    WireGuardPlugin& plugin = watched.plugin;
    const QStringList& stages = watched.stages;
    ASSERT_TRUE(QCoro::waitFor(plugin.initialize("tessaroLong")).ok);
    const QString text = renderedConfig() + "# " + QString(300 * 1024, QLatin1Char(0x78)) + "\n";
    const TunnelResult result =
        QCoro::waitFor(plugin.start("203.0.113.10:51820", text, WireGuardPlugin::kProviderId));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.toStdString(), "command refused: a line longer than 262144 bytes");
    EXPECT_EQ(stages.join(' ').toStdString(), "disconnected"); // the service said "denied"
    EXPECT_TRUE(testsupport::waitUntil([&] { return !plugin.isRunning(); }, 5000));
    EXPECT_TRUE(testsupport::waitUntil([&] { return service.services().isEmpty(); }, 10000));
}

// A connection over its user's limit is told so and closed before any work:
// its instance reads nothing of the connection (not even the start it was
// sent) and starts no process or thread.  Seen from outside, by strace.
TEST(TunnelService, AConnectionOverItsUsersLimitIsRefusedBeforeAnyWork) {
    const QString strace = QStringLiteral("/usr/bin/strace");
    if (!QFileInfo(strace).isExecutable())
        GTEST_SKIP() << "needs strace";
    QProcess probe;
    probe.start(strace, {"-qq", "-o", "/dev/null", "/bin/true"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "strace cannot trace here: " << probe.readAllStandardError().constData();
    QTemporaryDir runFolder(testsupport::scratchRoot() + "/tsr-over-XXXXXX");
    ASSERT_TRUE(runFolder.isValid());
    // The user's one connection is held here, as another instance would.
    UserSlots held(runFolder.path(), ::geteuid(), {.connections = 1, .tunnels = 1});
    ASSERT_EQ(held.takeConnection().toStdString(), "");

    const QString trace = runFolder.path() + "/trace";
    QStringList tracer{strace, "-f", "-qq", "-y", "-o", trace};
    // The leak check cannot run under a tracer; the other cases check this
    // program's leaks.
    if (const QString asan = qEnvironmentVariable("ASAN_OPTIONS"); !asan.isEmpty())
        tracer = QStringList{"/usr/bin/env", "ASAN_OPTIONS=" + asan + ":detect_leaks=0"} + tracer;
    testsupport::ServiceSocket service;
    ASSERT_TRUE(
        service.start(tracer + testsupport::tunnelServiceCommand(
                                   {"--run-folder=" + runFolder.path(), "--connections-per-user=1"},
                                   testsupport::UnitSteps::StartOnly),
                      {}, {}, true))
        << service.error().toStdString();
    testsupport::ServiceConnection connection;
    ASSERT_TRUE(connection.connectTo(service.path()));
    connection.send(
        QJsonObject{{"cmd", "start"}, {"name", "tessaroOver"}, {"config", minimal("")}});
    ASSERT_TRUE(connection.waitForClosed(15000)) << service.errors().constData();
    EXPECT_EQ(connection.received().toStdString(),
              "{\"event\":\"stage\",\"stage\":\"denied\"}\n{\"error\":\"too many connections for "
              "this user (at most 1 connections per user)\",\"event\":\"result\",\"ok\":false,"
              "\"op\":\"start\"}\n");
    ASSERT_TRUE(testsupport::waitUntil([&] { return service.services().isEmpty(); }, 10000));

    const QString calls = QString::fromUtf8(testsupport::readFile(trace));
    ASSERT_TRUE(calls.contains("execve(")) << calls.left(2000).toStdString();
    // The calls of the trace that match.
    auto matching = [&](const QString& pattern) {
        const QRegularExpression re(pattern);
        QStringList found;
        for (const QString& line : calls.split('\n'))
            if (line.contains(re))
                found << line.left(200);
        return found.join('\n').toStdString();
    };
    // Every call made by the one process (setpriv became the service): no
    // thread or process of its own ran.
    const QString first = calls.section(QLatin1Char(' '), 0, 0);
    EXPECT_EQ(matching("^(?!" + QRegularExpression::escape(first) + " )\\d+ "), "");
    EXPECT_EQ(matching(R"(\b(read|readv|recvfrom|recvmsg)\(\d+<(socket|UNIX))"), "");
}

// Every check of a value from outside takes the whole text: a newline before
// its end (which a bare "$" lets through) or a second line is refused.
TEST(TunnelService, ChecksTakeTheWholeTextNotUpToAFinalNewline) {
    struct Case {
        const char* name;
        std::function<bool(const QString&)> accepts;
        QString good;
        QStringList bad;
    };
    auto endings = [](const QString& good) {
        return QStringList{good + "\n", good + "\n\n", good + "\r\n", good + "\nx", "\n" + good};
    };
    const std::vector<Case> cases = {
        {"interface name", tunnelproto::isValidInterfaceName, "wg0", endings("wg0")},
        {"interface name of 15", tunnelproto::isValidInterfaceName, "fifteen_chars_x",
         endings("fifteen_chars_x")},
        {"address", [](const QString& t) { return wgvalue::parseAddress(t).has_value(); },
         "10.66.0.2/24", endings("10.66.0.2/24") + QStringList{"10.66.0.2\n/24"}},
        {"network", [](const QString& t) { return wgvalue::normaliseNetwork(t).has_value(); },
         "10.66.0.0/24", endings("10.66.0.0/24")},
        {"endpoint by address", wgvalue::isEndpoint, "203.0.113.10:51820",
         endings("203.0.113.10:51820") + QStringList{"203.0.113.10\n:51820"}},
        {"endpoint by name", wgvalue::isEndpoint, "relay.example.net:51820",
         endings("relay.example.net:51820") + QStringList{"relay.example.net\n:51820"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.accepts(c.good)) << c.good.toStdString();
        for (const QString& bad : c.bad)
            EXPECT_FALSE(c.accepts(bad)) << bad.toStdString();
    }
}

// The stage and peer-state texts are the wire's: each name reads back as its
// value, and nothing else reads as one.
TEST(TunnelServiceProtocol, StagesAndPeerStatesReadBackFromTheirTexts) {
    const QStringList stages{"connected",         "connecting",     "disconnecting", "disconnected",
                             "waitingConnection", "authenticating", "reconnect",     "noConnection",
                             "preparing",         "denied",         "exiting"};
    EXPECT_EQ(tunnelproto::stageNames(), stages);
    for (const QString& text : stages) {
        const auto stage = tunnelproto::stageFromText(text);
        ASSERT_TRUE(stage.has_value()) << text.toStdString();
        EXPECT_EQ(tunnelproto::stageText(*stage), text);
    }
    const QStringList peerStates{"created",
                                 "starting",
                                 "sendingHandshake",
                                 "handshakeSuccess",
                                 "handshakeFailedForRetrying",
                                 "handshakeFailedForNetwork",
                                 "stopping"};
    for (const QString& text : peerStates) {
        const auto state = tunnelproto::peerStateFromText(text);
        ASSERT_TRUE(state.has_value()) << text.toStdString();
        EXPECT_EQ(tunnelproto::peerStateText(*state), text);
    }
    for (const char* wrong : {"", "Created", "handshakesuccess", "connected ", "stopping\n"}) {
        EXPECT_FALSE(tunnelproto::peerStateFromText(wrong).has_value());
        EXPECT_FALSE(tunnelproto::stageFromText(wrong).has_value());
    }
}
