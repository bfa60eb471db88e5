#include "base/ServiceHost.h"
#include "core/Paths.h"
#include "core/event/EventTool.h"
#include "core/event/KvmEvent.h"
#include "core/log/LogData.h"
#include "state/NetworkProvider.h"
#include "state/Providers.h"
#include "tests/support/FakeTunnelService.h"
#include "tests/support/ServiceSocket.h"
#include "tests/support/TestSupport.h"
#include "tests/tunnel/TestChatClient.h"
#include "tunnel/GrpcEnvelope.h"
#include "tunnel/GrpcServer.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/P2PWorker.h"
#include "tunnel/P2PWorkerHost.h"
#include "tunnel/WireGuardProxy.h"
#include "tunnel/WireGuardUtil.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QUdpSocket>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <ostream>

using testsupport::waitUntil;

namespace {

const QString kPrivateKey = QStringLiteral("cHJpdmF0ZS1rZXktb2YtdGhlLWNsaWVudC0wMDAwMDA=");

NetConfig usableConfig() {
    NetConfig config;
    UdpInterface iface;
    iface.privateKey = kPrivateKey;
    iface.address = QStringLiteral("10.66.0.2/24");
    config.updInterface = iface;
    Peers relay;
    relay.publicKey = QStringLiteral("cmVsYXktcHVibGljLWtleS0wMDAwMDAwMDAwMDAwMDA=");
    relay.endPoint = QStringLiteral("127.0.0.1:51820");
    relay.allowedIps = QStringLiteral("10.66.0.0/24");
    config.peers = QList<Peers>{relay};
    return config;
}

NetConfig unusableConfig() {
    NetConfig config = usableConfig();
    config.updInterface->privateKey = QString();
    return config;
}

Connection loopbackConnection() {
    Connection c;
    c.target = QStringLiteral("127.0.0.1");
    c.allowedIps = QStringLiteral("127.0.0.1/32");
    return c;
}

QStringList logLines() {
    QStringList lines;
    for (const LogData& entry : LogData::memoryLog())
        lines.prepend(entry.log);
    return lines;
}

int logCount(const QString& text) {
    int n = 0;
    for (const QString& line : logLines())
        if (line.contains(text))
            ++n;
    return n;
}

bool logContains(const QString& text) {
    return logCount(text) > 0;
}

// A worker in place of the control-channel worker: sends what the test gives
// it, echoes what arrives on its port as a log line, and records itself.
struct StandInScript {
    std::mutex mutex;
    QList<QVariant> toSend;
    std::atomic<int> created{0};
    std::atomic<bool> lastAutoConnect{false};
    QSemaphore sent;
};
StandInScript& script() {
    static StandInScript s;
    return s;
}

class StandInWorker : public P2PWorker {
public:
    using P2PWorker::P2PWorker;

protected:
    void run() override {
        QList<QVariant> messages;
        {
            // Sent by the first worker spawned after the script was set only.
            std::lock_guard<std::mutex> lock(script().mutex);
            messages.swap(script().toSend);
        }
        for (const QVariant& m : messages)
            emit message(m);
        script().sent.release();
    }
    void onPortMessage(const QVariantMap& m) override {
        sendTag(QStringLiteral("printLogToLocation"),
                QStringLiteral("stand-in got ") + m.value("type").toString() + QLatin1Char(' ') +
                    m.value("json").toString());
    }
};

void useStandIn(QList<QVariant> toSend) {
    {
        std::lock_guard<std::mutex> lock(script().mutex);
        script().toSend = std::move(toSend);
    }
    P2PWorkerHost::setEntry([](const P2PWorkerArgs& args) {
        ++script().created;
        script().lastAutoConnect = args.autoConnect;
        return std::unique_ptr<P2PWorker>(std::make_unique<StandInWorker>(args));
    });
}

// A tiny program in the tunnel service's place.
QString writeScript(const QString& name, const QString& body) {
    const QString path = testsupport::scratchRoot() + QLatin1Char('/') + name;
    EXPECT_TRUE(testsupport::writeScript(path, body.toUtf8()));
    return path;
}

QString markerPath() {
    return testsupport::scratchRoot() + QStringLiteral("/service-runs");
}

int serviceRuns() {
    return testsupport::readFile(markerPath()).count('\n');
}

// Answers start and stop like the tunnel service, reporting two stages.
QString fakeGoodService() {
    return writeScript(QStringLiteral("good-service"),
                       "echo run >> '" + markerPath() + "'\n" + kFakeTunnelServiceConversation);
}

// Takes its commands and never answers; ends when its input does.
QString fakeSilentService() {
    return writeScript(QStringLiteral("silent-service"), "exec cat > /dev/null\n");
}

// Takes its command and fails.
QString fakeFailingService() {
    return writeScript(QStringLiteral("failing-service"),
                       "echo run >> '" + markerPath() + "'\nread line\nexit 1\n");
}

struct Observed {
    std::vector<bool> connectivity;
    std::vector<bool> p2p;
};
Observed& observed() {
    static Observed o;
    return o;
}

class TunnelControl : public ::testing::Test {
protected:
    void SetUp() override {
        LogData::setMemoryLogEnabled(true);
        LogData::clearMemoryLog();
        grpc_server::setListenPort(0);
        makeNetworkProvider();
        useStandIn({});
        // What an earlier case left in the process-wide parts.
        script().created = 0;
        script().lastAutoConnect = false;
        script().sent.tryAcquire(script().sent.available());
        observed() = {};
    }
    static void makeNetworkProvider() {
        Providers::makeWith<NetworkProvider>(NetworkProviderTimings{.vpnConnectedPostDelayMs = 10});
    }
    // The tunnel control of this case, its stop waited for `stopTimeoutMs`.
    static WireGuardUtil& makeUtilWithStopTimeout(int stopTimeoutMs) {
        return ServiceHost::current().make<WireGuardUtil>(
            WireGuardUtil::Options{.tunnel = {.stopTimeoutMs = stopTimeoutMs}});
    }
    void TearDown() override {
        // What the case left waiting ends here, not at the program's end.
        EXPECT_TRUE(QCoro::waitFor(WireGuardUtil::instance().endPendingWork(10000)));
        // A reset the case set going ends here: it would start workers anew.
        EXPECT_TRUE(waitUntil([] { return WireGuardUtil::instance().isIdle(); }, 20000));
        WireGuardUtil::instance().p2pWorker().kill();
        WireGuardUtil::instance().byeWorker().kill();
        // A worker thread left running would reach into the next case, or run
        // on while the process exits.
        EXPECT_TRUE(waitUntil([] {
            return WireGuardUtil::instance().p2pWorker().threadsEnded() &&
                   WireGuardUtil::instance().byeWorker().threadsEnded();
        }));
        if (WireGuardUtil::instance().wireGuard().isRunning())
            QCoro::waitFor(WireGuardUtil::instance().wireGuard().stop());
        // No line of the run may carry the interface's key or the text.
        for (const QString& line : logLines()) {
            EXPECT_FALSE(line.contains(kPrivateKey)) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("[Interface]"))) << line.toStdString();
        }
    }

    // The stand-in program behind a socket, as systemd runs the tunnel service.
    void useService(const QString& program) {
        service_ = std::make_unique<testsupport::ServiceSocket>();
        ASSERT_TRUE(service_->start({program})) << service_->error().toStdString();
        WireGuardUtil::instance().wireGuard().setServiceSocket(service_->path());
    }

    // A running server with one connected client in the tunnel service's role.
    std::unique_ptr<TestChatClient> serverWithClient() {
        QCoro::waitFor(grpc_server::startGrpcServer());
        auto server = grpc_server::currentServer();
        EXPECT_TRUE(server && server->isServing());
        auto client = std::make_unique<TestChatClient>(server->boundPort(), server->secret());
        EXPECT_TRUE(waitUntil([&] { return server->clientCount() == 1; }, 5000));
        return client;
    }

    // Stores the record without starting anything, then spawns a worker.
    void spawnStandIn(bool autoConnect = false) {
        WireGuardUtil& util = WireGuardUtil::instance();
        QCoro::waitFor(util.startVpn(unusableConfig(), loopbackConnection()));
        const int before = script().created;
        util.connectionTcpChannel(autoConnect);
        ASSERT_EQ(script().created, before + 1);
    }

    std::unique_ptr<testsupport::ServiceSocket> service_;
};

