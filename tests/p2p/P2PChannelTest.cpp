#include "core/Paths.h"
#include "tests/p2p/P2PFakes.h"
#include "tests/support/TestSupport.h"
#include "tunnel/GrpcEnvelope.h"
#include "tunnel/RingLogWriter.h"
#include "tunnel/p2p/GatewayUtil.h"
#include "tunnel/p2p/P2PTcpChannel.h"
#include "tunnel/p2p/WireGuardKeyGenerator.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using namespace p2pfakes;
using testsupport::waitUntil;

namespace {

const QString kLanAddress = QStringLiteral("192.168.1.23");
const QString kClientPublicIP = QStringLiteral("198.51.100.7");
const QString kLocalEndpoint = QStringLiteral("192.168.1.50:51999");
// The device's public address as it reports it: its own, or the same as ours.
const QString kInternetEndpoint = QStringLiteral("203.0.113.9:41000");
const QString kSamePublicEndpoint = QStringLiteral("198.51.100.7:41000");

QString publicKey() {
    return *wireguard_key_generator::generatePublicKey(kPrivateKey);
}

QString relayBlock() {
    return QStringLiteral("[Peer]\nPublicKey = ") + kRelayKey + QStringLiteral("\nEndpoint = ") +
           kRelayEndpoint +
           QStringLiteral("\nAllowedIPs = 10.66.0.0/16\nPersistentKeepalive = 25\n");
}

QString directBlock(const QString& endpoint, const QString& allowedIps = {}) {
    QString block = QStringLiteral("[Peer]\nPublicKey = ") + kDeviceKey +
                    QStringLiteral("\nEndpoint = ") + endpoint + u'\n';
    if (!allowedIps.isEmpty())
        block += QStringLiteral("AllowedIPs = ") + allowedIps + u'\n';
    return block + QStringLiteral("PersistentKeepalive = 3\n");
}

class P2PChannel : public ::testing::Test {
protected:
    void SetUp() override {
        stun.reply = (QStringLiteral(R"({"clientIP":")") + kClientPublicIP +
                      QStringLiteral(R"(","clientPort":"40001"})"))
                         .toUtf8();
        worker.channel.gateway = lanAddressFixture(kLanAddress);
        timings.controlPort = device.port();
        timings.stunPort = stun.port();
        timings.requestSecondMs = 200; // 20 s become 4 s
        timings.connectTimeoutMs = 1000;
        timings.connectPauseMs = 20;
        timings.nextTryMs = 300;
        timings.stunTimeoutMs = 1000;
        timings.backCloudNodePauseMs = 20;
        timings.retrySecondMs = 1000; // no retry during a test unless it asks
        timings.handshakeSecondMs = 200;
        timings.logPollMs = 50;
        apply();
    }
    void TearDown() override { worker.stop(); }
    // The timings for the worker spawned next.
    void apply() { worker.channel.timings = timings; }

    bool waitForRequests(int n, int ms = 10000) {
        return waitUntil([&] { return device.requests.size() >= n; }, ms);
    }
    bool waitForPush(const QString& text, int ms = 10000) {
        return waitUntil(
            [&] {
                for (const QString& p : worker.pushes())
                    if (p.contains(text))
                        return true;
                return false;
            },
            ms);
    }

