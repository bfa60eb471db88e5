// The network state holder against the cloud simulator: the device list from its cache and
// from the cloud, the exact connect, reconnect and disconnect bodies, the latency list
// measured once and reused, and the tunnel stage event.
#include "base/ServiceHost.h"
#include "core/event/EventTool.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "tests/state_cloud/StateCloudTestEnv.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>

using namespace statetest;
using cloudtest::await;

namespace {

// Adds nothing to StateCloudTest, whose SetUp registers the holders and builds the network holder
// with the short timings each test here relies on.
class NetworkProviderTest : public StateCloudTest {};

// A minimal device record; the checks compare lists through ids(), so only the id matters to them
// and the name is just a label.
DeviceInfoM device(const QString& id, const QString& name) {
    DeviceInfoM d;
    d.id = id;
    d.deviceName = name;
    d.displayStatus = QStringLiteral("001");
    return d;
}

// An absent list and an empty one both give an empty result, and a device without id shows as "?";
// where absent must be told apart from empty, the tests call has_value() directly.
QStringList ids(const std::optional<QList<DeviceInfoM>>& list) {
    QStringList out;
    for (const auto& d : list.value_or(QList<DeviceInfoM>()))
        out << d.id.value_or(QStringLiteral("?"));
    return out;
}

// The wire text of the latency list, written out by hand in the member order of the body.
QString latencyJson(const QList<LatencyInfoEntry>& entries) {
    QStringList parts;
    // The member order and the quoting of latencyTime must match the client's serialization
    // exactly, because the result is compared as text with the recorded body, not parsed.
    for (const auto& e : entries)
        parts << QStringLiteral(R"({"regionCode":"%1","ipv4":"%2","latencyTime":"%3"})")
                     .arg(e.regionCode.value_or("?"), e.ipv4.value_or("?"), e.latencyTime);
    // Entries are joined with a bare comma and no spaces, as compact JSON is written; two entries
    // give [{...},{...}].
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

TEST_F(NetworkProviderTest, DeviceListFromCacheThenFromTheCloudWithOneNotification) {
    ASSERT_FALSE(signInAndLogIn().isEmpty());
    const QList<DeviceInfoM> cached{device("20003", "cached"), device("29999", "gone")};
    struct Case {
        const char* name;
        bool cachePresent;
        bool cloudFails;
        QStringList expected;
    };
    // The simulator's account has the three devices 20001 to 20003, so the cached 29999 survives
    // only when the cloud fails and the cache was there.
    const QList<Case> cases = {
        {"cache, cloud answers", true, false, {"20001", "20002", "20003"}},
        {"cache, cloud fails", true, true, {"20003", "29999"}},
        {"no cache, cloud answers", false, false, {"20001", "20002", "20003"}},
        {"no cache, cloud fails", false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This must also drop the stored cache, or the list the third case saves would still be
        // found by the fourth, which expects nothing stored.
        net().clearDeviceList();
        if (c.cachePresent) {
            ASSERT_TRUE(StorageTool::saveDeviceList(cached));
        }
        // Faults here have no count and so stay until cleared; without this, the first case's 500
        // would carry into the next case.
        control->clearFaults();
        if (c.cloudFails)
            control->fault({{"path", kList}, {"status", 500}});

        int notifications = 0;
        QStringList seen;
        // The lambda copies the list at the moment of the notification, which proves the single
        // notification comes after the final list is in place.
        auto connection = QObject::connect(&net(), &NetworkProvider::changed, [&] {
            ++notifications;
            seen = ids(net().deviceList());
        });
        // A QCoro task runs eagerly up to its first suspension, so the cache load has already
        // happened before the await below.
        auto task = net().getDeviceList();
        // The cache is in place before the reply, without a notification.
        EXPECT_EQ(ids(net().deviceList()), c.cachePresent ? ids(cached) : QStringList());
        EXPECT_EQ(notifications, 0);
        await(std::move(task));
        QObject::disconnect(connection);

        // A failing cloud still notifies exactly once, so the last case reports an empty list with
        // one notification.
        EXPECT_EQ(notifications, 1);
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(ids(net().deviceList()), c.expected);
        // A list from the cloud replaces the cache; a failure leaves it as it was.
        const auto stored = StorageTool::localDeviceList();
        if (!c.cloudFails) {
            EXPECT_EQ(ids(stored), c.expected);
        } else if (c.cachePresent) {
            EXPECT_EQ(ids(stored), ids(cached));
        } else {
            // With neither cache nor reply, nothing is written: storage stays absent, not an empty
            // list.
            EXPECT_FALSE(stored.has_value());
        }
    }
    // Errors were asked for by nobody.
    EXPECT_TRUE(notice.errors.isEmpty());
}

TEST_F(NetworkProviderTest, DeviceListCacheIsKeptPerBuildChannel) {
    ASSERT_FALSE(signInAndLogIn().isEmpty());
    // Index 4 gives the key suffix "cnrelease", as checked next; index 2 gives "release", as the
    // lookup further down shows.
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(4));
    EXPECT_EQ(StorageTool::deviceListKey(), "device_list_ChannelType.cnrelease");
    ASSERT_TRUE(StorageTool::saveDeviceList({device("20003", "cnrelease")}));

    // Another channel has no cache: a failed request leaves nothing.
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(2));
    // With count 1 the fault hits only the next list request, so the second getDeviceList reaches
    // the cloud.
    control->fault({{"path", kList}, {"status", 500}, {"count", 1}});
    await(net().getDeviceList());
    // Absent rather than the cnrelease list: the lookup used the current channel's key only.
    EXPECT_FALSE(net().deviceList().has_value());

    // Its own list goes under its own key; the other channel's cache is untouched.
    await(net().getDeviceList());
    EXPECT_EQ(ids(net().deviceList()), (QStringList{"20001", "20002", "20003"}));
    // The release key now holds the cloud's list, saved separately from the cnrelease entry.
    EXPECT_TRUE(SpUtil::getInstance().getObjectList("device_list_ChannelType.release"));

    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(4));
    control->fault({{"path", kList}, {"status", 500}, {"count", 1}});
    await(net().getDeviceList());
    // After switching back, the failed request falls back to the one-device cache saved at the
    // start, not to the three devices stored under release.
    EXPECT_EQ(ids(net().deviceList()), QStringList{"20003"});
}