// --- the worker's messages ------------------------------------------------

struct DispatchCase {
    const char* name;
    QVariant message;
    // What must have happened (polled), and what must not have.
    std::function<bool(const TestChatClient*)> effect;
};

QVariantMap tagged(const QString& tag, const QVariant& data) {
    return {{"tag", tag}, {"data", data}};
}

const std::vector<DispatchCase>& dispatchCases() {
    static const std::vector<DispatchCase> cases = {
        {"ConnectivityPostsTheEvent", tagged("postVpnConnectivityStatusChange", true),
         [](const TestChatClient*) { return observed().connectivity == std::vector<bool>{true}; }},
        {"P2pStatusPostsTheEvent", tagged("postP2pStatusChanged", false),
         [](const TestChatClient*) { return observed().p2p == std::vector<bool>{false}; }},
        {"ConfigurationGoesToTheTunnelService",
         QVariantMap{{"tag", "setWireGuardConfig"},
                     {"id", qint64(1700000000123456)},
                     {"data", usableConfig().wireGuardConfig()}},
         [](const TestChatClient* client) {
             for (const auto& r : client->received()) {
                 const auto envelope = grpc_envelope::parseEnvelope(r.json);
                 if (r.type == "configuration" && envelope && envelope->id == 1700000000123456 &&
                     envelope->text == usableConfig().wireGuardConfig())
                     return true;
             }
             return false;
         }},
        {"RpcExceptionResetsTheTunnel", tagged("onRPCException", 1),
         [](const TestChatClient*) {
             return logContains("[wireguard_util]--->--------- resetVpn() ----------") &&
                    logContains("[wireguard_util]--->--------- Disconnected start ----------");
         }},
        {"PrintLogWritesARemoteLine",
         tagged("printLogToLocation", "[2024-01-01 10:00:00:00]-[P2P Channel Action]--->hi"),
         [](const TestChatClient*) {
             for (const LogData& e : LogData::memoryLog())
                 if (e.log == "[2024-01-01 10:00:00:00]-[P2P Channel Action]--->hi" &&
                     e.type == LogType::remote)
                     return true;
             return false;
         }},
        {"ErrorListIsLogged", QVariantList{"worker blew up", "#0 somewhere"},
         [](const TestChatClient*) {
             return logContains("[wireguard_util]--->worker blew up\n#0 somewhere");
         }},
    };
    return cases;
}

