#include "tunnel/p2p/P2PHandshakeWatch.h"

#include "tests/p2p/P2PFakes.h"
#include "tests/support/TestSupport.h"
#include "tunnel/P2PWorkerTags.h"
#include "tunnel/RingLogWriter.h"

#include <QDateTime>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace p2pfakes;
using testsupport::waitUntil;

namespace {

const QString kDirectEndpoint = QStringLiteral("203.0.113.9:41000");

// The step machine as the watch sees it, with a relay and a direct peer, and
// every call the watch makes written down.
class FakeChannel : public P2PHandshakeWatch::Channel {
public:
    FakeChannel() : config_(relayConfig()) {
        Peers direct;
        direct.publicKey = kDeviceKey;
        direct.endPoint = kDirectEndpoint;
        direct.isP2P = true;
        config_.peers->append(direct);
    }

    bool p2pStatus() const override { return up; }
    bool everP2p() const override { return everUp; }
    bool waitingForPing() const override { return false; }
    bool handshakeStatus() const override { return false; }
    const Peers* directPeer() const override { return config_.getP2pPeer(); }
    bool hasPeers() const override { return !config_.peers->isEmpty(); }
    void clearPeers() override { config_.peers->clear(); }
    void addPeer(const Peers& peer) override { config_.peers->append(peer); }
    void pingRule(bool status) override { pings.append(status); }
    void notifyP2pStatus(bool status) override {
        up = status;
        statuses.append(status);
    }
    void changeConfigToWG() override { pushes.append(config_.wireGuardConfig()); }
    void disconnect() override { ++disconnects; }

    bool up = true;
    bool everUp = true;
    QList<bool> pings;
    QList<bool> statuses;
    QStringList pushes;
    int disconnects = 0;

    const NetConfig& config() const { return config_; }

private:
    NetConfig config_;
};

// A watch over a fake channel and a ring file of this test, with its log.
class P2PHandshakeWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        timings.logPollMs = 20;
        timings.handshakeSecondMs = 5; // 180 s become 900 ms
        timings.backCloudNodePauseMs = 10;
        ring.setPath(testsupport::scratchRoot() + QStringLiteral("/KVM/conf/log.bin"));
        ASSERT_TRUE(ring.reset());
    }

    std::unique_ptr<P2PHandshakeWatch> start() {
        return std::make_unique<P2PHandshakeWatch>(
            channel, channel.config(),
            [this](const QVariant& message) {
                const QVariantMap map = message.toMap();
                if (map.value(QStringLiteral("tag")) == p2p_tags::kPrintLog)
                    logs.append(map.value(QStringLiteral("data")).toString());
            },
            timings, ring.path());
    }
    int logCount(const QString& text) const {
        int n = 0;
        for (const QString& line : logs)
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    QString lastTimerLine() const {
        QString last;
        for (const QString& line : logs)
            if (line.contains(QStringLiteral("PeerHandshakeResponseTimer()")))
                last = line;
        return last;
    }
    static qint64 nowNs() { return QDateTime::currentMSecsSinceEpoch() * 1000000; }

    FakeChannel channel;
    P2PChannelTimings timings;
    RingLogWriter ring;
    QStringList logs;
};

