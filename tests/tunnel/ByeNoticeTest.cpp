#include "ByeUdpClient.h"
#include "ByeWorker.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QUdpSocket>
#include <QVariantMap>
#include <gtest/gtest.h>

using testsupport::waitUntil;

namespace {

// A loopback listener standing in for the device.
struct Listener {
    QUdpSocket socket;
    QElapsedTimer clock;
    std::vector<std::pair<QByteArray, qint64>> datagrams;

    Listener() {
        EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
        clock.start();
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams()) {
                QByteArray data(static_cast<int>(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(data.data(), data.size());
                datagrams.emplace_back(data, clock.elapsed());
            }
        });
    }
    quint16 port() const { return socket.localPort(); }
};

} // namespace

TEST(ByeNotice, ThreeDatagrams100MsApartThenNotifyFinish) {
    Listener device;
    ByeWorker worker;
    QStringList logs;
    int finishes = 0;
    qint64 finishAt = -1;
    QObject::connect(&worker, &ByeWorker::message, [&](const QVariant& m) {
        if (m.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = m.toMap();
            EXPECT_EQ(map.value("tag").toString(), "printLogToLocation");
            logs << map.value("data").toString();
        }
    });
    QObject::connect(&worker, &ByeWorker::notifyFinish, [&] {
        ++finishes;
        finishAt = device.clock.elapsed();
    });
    worker.spawn("127.0.0.1", device.port());

    ASSERT_TRUE(waitUntil([&] { return finishes == 1; }, 3000));
    waitUntil([&] { return device.datagrams.size() >= 3; }, 500);
    ASSERT_EQ(device.datagrams.size(), 3u);
    for (const auto& [data, at] : device.datagrams)
        EXPECT_EQ(data, QByteArray(R"({"api":"/p2p/peer/remove"})"));
    for (size_t i = 1; i < device.datagrams.size(); ++i) {
        const qint64 gap = device.datagrams[i].second - device.datagrams[i - 1].second;
        EXPECT_GE(gap, 80) << "gap " << i;
        EXPECT_LE(gap, 400) << "gap " << i;
    }
    EXPECT_GE(finishAt, device.datagrams.back().second);

    ASSERT_EQ(logs.size(), 4);
    EXPECT_EQ(logs[0],
              "[ByeUdpClient]--->Sent data: {\n  \"api\": \"/p2p/peer/remove\"\n} (Attempt 1)");
    EXPECT_TRUE(logs[2].endsWith("(Attempt 3)"));
    EXPECT_EQ(logs[3], "[ByeUdpClient]--->close udp socket");
    EXPECT_TRUE(waitUntil([&] { return !worker.isRunning(); }, 1000));
}

TEST(ByeNotice, AChannelIpThatIsNotAnAddressSendsNothingAndIsKilledOnTime) {
    Listener device;
    ByeWorker worker;
    worker.setKillAfterMs(300);
    int finishes = 0;
    int killed = 0;
    QStringList logs;
    QObject::connect(&worker, &ByeWorker::notifyFinish, [&] { ++finishes; });
    QObject::connect(&worker, &ByeWorker::killed, [&] { ++killed; });
    QObject::connect(&worker, &ByeWorker::message,
                     [&](const QVariant& m) { logs << m.toMap().value("data").toString(); });
    worker.spawn("kvm-device.local", device.port());
    ASSERT_TRUE(waitUntil([&] { return killed == 1; }, 3000));
    EXPECT_EQ(finishes, 0);
    EXPECT_TRUE(device.datagrams.empty());
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].startsWith("[ByeUdpClient]--->Error: "));
}

TEST(ByeNotice, AKilledWorkerStopsAndItsLateMessagesAreDropped) {
    Listener device;
    ByeWorker worker;
    worker.setKillAfterMs(150); // between the second and the third datagram
    int finishes = 0;
    int killed = 0;
    int messagesAfterKill = 0;
    QObject::connect(&worker, &ByeWorker::killed, [&] { ++killed; });
    QObject::connect(&worker, &ByeWorker::message, [&](const QVariant&) {
        if (killed)
            ++messagesAfterKill;
    });
    QObject::connect(&worker, &ByeWorker::notifyFinish, [&] { ++finishes; });
    worker.spawn("127.0.0.1", device.port());
    ASSERT_TRUE(waitUntil([&] { return killed == 1; }, 3000));
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(messagesAfterKill, 0);
    EXPECT_EQ(device.datagrams.size(), 2u);
    EXPECT_TRUE(waitUntil([&] { return !worker.isRunning(); }, 1000));
}

TEST(ByeNotice, ANewSpawnReplacesTheRunningWorker) {
    Listener first;
    Listener second;
    ByeWorker worker;
    int finishes = 0;
    QObject::connect(&worker, &ByeWorker::notifyFinish, [&] { ++finishes; });
    worker.spawn("127.0.0.1", first.port());
    worker.spawn("127.0.0.1", second.port());
    ASSERT_TRUE(waitUntil([&] { return finishes == 1; }, 3000));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(second.datagrams.size(), 3u);
    EXPECT_LE(first.datagrams.size(), 1u);
}

TEST(ByeNotice, OnlyAddressLiteralsAreAccepted) {
    EXPECT_TRUE(ByeUdpClient::parseAddress("10.8.0.12"));
    EXPECT_TRUE(ByeUdpClient::parseAddress("fd00::12"));
    EXPECT_FALSE(ByeUdpClient::parseAddress("localhost"));
    EXPECT_FALSE(ByeUdpClient::parseAddress(" 10.8.0.12"));
    EXPECT_FALSE(ByeUdpClient::parseAddress(""));
}