class Dispatch : public TunnelControl, public ::testing::WithParamInterface<size_t> {};

TEST_P(Dispatch, EachMessageReachesItsEffect) {
    const DispatchCase& c = dispatchCases().at(GetParam());
    auto connectivity = EventTool::addObserveVpnConnectivityStatusChange(
        [](const Event& e) { observed().connectivity.push_back(e.value<bool>().value_or(false)); });
    auto p2p = EventTool::addObserveP2pStatusChanged(
        [](const Event& e) { observed().p2p.push_back(e.value<bool>().value_or(true)); });
    auto client = serverWithClient();

    useStandIn({c.message});
    spawnStandIn();
    EXPECT_TRUE(waitUntil([&] { return c.effect(client.get()); }, 5000)) << c.name;

    // Nothing else of the table fired.
    const std::string name = c.name;
    if (name != "ConnectivityPostsTheEvent") {
        EXPECT_TRUE(observed().connectivity.empty());
    }
    if (name != "P2pStatusPostsTheEvent") {
        EXPECT_TRUE(observed().p2p.empty());
    }
    if (name != "RpcExceptionResetsTheTunnel") {
        EXPECT_FALSE(logContains("resetVpn()"));
    }
}

INSTANTIATE_TEST_SUITE_P(Tags, Dispatch, ::testing::Range<size_t>(0, dispatchCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(dispatchCases().at(info.param).name);
                         });

TEST_F(TunnelControl, UnknownTagsAndOtherValuesAreIgnored) {
    auto connectivity = EventTool::addObserveVpnConnectivityStatusChange(
        [](const Event& e) { observed().connectivity.push_back(e.value<bool>().value_or(false)); });
    useStandIn({tagged("somethingElse", true), QVariant(QStringLiteral("just text")),
                tagged("postVpnConnectivityStatusChange", QStringLiteral("true")),
                tagged("printLogToLocation", "marker-after")});
    spawnStandIn();
    ASSERT_TRUE(waitUntil([] { return logContains("marker-after"); }));
    EXPECT_TRUE(observed().connectivity.empty());
    EXPECT_FALSE(logContains("resetVpn()"));
}

TEST_F(TunnelControl, TheWorkersPortReceivesTheTunnelServicesMessages) {
    auto client = serverWithClient();
    spawnStandIn(true);
    EXPECT_TRUE(script().lastAutoConnect);
    ASSERT_TRUE(waitUntil([] { return bool(grpc_server::messageForwarder()); }));
    client->send(grpc_envelope::envelopeJson(7, "callback", "{}"), "callback");
    EXPECT_TRUE(waitUntil([] { return logContains("stand-in got callback"); }));

    // Once the worker is killed the service's messages go nowhere.
    QCoro::waitFor(WireGuardUtil::instance().killIsolate());
    EXPECT_FALSE(grpc_server::messageForwarder());
    EXPECT_FALSE(WireGuardUtil::instance().p2pWorker().isRunning());
}

TEST_F(TunnelControl, MessagesOfAKilledWorkerAreDropped) {
    WireGuardUtil& util = WireGuardUtil::instance();
    useStandIn({tagged("printLogToLocation", "from the old worker")});
    spawnStandIn();
    // The old worker's message is queued on the event loop but not handled.
    ASSERT_TRUE(script().sent.tryAcquire(1, 5000));
    const quint64 oldGeneration = util.p2pWorker().generation();

    useStandIn({tagged("printLogToLocation", "from the new worker")});
    util.connectionTcpChannel(false);
    EXPECT_GT(util.p2pWorker().generation(), oldGeneration);
    // Both went through the same queue, the old one first: had it been
    // taken, it would be in the log before the new one.
    ASSERT_TRUE(waitUntil([] { return logContains("from the new worker"); }));
    EXPECT_FALSE(logContains("from the old worker"));
}

TEST_F(TunnelControl, ConnectionTcpChannelNeedsAConnectionRecord) {
    WireGuardUtil& util = WireGuardUtil::instance();
    QCoro::waitFor(util.startVpn(unusableConfig(), std::nullopt));
    QCoro::waitFor(util.connectionTcpChannel(true));
    EXPECT_EQ(script().created, 0);
    EXPECT_FALSE(util.p2pWorker().isRunning());
}