// A handshake with the working direct peer whose response line carries an
// older stamp than its initiation (the clock went back between the two):
// handled in the order written, the response stops what the initiation
// armed, and the 180 s wait never takes the path back to the relay.
TEST_F(P2PHandshakeWatchTest, AClockSteppedBackLeavesNoHandshakeTimerArmed) {
    struct Case {
        const char* name;
        qint64 initiationOffsetMs; // from now
        qint64 responseOffsetMs;
    };
    const Case cases[] = {
        {"the response stamped 3 s before the initiation", -100, -3100},
        {"the initiation stamped in the future", 30000, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        channel = FakeChannel();
        ASSERT_TRUE(ring.reset());
        const qint64 now = nowNs();
        ASSERT_TRUE(ring.append(QStringLiteral("Sending handshake initiation to peer AbCd (") +
                                    kDirectEndpoint + u')',
                                now + c.initiationOffsetMs * 1000000));
        ASSERT_TRUE(ring.append(QStringLiteral("Receiving handshake response from peer AbCd (") +
                                    kDirectEndpoint + u')',
                                now + c.responseOffsetMs * 1000000));
        const std::unique_ptr<P2PHandshakeWatch> watch = start(); // reads the ring at once
        ASSERT_EQ(
            logCount(QStringLiteral("logWatcher onHandshakeSendInitiation ip={") + kDirectEndpoint),
            1);
        ASSERT_EQ(logCount(QStringLiteral("logWatcher onHandshakeResponseSuccess ip={") +
                           kDirectEndpoint),
                  1);
        EXPECT_TRUE(lastTimerLine().contains(QStringLiteral("stopPeerHandshakeResponseTimer()")))
            << lastTimerLine().toStdString();

        testsupport::waitPastTimersOf(P2PHandshakeWatch::kLongHandshakeSeconds *
                                      timings.handshakeSecondMs);
        EXPECT_EQ(logCount(QStringLiteral("Request handshake response timed out")), 0);
        EXPECT_TRUE(channel.pushes.isEmpty());
        EXPECT_TRUE(channel.statuses.isEmpty());
        EXPECT_EQ(channel.disconnects, 0);
    }
}

// The direct path was up once and is down now: one retry of the direct peer
// is tolerated, a second falls back.  Seen among more than twenty handshake
// lines, the retry still counts once.
TEST_F(P2PHandshakeWatchTest, ARetryAmongMoreThanTwentyHandshakeLinesCountsOnce) {
    channel.up = false;
    const qint64 now = nowNs();
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(ring.append(QStringLiteral("Receiving handshake response from peer AbCd (") +
                                    kRelayEndpoint + u')',
                                now - (3000 - i) * qint64(1000000)));
    ASSERT_TRUE(ring.append(QStringLiteral("Handshake for peer AbCd (") + kDirectEndpoint +
                                QStringLiteral(") did not complete after 5 seconds, retrying "
                                               "(try 2)"),
                            now - 2000 * 1000000));
    const std::unique_ptr<P2PHandshakeWatch> watch = start();
    ASSERT_EQ(watch->retryCount(), 1);

    // A marker for the relay: once it is reported, a poll has read the ring
    // again, behind every line already there.
    ASSERT_TRUE(ring.append(QStringLiteral("Receiving handshake initiation from peer AbCd (") +
                                kRelayEndpoint + QStringLiteral(") marker"),
                            nowNs()));
    ASSERT_TRUE(
        waitUntil([&] { return logCount(QStringLiteral("onHandshakeResponseSuccess")) >= 22; }));
    EXPECT_EQ(logCount(QStringLiteral("onHandshakeResponseSuccess")), 22);
    EXPECT_EQ(logCount(QStringLiteral("logWatcher onHandshakeRetry ip={") + kDirectEndpoint +
                       QStringLiteral("} , _retryCount=")),
              1);
    EXPECT_EQ(watch->retryCount(), 1);
    EXPECT_TRUE(channel.statuses.isEmpty());
    EXPECT_TRUE(channel.pushes.isEmpty());
}

} // namespace

namespace {

// The fallback through the few operations the watch has of its channel: the
// peers emptied and pushed, then the relay alone pushed, the page told and
// the control channel closed.
TEST_F(P2PHandshakeWatchTest, WithTheDirectPathUpTheSecondRetryingStateFallsBackToTheRelayAlone) {
    const std::unique_ptr<P2PHandshakeWatch> watch = start();
    const QJsonObject retrying{{"peerState", "handshakeFailedForRetrying"},
                               {"publicKey", kDeviceKey},
                               {"endPoint", kDirectEndpoint},
                               {"try", 1}};
    watch->onPeerState(retrying);
    EXPECT_EQ(watch->retryCount(), 1);
    EXPECT_TRUE(channel.pushes.isEmpty());

    watch->onPeerState(retrying);
    ASSERT_TRUE(waitUntil([&] { return channel.pushes.size() == 2; }));
    EXPECT_FALSE(channel.pushes.at(0).contains(QStringLiteral("[Peer]")));
    EXPECT_EQ(channel.pushes.at(1).count(QStringLiteral("[Peer]")), 1);
    EXPECT_TRUE(channel.pushes.at(1).contains(kRelayKey));
    EXPECT_FALSE(channel.pushes.at(1).contains(kDeviceKey));
    EXPECT_EQ(channel.statuses, QList<bool>{false});
    EXPECT_EQ(channel.disconnects, 1);
    EXPECT_EQ(watch->retryCount(), 0);
    EXPECT_EQ(logCount(QStringLiteral("Go callback  回退云节点 ip={") + kDirectEndpoint + u'}'), 1);
}

} // namespace