TEST_F(NetworkProviderTest, ConnectMeasuresTheNodesOnceAndSendsTheExactBody) {
    ASSERT_FALSE(signInAndLogIn().isEmpty());
    QStringList order;
    // The subscription lives until the end of the test; any event value other than true is
    // recorded as "event:?", so the order check would fail.
    EventSubscription configEvents = EventTool::addObserveNetworkConfigChange(
        [&](const Event& e) { order << (e.value<bool>() == true ? "event:true" : "event:?"); });
    QObject::connect(&net(), &NetworkProvider::changed, [&] { order << "changed"; });

    // Nothing has been measured yet, so this connect first fetches the server nodes and measures
    // each of them.
    await(net().connectNetwork("20001"));
    ASSERT_TRUE(net().latencyInfo().has_value());
    const QList<LatencyInfoEntry> latency = *net().latencyInfo();
    // The simulator serves two nodes on loopback; the addresses are sorted before comparing
    // because the measurement order is not fixed.
    ASSERT_EQ(latency.size(), 2);
    QStringList addresses;
    for (const auto& e : latency) {
        addresses << e.ipv4.value_or("?");
        EXPECT_FALSE(e.latencyTime.isEmpty());
    }
    addresses.sort();
    EXPECT_EQ(addresses, (QStringList{"127.0.0.1", "127.0.0.2"}));
    EXPECT_EQ(count(kNodes), 1);
    ASSERT_TRUE(net().netConfigM().has_value());
    // The stored configuration is the network the simulator created for this connect.
    EXPECT_EQ(net().netConfigM()->networkId, sim.networks().last().networkId);
    // Nodes, latency, then the event before the connect's own notification.
    EXPECT_EQ(order, (QStringList{"changed", "changed", "event:true", "changed"}));

    // Built from the holder's own measurement, so this checks key order and serialization, not the
    // measured times.
    const QString expected =
        QStringLiteral(R"({"accessDeviceId":"20001","latencyInfo":%1})").arg(latencyJson(latency));
    EXPECT_EQ(bodies(kConnect), QStringList{expected});

    // The second connect reuses the measurement.
    order.clear();
    await(net().connectNetwork("20001"));
    EXPECT_EQ(count(kNodes), 1);
    EXPECT_EQ(bodies(kConnect), (QStringList{expected, expected}));
    // No "changed" for nodes or latency this time, since neither was fetched or measured again.
    EXPECT_EQ(order, (QStringList{"event:true", "changed"}));
    EXPECT_TRUE(logFileText().contains(QStringLiteral("connect severNode latencyInfo: [")));

    // Once the connect sequence has taken its step, a new configuration is stored silently.
    net().setHaveChangeNetworkPost(true);
    order.clear();
    await(net().reconnectNetwork("20001"));
    EXPECT_EQ(order, QStringList{"changed"});
    EXPECT_EQ(net().netConfigM()->networkId, sim.networks().last().networkId);

    // A failed connect leaves no configuration.
    control->fault({{"path", kConnect}, {"code", 10000005}, {"count", 1}});
    await(net().connectNetwork("20001"));
    // The configuration from the earlier successful connects is cleared, not kept.
    EXPECT_FALSE(net().netConfigM().has_value());
}