TEST_F(TunnelControl, AFailingSpawnResetsTheTunnel) {
    WireGuardUtil& util = WireGuardUtil::instance();
    util.setByeWaitMs(50);
    QCoro::waitFor(util.startVpn(unusableConfig(), loopbackConnection()));
    P2PWorkerHost::setEntry([](const P2PWorkerArgs&) { return std::unique_ptr<P2PWorker>(); });
    QCoro::waitFor(util.connectionTcpChannel(false));
    EXPECT_TRUE(logContains("[wireguard_util]--->--------- resetVpn() ----------"));
    EXPECT_TRUE(logContains("[wireguard_util]--->startTcpChannelConnection Error: "));
}

// --- start ----------------------------------------------------------------

TEST_F(TunnelControl, AnUnusableConfigurationStartsNothing) {
    WireGuardUtil& util = WireGuardUtil::instance();
    useService(fakeGoodService());
    QCoro::waitFor(util.startVpn(unusableConfig(), loopbackConnection()));

    EXPECT_TRUE(logContains("[wireguard_util]--->vpn config isAvailability is false"));
    // A start is awaited by startVpn: had one begun, its run would be counted.
    EXPECT_EQ(serviceRuns(), 0);
    EXPECT_FALSE(util.wireGuard().isRunning());
    EXPECT_FALSE(grpc_server::currentServer());
    EXPECT_EQ(script().created, 0);
    // Both are kept for a later reset.
    EXPECT_EQ(util.connection(), loopbackConnection());
    EXPECT_EQ(util.netConfig(), unusableConfig());
}

TEST_F(TunnelControl, AStartRunsServerTunnelAndAWatchingWorkerAndRelaysStages) {
    WireGuardUtil& util = WireGuardUtil::instance();
    useService(fakeGoodService());
    int vpnStatusPosts = 0;
    auto sub = ServiceHost::get<KvmEvent>().addObserveEvent(
        EventTool::kVpnStatusChanged, [&](const Event&) { ++vpnStatusPosts; });

    QCoro::waitFor(util.startVpn(usableConfig(), loopbackConnection()));
    EXPECT_EQ(serviceRuns(), 1);
    EXPECT_TRUE(util.wireGuard().isRunning());
    ASSERT_TRUE(grpc_server::currentServer());
    EXPECT_TRUE(grpc_server::currentServer()->isServing());
    ASSERT_TRUE(waitUntil([] { return script().created == 1; }));
    EXPECT_FALSE(script().lastAutoConnect);

    EXPECT_EQ(NetworkProvider::provider().stage(), QStringLiteral("connected"));
    EXPECT_TRUE(logContains("[wireguard_util]--->connecting"));
    EXPECT_TRUE(logContains("[wireguard_util]--->connected"));
    EXPECT_TRUE(waitUntil([&] { return vpnStatusPosts == 1; }));

    QCoro::waitFor(util.disconnect(false));
    EXPECT_FALSE(util.wireGuard().isRunning());
    EXPECT_FALSE(grpc_server::currentServer());
    EXPECT_EQ(NetworkProvider::provider().stage(), QStringLiteral("disconnected"));
    EXPECT_TRUE(logContains("[wireguard_util]--->--------- Disconnected success ----------"));
}

// Each stage name the tunnel service may report, and names it may not, as the
// program counts them: what the network state holds and what the log says.
struct StageCase {
    const char* test;
    const char* reported;
    const char* counted;
    friend void PrintTo(const StageCase& c, std::ostream* os) { *os << '"' << c.reported << '"'; }
};

class StageNames : public TunnelControl, public ::testing::WithParamInterface<StageCase> {};