    FakeDevice device;
    FakeStun stun;
    P2PChannelTimings timings;
    WorkerHarness worker;
};

TEST_F(P2PChannel, TheLocalPathComesUpWithTheLanAddresses) {
    device.serverPublicIP = kClientPublicIP; // both behind the same public address
    ASSERT_TRUE(worker.spawn(true));
    ASSERT_TRUE(waitForRequests(3));
    ASSERT_TRUE(waitForPush(directBlock(kLocalEndpoint)));
    EXPECT_FALSE(worker.pushes().last().contains(QStringLiteral("AllowedIPs = ") + kAllowedIps));

    // The tunnel service reports the handshake with the direct peer.
    worker.callback(QStringLiteral("handshakeSuccess"), kLocalEndpoint);
    ASSERT_TRUE(waitUntil([&] { return worker.p2pStatuses().contains(true); }));
    // The status goes out before the step's last lines: they are all in once
    // the worker has taken what comes after.
    ASSERT_TRUE(worker.drain());

    const QList<QByteArray> expected{
        R"({"api":"/start/mapping"})",
        (QStringLiteral(
             R"({"api":"/get/network","publicIP":"198.51.100.7","publicPort":"40001",)"
             R"("wanIP":"192.168.1.23","wireGuardPort":"51852","wireGuardPublicKey":")") +
         publicKey() + QStringLiteral(R"("})"))
            .toUtf8(),
        R"({"api":"/request/network","ip":"192.168.1.23","port":"51852","local":true})",
        R"({"api":"/request/ping","status":true})",
        R"({"api":"/network/status","networkStatus":"ok"})"};
    EXPECT_EQ(device.requests, expected);
    EXPECT_EQ(device.connections, 1);

    // The address probe named this computer by its key and the relay's port.
    ASSERT_EQ(stun.requests.size(), 1);
    EXPECT_EQ(stun.requests.first(), (QStringLiteral(R"({"publicKey":")") + publicKey() +
                                      QStringLiteral(R"(","port":"51820"})"))
                                         .toUtf8());

    // The final push routes the device's channel IP through the direct peer;
    // the relay is as the cloud handed it out.
    const QString last = worker.pushes().last();
    EXPECT_TRUE(last.contains(relayBlock() + u'\n' + directBlock(kLocalEndpoint, kAllowedIps)))
        << last.toStdString();
    EXPECT_EQ(worker.p2pStatuses(), QList<bool>{true});
    EXPECT_TRUE(worker.logContains(QStringLiteral("retryIntranetP2p{true}")));
    EXPECT_TRUE(worker.logContains(QStringLiteral("P2P OK--------------------allowedIps={") +
                                   kAllowedIps + u'}'));
    EXPECT_TRUE(worker.logContains(QStringLiteral("Complete all the steps of P2P..")));
    // Each acknowledged step, whole lines in order.
    const QString action = QStringLiteral("]-[P2P Channel Action]--->");
    QStringList stepLines;
    for (const QString& line : worker.logs()) {
        const qsizetype at = line.indexOf(action);
        if (line.contains(QStringLiteral("currentStep")) && at >= 0)
            stepLines.append(line.mid(at + action.size()));
    }
    QStringList expectedSteps;
    for (int step = 1; step <= 5; ++step)
        expectedSteps.append(QStringLiteral("---------------------_currentStep : %1"
                                            "--------------------")
                                 .arg(step));
    EXPECT_EQ(stepLines.join(u'\n').toStdString(), expectedSteps.join(u'\n').toStdString());
    for (const QString& line : worker.logs()) {
        EXPECT_TRUE(line.contains(QStringLiteral("]-[P2P Channel Action]--->")) ||
                    line.startsWith(QStringLiteral("[gateway-util]--->")))
            << line.toStdString();
        EXPECT_FALSE(line.contains(kPrivateKey));
    }

    // The first handshake is reported once, whatever reports it again.
    EXPECT_EQ(worker.connectivityReports(), 1);
    worker.callback(QStringLiteral("handshakeSuccess"), kRelayEndpoint);
    ASSERT_TRUE(worker.drain());
    EXPECT_EQ(worker.connectivityReports(), 1);
    EXPECT_TRUE(worker.errors().isEmpty());
}

TEST_F(P2PChannel, AnswersCoalescedSplitOrAmongGarbageAreEachTakenOnce) {
    device.serverPublicIP = kClientPublicIP;
    device.peerStatus = true;
    // Each answer comes after a PONG and some garbage in the same write, and
    // is itself cut in two writes.
    device.deliver = [](QTcpSocket* client, const QByteArray& answer) {
        const QByteArray stream = R"({"api":"PONG"} }junk] )" + answer;
        const qsizetype cut = stream.size() - answer.size() / 2;
        client->write(stream.left(cut));
        client->flush();
        const QByteArray rest = stream.mid(cut);
        QTimer::singleShot(20, client, [client, rest] { client->write(rest); });
    };
    ASSERT_TRUE(worker.spawn(true));
    ASSERT_TRUE(waitUntil([&] { return worker.p2pStatuses().contains(true); }, 15000));
    EXPECT_EQ(device.apis(), (QStringList{"/start/mapping", "/get/network", "/request/network",
                                          "/request/ping", "/network/status"}));
    EXPECT_EQ(device.connections, 1);
    EXPECT_TRUE(worker.errors().isEmpty());
    EXPECT_FALSE(worker.logContains(QStringLiteral("Invalid response")));
    EXPECT_FALSE(worker.logContains(QStringLiteral("Request timed out")));
    EXPECT_TRUE(worker.logContains(QStringLiteral("TCPSocket data dropped: ")));
    // Every answer reached the step machine byte for byte.
    EXPECT_TRUE(
        worker.logContains(QStringLiteral(R"(Received response: {"api":"/start/mapping/ack"})")));
    EXPECT_EQ(worker.logCount(QStringLiteral(R"(Received response: {"api":"PONG"})")), 5);
}

TEST_F(P2PChannel, WithoutALanAddressTheAttemptGoesOverTheInternet) {
    worker.channel.gateway = lanAddressFixture(std::nullopt);
    device.serverPublicIP = kClientPublicIP;
    device.peerStatus = true; // the device saw the handshake: success without one here
    timings.handshakeSecondMs = 10;
    apply();
    ASSERT_TRUE(worker.spawn(true));
    ASSERT_TRUE(waitUntil([&] { return worker.p2pStatuses().contains(true); }));

    ASSERT_EQ(device.requests.size(), 5);
    EXPECT_TRUE(device.requests.at(1).contains(R"("wanIP":"")"));
    EXPECT_EQ(
        device.requests.at(2),
        QByteArray(
            R"({"api":"/request/network","ip":"198.51.100.7","port":"40001","local":false})"));
    // No handshake seen here: the timer sent the ping with false.
    EXPECT_EQ(device.requests.at(3), QByteArray(R"({"api":"/request/ping","status":false})"));
    EXPECT_EQ(device.requests.at(4),
              QByteArray(R"({"api":"/network/status","networkStatus":"ok"})"));
    EXPECT_TRUE(worker.pushes().last().contains(directBlock(kSamePublicEndpoint, kAllowedIps)));
    EXPECT_TRUE(worker.logContains(QStringLiteral("retryIntranetP2p{false}")));
}

TEST_F(P2PChannel, AFailedLocalPingTriesTheInternetOnTheSameConnectionThenRetries) {
    device.serverPublicIP = kClientPublicIP;
    timings.handshakeSecondMs = 10; // 18 s become 180 ms
    timings.retrySecondMs = 40;
    apply();
    QElapsedTimer sinceStatus;
    device.script = [&](const QJsonObject& r) {
        if (r.value("api").toString() == QLatin1String("/network/status"))
            sinceStatus.start();
        return device.standardAnswer(r);
    };
    ASSERT_TRUE(worker.spawn(true));

    // Local attempt, no handshake: "nextTry", then step 2 again in Internet mode.
    ASSERT_TRUE(waitForRequests(6));
    EXPECT_EQ(device.requests.at(3), QByteArray(R"({"api":"/request/ping","status":false})"));
    EXPECT_EQ(device.requests.at(4),
              QByteArray(R"({"api":"/network/status","networkStatus":"nextTry"})"));
    EXPECT_GE(sinceStatus.elapsed(), 250);
    EXPECT_EQ(
        device.requests.at(5),
        QByteArray(
            R"({"api":"/request/network","ip":"198.51.100.7","port":"40001","local":false})"));
    EXPECT_EQ(device.requestConnection.at(5), 1);
    EXPECT_TRUE(worker.logContains(QStringLiteral("P2P nextTry")));
    EXPECT_TRUE(waitForPush(directBlock(kSamePublicEndpoint)));

    // The Internet attempt fails too: "failed", the direct peer goes, and a
    // new connection starts from step 0 after the first delay.
    ASSERT_TRUE(waitForRequests(9));
    EXPECT_EQ(device.requests.at(6), QByteArray(R"({"api":"/request/ping","status":false})"));
    EXPECT_EQ(device.requests.at(7),
              QByteArray(R"({"api":"/network/status","networkStatus":"failed"})"));
    EXPECT_EQ(device.requests.at(8), QByteArray(R"({"api":"/start/mapping"})"));
    EXPECT_EQ(device.requestConnection.at(8), 2);
    EXPECT_EQ(worker.p2pStatuses().first(), false);
    EXPECT_TRUE(worker.logContains(QStringLiteral("P2P failed")));
    EXPECT_TRUE(
        worker.logContains(QStringLiteral("startRetryTimer()-------------------------{5}")));
    EXPECT_FALSE(worker.pushes().at(worker.pushes().size() - 1).contains(kDeviceKey));
    EXPECT_FALSE(worker.logContains(QStringLiteral("Connection closed by server")));
}

TEST_F(P2PChannel, TheRetryCycleDoublesToOneHundredSixtyAndStartsAgainAtTen) {
    timings.controlPort = 9; // nothing listens on the discard port of loopback
    timings.retrySecondMs = 3;
    apply();
    ASSERT_TRUE(worker.spawn(true));
    const auto retryDelays = [&] {
        QList<int> delays;
        const QString mark = QStringLiteral("startRetryTimer()-------------------------{");
        for (const QString& line : worker.logs()) {
            const qsizetype at = line.indexOf(mark);
            if (at >= 0)
                delays.append(line.mid(at + mark.size()).chopped(1).toInt());
        }
        return delays;
    };
    ASSERT_TRUE(waitUntil([&] { return retryDelays().size() >= 8; }, 30000));
    EXPECT_EQ(retryDelays().mid(0, 8), (QList<int>{5, 10, 20, 40, 80, 160, 10, 20}));
    EXPECT_TRUE(worker.logContains(QStringLiteral("Max retry init curr_cycle_retry_count")));
    EXPECT_TRUE(worker.logContains(QStringLiteral("TCPSocket Connection failed: ")));
    EXPECT_TRUE(worker.logContains(
        QStringLiteral("toRetry() curr_cycle_retry_count{0} ，curr_cycle_intervals{5}")));
    // Acknowledged pushes never reach the limit.
    EXPECT_TRUE(worker.tagged(QStringLiteral("onRPCException")).isEmpty());
}

TEST_F(P2PChannel, SevenUnansweredPushesAcrossRetriesResetTheTunnel) {
    timings.controlPort = 9; // every attempt fails and pushes once
    timings.retrySecondMs = 1;
    apply();
    worker.autoAck = false;
    ASSERT_TRUE(worker.spawn(true));
    ASSERT_TRUE(waitUntil(
        [&] { return !worker.tagged(QStringLiteral("onRPCException")).isEmpty(); }, 30000));
    // Its log line is sent after it.
    ASSERT_TRUE(worker.drain());
    // Raised by the seventh push, several attempts in.
    int pushesBefore = 0;
    for (const QVariant& m : worker.messages) {
        const QString tag = m.toMap().value(QStringLiteral("tag")).toString();
        if (tag == QLatin1String("onRPCException"))
            break;
        if (tag == QLatin1String("setWireGuardConfig"))
            ++pushesBefore;
    }
    EXPECT_EQ(pushesBefore, 7);
    EXPECT_GE(worker.logCount(QStringLiteral("toRetry() curr_cycle_retry_count")), 6);
    EXPECT_TRUE(worker.logContains(
        QStringLiteral("-----------------------------------onRPCException()---------------------"
                       "---------")));
}

TEST_F(P2PChannel, ARelayGivenByNameIsNeverTakenForTheDirectPeer) {
    timings.handshakeSecondMs = 1000; // the 18 s timer does not fire here
    apply();
    NetConfig config = relayConfig();
    (*config.peers)[0].endPoint = QStringLiteral("localhost:51820");
    ASSERT_TRUE(worker.spawn(true, config));
    ASSERT_TRUE(waitForPush(directBlock(kInternetEndpoint)));
    ASSERT_EQ(device.requests.size(), 3);

    // The tunnel service names the relay as WireGuard resolved it.
    const QString resolved = QStringLiteral("127.0.0.1:51820");
    worker.callback(QStringLiteral("handshakeSuccess"), resolved, 0, kRelayKey);
    worker.callback(QStringLiteral("handshakeFailedForRetrying"), resolved, 1, kRelayKey);
    worker.callback(QStringLiteral("handshakeFailedForRetrying"), resolved, 2, kRelayKey);
    ASSERT_TRUE(
        waitUntil([&] { return worker.logCount(QStringLiteral("_handshakeRetryCount=2")) == 1; }));
    EXPECT_EQ(device.requests.size(), 3); // no ping: not the direct peer's handshake
    EXPECT_FALSE(worker.logContains(QStringLiteral("_retryCount=")));
    EXPECT_TRUE(worker.p2pStatuses().isEmpty());

    // The direct peer's own handshake still counts.
    worker.callback(QStringLiteral("handshakeSuccess"), kInternetEndpoint);
    ASSERT_TRUE(waitForRequests(4));
    EXPECT_EQ(device.requests.at(3), QByteArray(R"({"api":"/request/ping","status":true})"));
}

TEST_F(P2PChannel, TheFirstHandshakeInTheRingLogIsReportedOnce) {
    RingLogWriter ring(Paths::tunnelRingLog());
    ASSERT_TRUE(ring.reset());
    ASSERT_TRUE(worker.spawn(false)); // watching only
    ASSERT_TRUE(waitUntil([&] { return worker.port != nullptr; }));
    // A poll of the empty ring falls due; two round trips later the worker
    // has had its turn at it.
    testsupport::waitPastTimersOf(timings.logPollMs);
    ASSERT_TRUE(worker.drain());
    ASSERT_TRUE(worker.drain());
    EXPECT_EQ(worker.connectivityReports(), 0);

    ASSERT_TRUE(ring.append(QStringLiteral("Receiving handshake response from peer AbCd...WxYz (") +
                            kRelayEndpoint + u')'));
    ASSERT_TRUE(waitUntil([&] { return worker.connectivityReports() == 1; }));
    EXPECT_EQ(
        worker.tagged(QStringLiteral("postVpnConnectivityStatusChange")).first().value("data"),
        QVariant(true));
    EXPECT_TRUE(worker.logContains(QStringLiteral("logWatcher onHandshakeResponseSuccess ip={") +
                                   kRelayEndpoint + u'}'));

    ASSERT_TRUE(
        ring.append(QStringLiteral("Receiving handshake initiation from peer AbCd...WxYz (") +
                    kRelayEndpoint + u')'));
    worker.callback(QStringLiteral("handshakeSuccess"), kRelayEndpoint);
    ASSERT_TRUE(waitUntil([&] { return worker.logCount("onHandshakeResponseSuccess") == 2; }));
    ASSERT_TRUE(waitUntil([&] { return worker.logContains("Go callback HandshakeSuccess"); }));
    EXPECT_EQ(worker.connectivityReports(), 1);
    // A watching worker never opens the control channel.
    EXPECT_EQ(device.connections, 0);
    EXPECT_TRUE(worker.p2pStatuses().isEmpty());
}

TEST_F(P2PChannel, AFirstHandshakeCallbackIsReportedOnce) {
    ASSERT_TRUE(worker.spawn(false));
    ASSERT_TRUE(waitUntil([&] { return worker.port != nullptr; }));
    worker.callback(QStringLiteral("handshakeSuccess"), kRelayEndpoint);
    worker.callback(QStringLiteral("handshakeSuccess"), kRelayEndpoint);
    ASSERT_TRUE(waitUntil([&] { return worker.logCount("Go callback HandshakeSuccess") == 2; }));
    EXPECT_EQ(worker.connectivityReports(), 1);
}

TEST_F(P2PChannel, WhileWaitingForTheDirectHandshakeOnlyItsOwnEventsCount) {
    timings.handshakeSecondMs = 50; // 18 s become 900 ms, 180 s 9 s
    apply();
    QElapsedTimer sincePush;
    ASSERT_TRUE(worker.spawn(true));
    ASSERT_TRUE(waitForPush(directBlock(kInternetEndpoint)));
    sincePush.start();

    // The relay's handshake is not the direct peer's, and an initiation to
    // the direct peer arms no 180 s timer while the 18 s one runs.
    worker.callback(QStringLiteral("handshakeSuccess"), kRelayEndpoint);
    worker.callback(QStringLiteral("sendingHandshake"), kInternetEndpoint);
    ASSERT_TRUE(waitForRequests(4));
    EXPECT_EQ(device.requests.at(3), QByteArray(R"({"api":"/request/ping","status":false})"));
    EXPECT_GE(sincePush.elapsed(), 500);
    EXPECT_TRUE(worker.logContains(QStringLiteral("Request handshake response timed out after 18 "
                                                  "seconds.")));
    EXPECT_FALSE(worker.logContains(QStringLiteral("timeOut_{180}")));
    EXPECT_EQ(worker.connectivityReports(), 1);
}

TEST_F(P2PChannel, ARetryOfTheDirectPeerBeforeThePathWasUpPingsFalseAtOnce) {
    timings.handshakeSecondMs = 1000; // the 18 s timer does not fire here
    apply();
    ASSERT_TRUE(worker.spawn(true));
    ASSERT_TRUE(waitForPush(directBlock(kInternetEndpoint)));
    ASSERT_EQ(device.requests.size(), 3);
    worker.callback(QStringLiteral("handshakeFailedForRetrying"), kInternetEndpoint, 1);
    ASSERT_TRUE(waitForRequests(5, 5000));
    EXPECT_EQ(device.requests.at(3), QByteArray(R"({"api":"/request/ping","status":false})"));
    EXPECT_EQ(device.requests.at(4),
              QByteArray(R"({"api":"/network/status","networkStatus":"failed"})"));
}

TEST_F(P2PChannel, AWorkerWithoutAConfigurationLogsAndStaysQuiet) {
    ASSERT_TRUE(worker.spawnWith(P2PWorkerArgs{std::nullopt, loopbackConnection(), true}));
    ASSERT_TRUE(waitUntil([&] { return worker.logContains("initP2PChannel Error: "); }));
    // The port was announced first, and messages to it are ignored.
    ASSERT_TRUE(worker.messages.first().metaType() == QMetaType::fromType<P2PWorkerPortPtr>());
    worker.callback(QStringLiteral("handshakeSuccess"), kRelayEndpoint);
    ASSERT_TRUE(worker.passThroughThread());
    EXPECT_EQ(worker.connectivityReports(), 0);
    EXPECT_EQ(device.connections, 0);
}

int requestWaitMs(const P2PChannelTimings& timings) {
    return P2PTcpChannel::kRequestTimeoutSeconds * timings.requestSecondMs;
}

// Brings the direct path up over the Internet: no handshake is seen here,
// the device reports one.
void bringUp(FakeDevice& device, WorkerHarness& worker) {
    device.peerStatus = true;
    ASSERT_TRUE(worker.spawn(true));
    ASSERT_TRUE(waitUntil([&] { return worker.p2pStatuses().contains(true); }, 10000));
}

TEST_F(P2PChannel, WithTheDirectPathUpAMissingResponseFallsBackToTheRelay) {
    timings.handshakeSecondMs = 5; // 180 s become 900 ms
    apply();
    bringUp(device, worker);
    const int pushesBefore = static_cast<int>(worker.pushes().size());

    // An initiation to the direct peer that is never answered.
    worker.callback(QStringLiteral("sendingHandshake"), kInternetEndpoint);
    ASSERT_TRUE(waitUntil([&] { return worker.p2pStatuses().size() == 2; }, 10000));
    EXPECT_EQ(worker.p2pStatuses(), (QList<bool>{true, false}));
    EXPECT_TRUE(worker.logContains(QStringLiteral("timeOut_{180}")));
    EXPECT_TRUE(worker.logContains(
        QStringLiteral("Request handshake response timed out after 180 seconds.")));
    EXPECT_TRUE(
        worker.logContains(QStringLiteral("Request handshake response timed out 回退云节点 ip={") +
                           kInternetEndpoint + u'}'));

    // No peers, then the relay alone, then the relay alone again.
    const QStringList after = worker.pushes().mid(pushesBefore);
    ASSERT_EQ(after.size(), 3);
    EXPECT_FALSE(after.at(0).contains(QStringLiteral("[Peer]")));
    EXPECT_TRUE(after.at(1).endsWith(relayBlock() + u'\n'));
    EXPECT_EQ(after.at(1).count(QStringLiteral("[Peer]")), 1);
    EXPECT_EQ(after.at(2), after.at(1));
}

TEST_F(P2PChannel, TheSecondRetryingCallbackFallsBackButRingLogRetriesNever) {
    RingLogWriter ring(Paths::tunnelRingLog());
    ASSERT_TRUE(ring.reset());
    timings.handshakeSecondMs = 10;
    apply();
    bringUp(device, worker);
    const int pushesBefore = static_cast<int>(worker.pushes().size());

    for (int i = 1; i <= 3; ++i)
        ring.append(
            QStringLiteral("Handshake for peer AbCd...WxYz (") + kInternetEndpoint +
                QStringLiteral(") did not complete after 5 seconds, retrying try %1").arg(i),
            (QDateTime::currentMSecsSinceEpoch() + i) * 1000000);
    ASSERT_TRUE(waitUntil([&] { return worker.logCount("_retryCount=") >= 3; }));
    EXPECT_TRUE(worker.logContains(QStringLiteral("p2pStatus=true")));
    EXPECT_EQ(worker.p2pStatuses(), QList<bool>{true});

    // The ring-log count already stands above one; a callback then falls back.
    worker.callback(QStringLiteral("handshakeFailedForRetrying"), kRelayEndpoint, 1);
    ASSERT_TRUE(waitUntil([&] { return worker.logContains("_handshakeRetryCount=1"); }));
    EXPECT_EQ(worker.p2pStatuses(), QList<bool>{true}); // the relay's events never count
    worker.callback(QStringLiteral("handshakeFailedForRetrying"), kInternetEndpoint, 2);
    ASSERT_TRUE(waitUntil([&] { return worker.p2pStatuses().size() == 2; }));
    EXPECT_TRUE(worker.logContains(QStringLiteral("Go callback  回退云节点 ip={") +
                                   kInternetEndpoint + u'}'));
    EXPECT_EQ(worker.pushes().size() - pushesBefore, 3);
}

TEST_F(P2PChannel, ARekeyReadInOnePollLeavesNoHandshakeTimerBehind) {
    RingLogWriter ring(Paths::tunnelRingLog());
    ASSERT_TRUE(ring.reset());
    timings.handshakeSecondMs = 5; // 180 s become 900 ms
    apply();
    bringUp(device, worker);

    // The direct peer's handshake: the initiation and, 100 ms later, its
    // response, both in the ring by the next poll.
    const qint64 nowNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    // Held in memory until the writer has its path, so that both lines reach
    // the file in one write.
    RingLogWriter both;
    EXPECT_FALSE(both.append(QStringLiteral("Sending handshake initiation to peer AbCd...WxYz (") +
                                 kInternetEndpoint + u')',
                             nowNs - 200000000));
    both.setPath(Paths::tunnelRingLog());
    ASSERT_TRUE(both.append(QStringLiteral("Receiving handshake response from peer AbCd...WxYz (") +
                                kInternetEndpoint + u')',
                            nowNs - 100000000));
    ASSERT_TRUE(waitUntil([&] {
        return worker.logContains("onHandshakeSendInitiation ip={") &&
               worker.logContains("onHandshakeResponseSuccess ip={");
    }));
    // Handled as they happened: the response stopped what the initiation armed.
    QString lastTimerLine;
    for (const QString& line : worker.logs())
        if (line.contains(QStringLiteral("PeerHandshakeResponseTimer()")))
            lastTimerLine = line;
    EXPECT_TRUE(lastTimerLine.contains(QStringLiteral("stopPeerHandshakeResponseTimer()")))
        << lastTimerLine.toStdString();

    // The 180 s wait would have fallen due by now: the working path stays.
    testsupport::waitPastTimersOf(P2PTcpChannel::kLongHandshakeSeconds * timings.handshakeSecondMs);
    ASSERT_TRUE(worker.drain());
    ASSERT_TRUE(worker.drain());
    EXPECT_EQ(worker.p2pStatuses(), QList<bool>{true});
    EXPECT_FALSE(worker.logContains(QStringLiteral("回退云节点")));
}

TEST_F(P2PChannel, OneRetryingCallbackWithThePathUpChangesNothing) {
    timings.handshakeSecondMs = 10;
    apply();
    bringUp(device, worker);
    const qsizetype pushesBefore = worker.pushes().size();
    worker.callback(QStringLiteral("handshakeFailedForRetrying"), kInternetEndpoint, 1);
    ASSERT_TRUE(waitUntil([&] { return worker.logContains("_retryCount=1"); }));
    // The second-handshake wait (10 ms) falls due; two round trips later the
    // worker has had its turn at that timer too.
    testsupport::waitPastTimersOf(timings.handshakeSecondMs);
    ASSERT_TRUE(worker.drain());
    ASSERT_TRUE(worker.drain());
    EXPECT_EQ(worker.p2pStatuses(), QList<bool>{true});
    EXPECT_EQ(worker.pushes().size(), pushesBefore);
    EXPECT_FALSE(worker.logContains(QStringLiteral("回退云节点")));
}

TEST_F(P2PChannel, OneFailurePingPerAttemptWhateverReportsTheFailure) {
    RingLogWriter ring(Paths::tunnelRingLog());
    ASSERT_TRUE(ring.reset());
    timings.handshakeSecondMs = 1000; // the 18 s timer does not fire here
    apply();
    // The device holds its ping answer back, so every report of the failed
    // handshake arrives while it is awaited.
    QPointer<QTcpSocket> heldClient;
    QByteArray heldAnswer;
    device.deliver = [&](QTcpSocket* client, const QByteArray& answer) {
        if (answer.contains("/request/ping/ack")) {
            heldClient = client;
            heldAnswer = answer;
        } else {
            client->write(answer);
        }
    };
    ASSERT_TRUE(worker.spawn(true));
    ASSERT_TRUE(waitForPush(directBlock(kInternetEndpoint)));

    // The tunnel service reports the failed handshake, then the ring log, then
    // the tunnel service again.
    worker.callback(QStringLiteral("handshakeFailedForRetrying"), kInternetEndpoint, 1);
    ASSERT_TRUE(waitUntil([&] { return !heldAnswer.isEmpty(); }));
    ASSERT_TRUE(ring.append(QStringLiteral("Handshake for peer AbCd...WxYz (") + kInternetEndpoint +
                            QStringLiteral(") did not complete after 5 seconds, retrying try 2")));
    ASSERT_TRUE(waitUntil([&] { return worker.logContains("logWatcher onHandshakeRetry ip={"); }));
    worker.callback(QStringLiteral("handshakeFailedForRetrying"), kInternetEndpoint, 3);
    ASSERT_TRUE(
        waitUntil([&] { return worker.logCount("Go callback HandshakeFailedForRetrying") == 4; }));

    // The answer comes; what the worker sent before its status is all there.
    ASSERT_TRUE(heldClient);
    heldClient->write(heldAnswer);
    ASSERT_TRUE(waitUntil([&] { return device.requests.join().contains("/network/status"); }));
    const QByteArray wire = device.requests.join();
    EXPECT_EQ(wire.count("/request/ping"), 1) << wire.constData();
    EXPECT_TRUE(wire.endsWith(R"({"api":"/request/ping","status":false})"
                              R"({"api":"/network/status","networkStatus":"failed"})"))
        << wire.constData();
}

TEST_F(P2PChannel, AConnectionThatEndedTakesItsRequestTimerWithIt) {
    timings.requestSecondMs = 20; // 20 s become 400 ms
    apply();
    // The device closes the channel instead of answering the first request.
    device.deliver = [](QTcpSocket* client, const QByteArray&) { client->disconnectFromHost(); };
    ASSERT_TRUE(worker.spawn(true));
    ASSERT_TRUE(waitUntil([&] { return worker.p2pStatuses().size() == 1; }));
    EXPECT_TRUE(worker.logContains(QStringLiteral("TCPSocket Connection closed by server.")));
    const qsizetype pushes = worker.pushes().size();

    // The request's wait falls due; two round trips later the worker has had
    // its turn at it.
    testsupport::waitPastTimersOf(requestWaitMs(timings));
    ASSERT_TRUE(worker.drain());
    ASSERT_TRUE(worker.drain());
    EXPECT_FALSE(worker.logContains(QStringLiteral("Request timed out")));
    EXPECT_EQ(worker.p2pStatuses(), QList<bool>{false});
    EXPECT_EQ(worker.pushes().size(), pushes);
}

TEST_F(P2PChannel, BadAnswersAndMessagesAreHandled) {
    timings.requestSecondMs = 10; // 20 s become 200 ms
    timings.retrySecondMs = 10;
    apply();
    int answered = 0;
    device.script = [&](const QJsonObject&) -> std::optional<QByteArray> {
        ++answered;
        return answered == 1 ? QByteArray("not json {this is not json}")
                             : QByteArray(R"({"api":"/nope"})");
    };
    ASSERT_TRUE(worker.spawn(true));

    // Bytes outside an object are dropped; an object that is not JSON is a
    // worker error; then the request timer ends the attempt.
    ASSERT_TRUE(waitUntil([&] { return worker.p2pStatuses().size() == 1; }));
    ASSERT_EQ(worker.errors().size(), 1);
    EXPECT_EQ(worker.errors().first().size(), 2);
    EXPECT_TRUE(worker.logContains(QStringLiteral("TCPSocket data dropped: dropped 7 bytes")));
    EXPECT_TRUE(worker.logContains(QStringLiteral("Received response: {this is not json}")));
    EXPECT_TRUE(worker.logContains(QStringLiteral("Request timed out after 20 seconds.")));

    // Bad messages of the tunnel service are worker errors too.
    worker.sendRaw(QStringLiteral("{broken"), QStringLiteral("configuration"));
    worker.sendRaw(QString::fromUtf8(grpc_envelope::envelopeJson(0, "callback", "not an object")),
                   QStringLiteral("callback"));
    worker.sendRaw(QString::fromUtf8(grpc_envelope::envelopeJson(
                       0, "callback", R"({"peerState":"handshakeSuccess"})")),
                   QStringLiteral("callback"));
    worker.sendRaw(QString::fromUtf8(grpc_envelope::envelopeJson(
                       0, "callback", R"({"peerState":"sendingHandshake","publicKey":"k"})")),
                   QStringLiteral("callback"));
    ASSERT_TRUE(waitUntil([&] { return worker.errors().size() == 5; }));

    // An answer of the wrong step restarts the attempt.
    ASSERT_TRUE(waitUntil(
        [&] { return worker.logContains("Invalid response, restarting process."); }, 15000));
    EXPECT_TRUE(worker.port != nullptr);
}

TEST_F(P2PChannel, DeviceTextsThatWouldBreakTheConfigurationAreRefused) {
    device.serverPublicIP = QStringLiteral("198.51.100.9\n[Peer]");
    ASSERT_TRUE(worker.spawn(true));
    ASSERT_TRUE(waitUntil([&] { return worker.p2pStatuses().size() == 1; }));
    EXPECT_EQ(worker.p2pStatuses().first(), false);
    for (const QString& push : worker.pushes())
        EXPECT_EQ(push.count(QStringLiteral("[Peer]")), 1);
}

// The push bookkeeping on a channel of this thread.
TEST(P2PPushBookkeeping, AcknowledgementsRemovePendingIdsAndSevenReport) {
    QList<QVariant> sent;
    QString error;
    std::unique_ptr<P2PTcpChannel> channel = P2PTcpChannel::create(
        relayConfig(), loopbackConnection(), [&sent](const QVariant& m) { sent.append(m); }, {},
        &error);
    ASSERT_TRUE(channel) << error.toStdString();
    const auto ids = [&] {
        QList<qint64> out;
        for (const QVariant& m : sent)
            if (m.toMap().value("tag") == QLatin1String("setWireGuardConfig"))
                out.append(m.toMap().value("id").toLongLong());
        return out;
    };
    const auto exceptions = [&] {
        int n = 0;
        for (const QVariant& m : sent)
            if (m.toMap().value("tag") == QLatin1String("onRPCException"))
                ++n;
        return n;
    };
    const auto ackMessage = [](qint64 id, const QString& type) {
        return QVariantMap{{"json", QString::fromUtf8(grpc_envelope::envelopeJson(id, type, "x"))},
                           {"type", type}};
    };

    for (int i = 0; i < 6; ++i)
        channel->changeConfigToWG();
    EXPECT_EQ(channel->pendingIds(), ids());
    const QList<qint64> first = ids();
    EXPECT_EQ(QSet<qint64>(first.begin(), first.end()).size(), 6); // distinct, even within 1 µs
    EXPECT_EQ(exceptions(), 0);
    // (A ring log left fresh by another test may add log lines in between.)
    for (const QVariant& m : sent) {
        if (m.toMap().value("tag") == QLatin1String("setWireGuardConfig")) {
            EXPECT_EQ(m.toMap().value("data").toString(), relayConfig().wireGuardConfig());
            break;
        }
    }

    // Any type acknowledges; an id that is not pending changes nothing.
    channel->onMessageReceived(ackMessage(ids().at(0), QStringLiteral("whatever")));
    channel->onMessageReceived(ackMessage(12345, QStringLiteral("configuration")));
    EXPECT_EQ(channel->pendingIds(), ids().mid(1));

    channel->changeConfigToWG(); // six pending again
    EXPECT_EQ(exceptions(), 0);
    channel->changeConfigToWG(); // the seventh
    EXPECT_EQ(exceptions(), 1);
    EXPECT_TRUE(channel->pendingIds().isEmpty());
    EXPECT_TRUE(channel->checkRpcServer());
}

} // namespace