TEST_F(NetworkProviderTest, ReconnectSkipsThePreviousRelay) {
    ASSERT_FALSE(signInAndLogIn().isEmpty());
    // A reconnect with nothing measured measures first.
    await(net().reconnectNetwork("20001"));
    EXPECT_TRUE(logFileText().contains(QStringLiteral("reconnect severNode latencyInfo is null")));
    EXPECT_EQ(count(kNodes), 1);
    ASSERT_TRUE(net().latencyInfo().has_value());
    // The latency text is fixed for every case, because the list is measured once and reused.
    const QString latency = latencyJson(*net().latencyInfo());

    // A successful connect reply whose only peer has no endPoint member.
    const QJsonObject peerWithoutEndPoint{
        {"networkId", "net-manual"},
        {"netConfig", QJsonObject{{"udpInterface",
                                   QJsonObject{{"privateKey", "k"}, {"address", "10.88.128.9/16"}}},
                                  {"peers", QJsonArray{QJsonObject{{"publicKey", "p"}}}}}},
        {"kvmList", QJsonArray{}}};
    // A reply with an empty peers array.
    const QJsonObject noPeers{
        {"networkId", "net-nopeers"},
        {"netConfig", QJsonObject{{"udpInterface",
                                   QJsonObject{{"privateKey", "k"}, {"address", "10.88.128.9/16"}}},
                                  {"peers", QJsonArray{}}}}};

    struct Case {
        const char* name;
        std::function<void()> previous; // leaves netConfigM as the case needs
        std::function<QString()> skip;  // the expected member text, empty: left out
    };
    const QList<Case> cases = {
        {"previous relay", [&] { await(net().connectNetwork("20001")); },
         [&] { return QStringLiteral(R"(["%1"])").arg(sim.networks().last().relay.ipv4); }},
        {"first peer without end point",
         [&] {
             control->fault(
                 {{"path", kConnect}, {"code", 0}, {"info", peerWithoutEndPoint}, {"count", 1}});
             await(net().connectNetwork("20001"));
         },
         [] { return QStringLiteral("[null]"); }},
        {"no peer",
         [&] {
             control->fault({{"path", kConnect}, {"code", 0}, {"info", noPeers}, {"count", 1}});
             await(net().connectNetwork("20001"));
         },
         [] { return QString(); }},
        {"failed connect",
         [&] {
             // A failed connect leaves no configuration (checked in the connect test), so there is
             // nothing to skip.
             control->fault({{"path", kConnect}, {"status", 500}, {"count", 1}});
             await(net().connectNetwork("20001"));
         },
         [] { return QString(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.previous();
        // Evaluated only after previous(), because the relay address comes from the network the
        // connect just created.
        const QString skip = c.skip();
        await(net().reconnectNetwork("20001"));
        const QString expected =
            skip.isEmpty()
                ? QStringLiteral(R"({"accessDeviceId":"20001","latencyInfo":%1})").arg(latency)
                : QStringLiteral(
                      R"({"accessDeviceId":"20001","latencyInfo":%1,"skipServerNode":%2})")
                      .arg(latency, skip);
        EXPECT_EQ(bodies(kReconnect).last(), expected);
        // Reconnect stores a configuration of its own, even after the failed connect.
        EXPECT_TRUE(net().netConfigM().has_value());
    }
    // Measured once for all of them.
    EXPECT_EQ(count(kNodes), 1);
}

TEST_F(NetworkProviderTest, SkipListTakesTheHostOfTheFirstPeer) {
    auto config = [](std::optional<QList<Peers>> peers) {
        NetConfigM m;
        NetConfig c;
        c.peers = std::move(peers);
        m.netConfig = c;
        return std::make_optional(m);
    };
    auto peer = [](std::optional<QString> endPoint) {
        Peers p;
        p.endPoint = std::move(endPoint);
        return p;
    };
    using Skip = QList<std::optional<QString>>;
    // A missing config, a config without netConfig, missing peers and an empty peers list all give
    // an empty skip list.
    EXPECT_EQ(NetworkProvider::skipServerNodes(std::nullopt), Skip{});
    EXPECT_EQ(NetworkProvider::skipServerNodes(NetConfigM()), Skip{});
    EXPECT_EQ(NetworkProvider::skipServerNodes(config(std::nullopt)), Skip{});
    EXPECT_EQ(NetworkProvider::skipServerNodes(config(QList<Peers>{})), Skip{});
    EXPECT_EQ(NetworkProvider::skipServerNodes(
                  config(QList<Peers>{peer("203.0.113.7:51820"), peer("198.51.100.1:1")})),
              Skip{QStringLiteral("203.0.113.7")});
    // With no colon, the whole endPoint is taken.
    EXPECT_EQ(NetworkProvider::skipServerNodes(config(QList<Peers>{peer("relay.example")})),
              Skip{QStringLiteral("relay.example")});
    // A missing endPoint still adds one entry, as nullopt, which the reconnect body writes as
    // null.
    EXPECT_EQ(NetworkProvider::skipServerNodes(config(QList<Peers>{peer(std::nullopt)})),
              Skip{std::nullopt});
}

TEST_F(NetworkProviderTest, DisconnectSendsTheCurrentDeviceAndNetwork) {
    const QString token = signInAndLogIn();
    ASSERT_FALSE(token.isEmpty());
    DeviceInfoM withoutId;
    withoutId.deviceName = QStringLiteral("no id");
    struct Case {
        const char* name;
        std::optional<DeviceInfoM> device;
        std::optional<QString> networkId;
        QString body;
    };
    // A missing device, or a device without id, is sent as empty strings; neither member is ever
    // left out.
    const QList<Case> cases = {
        {"nothing current", std::nullopt, std::nullopt, R"({"deviceId":"","networkId":""})"},
        {"device and network", device("20001", "Office KVM"), QStringLiteral("net-1"),
         R"({"deviceId":"20001","networkId":"net-1"})"},
        {"device without id", withoutId, std::nullopt, R"({"deviceId":"","networkId":""})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The disconnect body reads whatever device and network id are current at the time of the
        // call.
        net().setCurrentDeviceInfo(c.device);
        net().setNetworkId(c.networkId);
        await(net().disconnectNetwork());
        const QJsonObject sent = lastRequest(kDisconnect);
        EXPECT_EQ(sent.value("method").toString(), "PUT");
        EXPECT_EQ(sent.value("body").toString(), c.body);
        EXPECT_EQ(sent.value("headers").toObject().value("token").toString(), token);
        EXPECT_EQ(sent.value("code").toInt(-1), 0);
    }
}

TEST_F(NetworkProviderTest, DetailAndServerNodes) {
    ASSERT_FALSE(signInAndLogIn().isEmpty());
    int notifications = 0;
    QObject::connect(&net(), &NetworkProvider::changed, [&] { ++notifications; });
    // Loading dialogs are counted from here, so any shown during sign-in do not count.
    const int loadingBefore = notice.loadingShown;

    await(net().getDeviceDetail("20002"));
    EXPECT_EQ(notifications, 1);
    ASSERT_TRUE(net().currentDeviceInfo().has_value());
    EXPECT_EQ(net().currentDeviceInfo()->deviceName, "Lab KVM");
    EXPECT_EQ(notice.loadingShown - loadingBefore, 1);

    // Another account's device: an error toast, the record stays, still one notification.
    await(net().getDeviceDetail("20005"));
    // A rejected detail request still notifies once, and it keeps the previous record.
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(net().currentDeviceInfo()->id, "20002");
    EXPECT_EQ(notice.errors.size(), 1);

    await(net().getServerNodeList());
    EXPECT_EQ(notifications, 3);
    ASSERT_TRUE(net().serverNodeList().has_value());
    EXPECT_EQ(net().serverNodeList()->size(), 2);
    // A failed node request notifies but leaves the two nodes already held.
    control->fault({{"path", kNodes}, {"status", 500}, {"count", 1}});
    await(net().getServerNodeList());
    EXPECT_EQ(notifications, 4);
    EXPECT_EQ(net().serverNodeList()->size(), 2);
}

TEST_F(NetworkProviderTest, EachConnectedTransitionPostsTheStageEventOnceLater) {
    QList<qint64> posted;
    QElapsedTimer clock;
    clock.start();
    // The stage event carries no data; each arrival is stamped with the elapsed time.
    EventSubscription stageEvents = ServiceHost::get<KvmEvent>().addObserveEvent(
        EventTool::kVpnStatusChanged, [&](const Event& e) {
            EXPECT_FALSE(e.hasData());
            posted << clock.elapsed();
        });

    // Each time is taken before the change that arms the delay: a late look
    // at the clock on a busy machine would make the delay seem short.
    const qint64 first = clock.elapsed();
    // Entering "connected" marks the event as posted at once and arms the delayed post.
    net().setStage("connected");
    EXPECT_TRUE(net().vpnConnectedPosted());
    // A repeated "connected" arms no second delay: only one event arrives for the first
    // transition.
    net().setStage("connected");
    // Left again within the delay: the event still follows.
    net().setStage("connecting");
    // Leaving the stage clears the flag, but the armed delay still fires.
    EXPECT_FALSE(net().vpnConnectedPosted());
    ASSERT_TRUE(testsupport::waitUntil([&] { return posted.size() == 1; }, 2000));
    // The 5 ms margin sits under the 60 ms delay set in SetUp.
    EXPECT_GE(posted[0] - first, networkTimings.vpnConnectedPostDelayMs - 5);

    const qint64 second = clock.elapsed();
    // A fresh transition into "connected" arms a new delay and produces a second event.
    net().setStage("connected");
    EXPECT_EQ(net().stage(), "connected");
    ASSERT_TRUE(testsupport::waitUntil([&] { return posted.size() == 2; }, 2000));
    EXPECT_GE(posted[1] - second, networkTimings.vpnConnectedPostDelayMs - 5);
    // No third: every delay armed so far has run out.
    testsupport::waitPastTimersOf(networkTimings.vpnConnectedPostDelayMs);
    EXPECT_EQ(posted.size(), 2);
}