TEST_P(StageNames, ReachTheNetworkStateAsTheProgramCountsThem) {
    const StageCase& c = GetParam();
    // The stand-in's conversation, with the stage reported after "connected".
    const QString connected = QStringLiteral(R"(echo '{"event":"stage","stage":"connected"}')");
    QString body = QString::fromLatin1(kFakeTunnelServiceConversation);
    ASSERT_TRUE(body.contains(connected));
    body.replace(connected, connected + QStringLiteral(R"(; echo '{"event":"stage","stage":"%1"}')")
                                            .arg(QString::fromLatin1(c.reported)));
    useService(writeScript(QStringLiteral("staging-service"), body));
    WireGuardUtil& util = WireGuardUtil::instance();
    QCoro::waitFor(util.startVpn(usableConfig(), loopbackConnection()));
    ASSERT_TRUE(util.wireGuard().isRunning());

    EXPECT_EQ(NetworkProvider::provider().stage().value_or(QString()).toStdString(), c.counted);
    EXPECT_EQ(util.wireGuard().stage().toStdString(), c.counted);
    const QString prefix = QStringLiteral("[wireguard_util]--->");
    const QStringList stageLines{prefix + "connecting", prefix + "connected",
                                 prefix + QString::fromLatin1(c.counted)};
    QStringList logged;
    for (const QString& line : logLines())
        if (stageLines.contains(line) || line == prefix + QString::fromLatin1(c.reported))
            logged.append(line);
    EXPECT_EQ(logged.join(u'\n').toStdString(), stageLines.join(u'\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Reported, StageNames,
    ::testing::Values(StageCase{"Connected", "connected", "connected"},
                      StageCase{"Connecting", "connecting", "connecting"},
                      StageCase{"Disconnecting", "disconnecting", "disconnecting"},
                      StageCase{"Disconnected", "disconnected", "disconnected"},
                      StageCase{"WaitingConnection", "waitingConnection", "waitingConnection"},
                      StageCase{"Authenticating", "authenticating", "authenticating"},
                      StageCase{"Reconnect", "reconnect", "reconnect"},
                      StageCase{"NoConnection", "noConnection", "noConnection"},
                      StageCase{"Preparing", "preparing", "preparing"},
                      StageCase{"DeniedCountsAsDisconnected", "denied", "disconnected"},
                      StageCase{"Exiting", "exiting", "exiting"},
                      StageCase{"AnUnknownNameCountsAsNoConnection", "lostInSpace", "noConnection"},
                      StageCase{"ANameInAnotherCaseIsUnknown", "Connected", "noConnection"},
                      StageCase{"AnEmptyNameIsUnknown", "", "noConnection"}),
    [](const ::testing::TestParamInfo<StageCase>& info) { return std::string(info.param.test); });

// The run ends with the tunnel up: the tunnel service sees its input close, and the
// end waits for it to take the tunnel down (here: a while, then a note) and end.
TEST_F(TunnelControl, TheEndOfTheRunClosesTheTunnelServicesInputAndWaitsForItsEnd) {
    const QString ended = testsupport::scratchRoot() + QStringLiteral("/service-ended");
    useService(writeScript(QStringLiteral("noting-service"),
                           QString::fromLatin1(kFakeTunnelServiceConversation) +
                               QStringLiteral("sleep 0.5\necho ended >> '") + ended +
                               QStringLiteral("'\n")));
    {
        ServiceHost run; // with the stand-in worker, as the case's own host
        useStandIn({});
        makeNetworkProvider();
        WireGuardUtil& util = WireGuardUtil::instance();
        util.wireGuard().setServiceSocket(service_->path());
        QCoro::waitFor(util.startVpn(usableConfig(), loopbackConnection()));
        ASSERT_TRUE(util.wireGuard().isRunning());
        ASSERT_TRUE(waitUntil([] { return script().created == 1; }));
        EXPECT_FALSE(QFile::exists(ended));
    }
    EXPECT_EQ(testsupport::readFile(ended), QByteArray("ended\n"));
}

TEST_F(TunnelControl, AnRpcExceptionRestartsTheTunnelWithWhatWasStored) {
    WireGuardUtil& util = WireGuardUtil::instance();
    useService(fakeGoodService());
    util.setByeWaitMs(50);
    QUdpSocket device; // the bye notice lands here, not on a real port
    ASSERT_TRUE(device.bind(QHostAddress::LocalHost, 0));
    util.setByePort(device.localPort());
    QCoro::waitFor(util.startVpn(usableConfig(), loopbackConnection()));
    ASSERT_EQ(serviceRuns(), 1);
    ASSERT_TRUE(waitUntil([] { return script().created == 1; }));
    ASSERT_TRUE(script().sent.tryAcquire(1, 5000)); // the watching worker has had its turn

    // The tunnel service's call failed; the worker reports it.
    useStandIn({tagged("onRPCException", 1)});
    QCoro::waitFor(util.connectionTcpChannel(false));
    ASSERT_TRUE(
        waitUntil([&] { return serviceRuns() == 2 && util.wireGuard().isRunning(); }, 10000))
        << logLines().join('\n').toStdString();
    EXPECT_TRUE(logContains("[wireguard_util]--->--------- resetVpn() ----------"));
    EXPECT_TRUE(logContains("[wireguard_util]--->--------- Disconnected success ----------"));
    EXPECT_EQ(util.netConfig(), usableConfig());
    EXPECT_EQ(util.connection(), loopbackConnection());
    EXPECT_TRUE(grpc_server::currentServer());
    // The restarted tunnel gets its own watching worker.
    EXPECT_TRUE(waitUntil([] { return script().created == 3; }));
    QCoro::waitFor(util.disconnect(false));
}

TEST_F(TunnelControl, AStartWithoutAConnectionRecordSpawnsNoWorker) {
    WireGuardUtil& util = WireGuardUtil::instance();
    useService(fakeGoodService());
    QCoro::waitFor(util.startVpn(usableConfig(), std::nullopt));
    EXPECT_TRUE(util.wireGuard().isRunning());
    EXPECT_TRUE(grpc_server::currentServer());
    // A worker is made at once when the tunnel is up, not later.
    EXPECT_EQ(script().created, 0);
}

TEST_F(TunnelControl, TwoStartFailuresAreRetriedOnlyOnce) {
    WireGuardUtil& util = WireGuardUtil::instance();
    useService(fakeFailingService());

    QCoro::waitFor(util.startVpn(usableConfig(), loopbackConnection()));
    EXPECT_EQ(serviceRuns(), 2);
    EXPECT_EQ(util.startRetries(), 1);
    EXPECT_EQ(logCount("[wireguard_util]--->------ Failed to start -----:"), 2);

    // The retry of the process is used up.
    QCoro::waitFor(util.startVpn(usableConfig(), loopbackConnection()));
    EXPECT_EQ(serviceRuns(), 3);
    EXPECT_EQ(logCount("[wireguard_util]--->------ Failed to start -----:"), 3);
    EXPECT_EQ(script().created, 0);
}

// --- teardown -------------------------------------------------------------

struct Listener {
    QUdpSocket socket;
    std::vector<QByteArray> datagrams;
    Listener() {
        EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams()) {
                QByteArray data(static_cast<int>(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(data.data(), data.size());
                datagrams.push_back(data);
            }
        });
    }
    // A datagram of the test's own: once it is read, so is every datagram
    // that reached the socket before it.
    bool drained() {
        const QByteArray marker("drained");
        QUdpSocket sender;
        sender.writeDatagram(marker, QHostAddress::LocalHost, socket.localPort());
        if (!waitUntil([&] { return !datagrams.empty() && datagrams.back() == marker; }))
            return false;
        datagrams.pop_back();
        return true;
    }
};

TEST_F(TunnelControl, DisconnectWithTheByeNoticeTellsTheDeviceAndStopsTheServer) {
    WireGuardUtil& util = WireGuardUtil::instance();
    Listener device;
    util.setByePort(device.socket.localPort());
    auto client = serverWithClient();
    spawnStandIn();

    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(WireGuardProxy::instance().disconnect2());
    const qint64 took = clock.elapsed();

    EXPECT_GE(took, WireGuardUtil::kByeWaitMs + grpc_server::kStopNoticeMs);
    // The worker is gone: what it sent has arrived.
    ASSERT_TRUE(device.drained());
    ASSERT_EQ(device.datagrams.size(), 3u);
    for (const QByteArray& d : device.datagrams)
        EXPECT_EQ(d, QByteArray(R"({"api":"/p2p/peer/remove"})"));
    EXPECT_FALSE(grpc_server::currentServer());
    EXPECT_FALSE(util.p2pWorker().isRunning());
    EXPECT_FALSE(util.byeWorker().isRunning());
    bool stopNotice = false;
    for (const auto& r : client->received())
        stopNotice = stopNotice || r.type == "stop_server";
    EXPECT_TRUE(stopNotice);
    EXPECT_TRUE(
        logContains("[wireguard_util]--->--------Notify KVM to drop back on the cloud node and "
                    "turn off the VPN.--------"));
    EXPECT_TRUE(logContains("[ByeUdpClient]--->Sent data: "));
    EXPECT_TRUE(logContains("[wireguard_util]--->--------- stopVpn() ----------"));
    EXPECT_TRUE(logContains("[wireguard_util]--->--------- Disconnected success ----------"));
}

TEST_F(TunnelControl, DisconnectWithoutTheByeNoticeSendsNothing) {
    WireGuardUtil& util = WireGuardUtil::instance();
    Listener device;
    util.setByePort(device.socket.localPort());
    auto client = serverWithClient();
    spawnStandIn();

    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(WireGuardProxy::instance().disconnect());
    EXPECT_LT(clock.elapsed(), WireGuardUtil::kByeWaitMs);
    ASSERT_TRUE(device.drained());
    EXPECT_TRUE(device.datagrams.empty());
    EXPECT_FALSE(util.byeWorker().isRunning());
    EXPECT_FALSE(grpc_server::currentServer());
    EXPECT_FALSE(util.p2pWorker().isRunning());
    EXPECT_TRUE(logContains("[wireguard_util]--->--------- Disconnected success ----------"));
}

// --- lookups and log lines ------------------------------------------------

// The program's end while a start waits for the service's answer and a reset (with its
// bye wait) is queued behind it: both end at once and the reset starts nothing.
TEST_F(TunnelControl, EndingThePendingWorkEndsAStartThatWaitsForTheService) {
    WireGuardUtil& util = makeUtilWithStopTimeout(500);
    useService(fakeSilentService());
    util.setByeWaitMs(60000);
    QCoro::Task<> starting = util.startVpn(usableConfig(), loopbackConnection());
    ASSERT_TRUE(waitUntil([&] { return util.wireGuard().isRunning(); }, 10000));
    QCoro::Task<> resetting = util.resetVpn();
    QElapsedTimer watch;
    watch.start();
    EXPECT_TRUE(QCoro::waitFor(util.endPendingWork(10000)));
    EXPECT_LT(watch.elapsed(), 5000);
    EXPECT_TRUE(starting.isReady());
    EXPECT_TRUE(resetting.isReady());
    EXPECT_FALSE(logContains(QStringLiteral("Disconnected start")));
}

// A bye wait under way at the program's end is cut short; the bye worker goes.
TEST_F(TunnelControl, EndingThePendingWorkCutsTheByeWaitShort) {
    WireGuardUtil& util = WireGuardUtil::instance();
    Listener device;
    util.setByePort(device.socket.localPort());
    QCoro::waitFor(util.startVpn(unusableConfig(), loopbackConnection()));
    util.setByeWaitMs(60000);
    QCoro::Task<TunnelResult> notifying = util.notifyBackCloudNode();
    // The worker is under way once the device has its notice.
    ASSERT_TRUE(waitUntil([&] { return !device.datagrams.empty(); }, 10000));
    QElapsedTimer watch;
    watch.start();
    EXPECT_TRUE(QCoro::waitFor(util.endPendingWork(10000)));
    EXPECT_LT(watch.elapsed(), 5000);
    ASSERT_TRUE(notifying.isReady());
    EXPECT_FALSE(QCoro::waitFor(std::move(notifying)).ok);
    EXPECT_FALSE(util.byeWorker().isRunning());
}

// A gRPC server still shutting down (its client holds a call open) at the
// program's end: the end waits for it, or ends its host once the time is up,
// so its stop is not left suspended.
TEST_F(TunnelControl, EndingThePendingWorkEndsAServerStillShuttingDown) {
    for (const int limitMs : {10000, 0}) {
        SCOPED_TRACE(limitMs);
        LogData::clearMemoryLog();
        const std::unique_ptr<TestChatClient> client = serverWithClient();
        QCoro::waitFor(grpc_server::stopGrpcServer());
        ASSERT_FALSE(logContains("]-[Grpc Server]--->Server stopped"));
        QCoro::waitFor(WireGuardUtil::instance().endPendingWork(limitMs));
        EXPECT_TRUE(logContains("]-[Grpc Server]--->Server stopped"));
        EXPECT_TRUE(
            testsupport::childrenNamed(QCoreApplication::applicationPid(), "tessaro-rpc-hos")
                .isEmpty());
    }
}

// --- limits on the helpers ---------------------------------------------------

namespace {

// A stand-in gRPC host in a folder of its own, found where the program looks.
class StandInHost {
public:
    explicit StandInHost(const QByteArray& body) {
        static int count = 0;
        dir_ = testsupport::scratchRoot() + QStringLiteral("/host%1").arg(++count);
        QDir().mkpath(dir_);
        EXPECT_TRUE(testsupport::writeScript(dir_ + QStringLiteral("/tessaro-rpc-host"), body));
        testsupport::useHelperPrograms(dir_);
    }
    ~StandInHost() { testsupport::useHelperPrograms(QStringLiteral(TESSARO_BINARY_DIR "/bin")); }

private:
    QString dir_;
};

// Takes its commands and never answers one.
constexpr char kSilentHost[] = "while read line; do :; done\n";
// Answers its start, then reads nothing more.
constexpr char kDeafHost[] = "read line\n"
                             "echo '{\"event\":\"started\",\"port\":4242}'\n"
                             "exec sleep 100000\n";

QList<qint64> ourChildren(const char* name) {
    return testsupport::childrenNamed(QCoreApplication::applicationPid(), name);
}

} // namespace

// Every wait on the gRPC host has its limit: a host that never answers its
// start, or answers and then stops reading, is ended and the step fails as a
// server that cannot serve (logged, nothing serving).
TEST_F(TunnelControl, AHostThatStopsAnsweringIsEndedAtItsLimit) {
    const GrpcServer::Timings quick{.answerMs = 300, .shutdownGraceMs = 100};
    {
        SCOPED_TRACE("never answers its start");
        StandInHost host(kSilentHost);
        GrpcServer server(0, quick);
        QCoro::Task<bool> starting = server.start();
        ASSERT_TRUE(waitUntil([] { return ourChildren("tessaro-rpc-hos").size() == 1; }));
        EXPECT_FALSE(QCoro::waitFor(std::move(starting)));
        EXPECT_FALSE(server.isServing());
        EXPECT_TRUE(logContains("]-[Grpc Server]--->gRPC 错误: the server process did not answer "
                                "its start in time; ended"));
        EXPECT_TRUE(waitUntil([] { return ourChildren("tessaro-rpc-hos").isEmpty(); }));
        QCoro::waitFor(server.stop()); // nothing to stop
    }
    {
        SCOPED_TRACE("answers, then stops reading");
        StandInHost host(kDeafHost);
        GrpcServer server(0, quick);
        ASSERT_TRUE(QCoro::waitFor(server.start()));
        // It answered just before it turned into the sleep.
        ASSERT_TRUE(waitUntil([] { return ourChildren("sleep").size() == 1; }));
        QCoro::waitFor(server.stop());
        EXPECT_FALSE(server.isServing());
        EXPECT_TRUE(logContains("]-[Grpc Server]--->gRPC 错误: the server process did not answer "
                                "its stop in time; ended"));
        EXPECT_TRUE(logContains("]-[Grpc Server]--->Server stopped"));
        EXPECT_TRUE(waitUntil([] { return ourChildren("sleep").isEmpty(); }));
    }
}

// A teardown asked for while a start waits on a silent helper (the gRPC host,
// or the tunnel service) ends that wait at once: the start is dropped and the
// teardown runs, long before the helper's own limit.
TEST_F(TunnelControl, ATeardownEndsAStartThatWaitsOnASilentHelper) {
    for (const bool silentHost : {true, false}) {
        SCOPED_TRACE(silentHost ? "silent gRPC host" : "silent tunnel service");
        // Each road with a tunnel control of its own, as in a new run (its log kept in memory).
        ServiceHost run;
        LogData::setMemoryLogEnabled(true);
        makeNetworkProvider();
        // A silent service's stop, which the teardown then asks for, has a limit of its own.
        WireGuardUtil& util = silentHost ? WireGuardUtil::instance() : makeUtilWithStopTimeout(300);
        std::optional<StandInHost> host;
        if (silentHost) {
            host.emplace(kSilentHost);
            useService(fakeGoodService());
        } else {
            useService(fakeSilentService());
        }
        const int runsBefore = serviceRuns();
        QCoro::Task<> starting = util.startVpn(usableConfig(), loopbackConnection());
        ASSERT_TRUE(waitUntil([&] {
            return silentHost ? !ourChildren("tessaro-rpc-hos").isEmpty()
                              : util.wireGuard().isRunning();
        }));
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(util.disconnect(false));
        // Both helpers' own limits are 10 s and more.
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_TRUE(starting.isReady());
        EXPECT_TRUE(logContains("[wireguard_util]--->start dropped: the connection is being torn "
                                "down"));
        // The teardown ran (a silent service also fails its stop, which is logged).
        EXPECT_TRUE(logContains(silentHost ? "[wireguard_util]--->--------- Disconnected success"
                                           : "[wireguard_util]--->--------- Failed to disconnect "
                                             "---tunnel service did not answer stop"))
            << logLines().join('\n').toStdString();
        EXPECT_FALSE(logContains("[wireguard_util]--->------ Failed to start -----:"));
        EXPECT_FALSE(util.wireGuard().isRunning());
        EXPECT_FALSE(grpc_server::currentServer());
        EXPECT_EQ(script().created, 0);
        if (silentHost) {
            EXPECT_EQ(serviceRuns(), runsBefore); // the tunnel was never asked to start
            EXPECT_TRUE(waitUntil([] { return ourChildren("tessaro-rpc-hos").isEmpty(); }));
        }
    }
}

TEST(TunnelControlLookup, ConnectionByMacUsesTheSameDeviceAsTheConsoleAddress) {
    const QList<DeviceConfig> kvmList = {
        {QStringLiteral("aabbccddeeff"), QStringLiteral("10.66.0.10")},
        {QStringLiteral("11:22:33:44:55:66"), QStringLiteral("10.66.0.11")},
        {QStringLiteral("AA:BB:CC:DD:EE:FF"), QStringLiteral("10.66.0.12")},
        {QStringLiteral("778899aabbcc"), std::nullopt},
    };
    NetConfigM network;
    network.kvmList = kvmList;

    struct Case {
        std::optional<QString> mac;
        std::optional<QString> target;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("AA:BB:CC:DD:EE:FF"),
         network.getDeviceChannelIp(QStringLiteral("AA:BB:CC:DD:EE:FF"))},
        {QStringLiteral("112233445566"), QStringLiteral("10.66.0.11")},
        {QStringLiteral("778899AABBCC"), std::nullopt},
        {QStringLiteral("000000000000"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto connection = WireGuardUtil::getConnectionByMac(c.mac, kvmList);
        SCOPED_TRACE(c.mac.value_or("<absent>").toStdString());
        ASSERT_EQ(connection.has_value(), c.target.has_value());
        if (!connection)
            continue;
        EXPECT_EQ(connection->target, c.target);
        EXPECT_EQ(connection->allowedIps, *c.target + "/32");
        EXPECT_FALSE(connection->id);
        EXPECT_FALSE(connection->type);
    }
    EXPECT_FALSE(WireGuardUtil::getConnectionByMac(QStringLiteral("aabbccddeeff"), std::nullopt));
}

TEST(TunnelControlLookup, ConnectivityChangesLogTheirLine) {
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    struct Case {
        R reachability;
        M medium;
        std::optional<QString> line;
    };
    const std::vector<Case> cases = {
        {R::Disconnected, M::WiFi, QStringLiteral("❌ 网络已断开")},
        {R::Online, M::Cellular, QStringLiteral("📶 切换到移动网络")},
        {R::Online, M::WiFi, QStringLiteral("🛜 切换到 Wi-Fi")},
        {R::Online, M::Ethernet, std::nullopt},
        {R::Unknown, M::Unknown, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WireGuardUtil::connectivityLogLine(c.reachability, c.medium), c.line);
}

TEST(TunnelControlLookup, LinesCarryThePrefixAndNoKey) {
    LogData::setMemoryLogEnabled(true);
    LogData::clearMemoryLog();
    WireGuardUtil::printAction(QStringLiteral("PrivateKey = ") + kPrivateKey);
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("[wireguard_util]--->"));
    EXPECT_FALSE(lines.first().contains(kPrivateKey));
    EXPECT_EQ(LogData::memoryLog().first().type, LogType::remote);
}

} // namespace
