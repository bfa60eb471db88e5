/*
 * Tests ByeWorker's goodbye notice: the worker sends three UDP datagrams to a loopback Listener
 * standing in for the device, then signals notifyFinish. The Listener reads through a
 * QSocketNotifier on the test's event loop and stamps each datagram with the kernel's receive
 * time, so gaps are measured independently of when the test gets to read. drained() waits until
 * the senders' ports are free and a marker datagram has come back, so counts are final before the
 * assertions. The cases cover timing and content, an address that is not a literal with the kill
 * limit, a kill after the run ended, and a second spawn.
 */
#include "tests/support/TestSupport.h"
#include "tunnel/ByeUdpClient.h"
#include "tunnel/ByeWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QUdpSocket>
#include <QVariantMap>
#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testsupport::waitUntil;

namespace {

// A loopback listener standing in for the device.  Each datagram keeps the
// time the kernel took it in (ms since the listener was made), so a busy test
// process does not bend the gaps between them.
struct Listener {
    // A raw nonblocking socket rather than QUdpSocket, so recvmsg can read the SO_TIMESTAMPNS
    // control message.
    int fd = -1;
    quint16 boundPort = 0;
    // Realtime clock at construction; the kernel's stamps use the same clock, so the difference is
    // time since start.
    qint64 startNs = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::pair<QByteArray, qint64>> datagrams;
    // Source ports seen so far, later probed by sendersClosed.
    QSet<quint16> senders;

    static qint64 nowNs() {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    Listener() {
        startNs = nowNs();
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        // Asks the kernel to attach each datagram's arrival time, in ns, as an SCM_TIMESTAMPNS
        // message.
        EXPECT_EQ(::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on), 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0: the kernel picks a free loopback port, read back with getsockname.
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        boundPort = ntohs(addr.sin_port);
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { readAll(); });
    }
    ~Listener() {
        notifier.reset();
        ::close(fd);
    }
    void readAll() {
        for (;;) {
            char data[2048];
            char control[CMSG_SPACE(sizeof(timespec))];
            sockaddr_in from{};
            iovec iov{data, sizeof data};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            // Repeats until recvmsg fails, as it does once the nonblocking socket is empty, so one
            // notifier wake-up takes every queued datagram.
            const ssize_t n = ::recvmsg(fd, &msg, 0);
            if (n < 0)
                return;
            // The read time stands if no timestamp came with the datagram.
            qint64 at = nowNs();
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts{};
                    memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    at = qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
                }
            // Example: startNs 1,000,000,000 and a stamp of 1,250,400,000 give 250 ms.
            datagrams.emplace_back(QByteArray(data, int(n)), (at - startNs) / 1'000'000);
            senders << ntohs(from.sin_port);
        }
    }
    quint16 port() const { return boundPort; }
    qint64 elapsed() const { return (nowNs() - startNs) / 1'000'000; }

    // The senders' sockets are closed (their ports are free again), so they
    // send nothing more; then a datagram of the test's own is read, and with
    // it every datagram that reached the socket before.
    bool sendersClosed() const {
        for (quint16 port : senders) {
            // A bind with DontShareAddress succeeds only when no socket holds the port, so success
            // means that sender has closed.
            QUdpSocket probe;
            if (!probe.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress))
                return false;
        }
        return true;
    }
    bool drained() {
        if (!waitUntil([this] { return sendersClosed(); }))
            return false;
        const QByteArray marker("drained");
        QUdpSocket sender;
        sender.writeDatagram(marker, QHostAddress::LocalHost, boundPort);
        // The marker is sent last, so once it is last in the list the worker's datagrams that
        // arrived before it have been read.
        if (!waitUntil([&] { return !datagrams.empty() && datagrams.back().first == marker; }))
            return false;
        // The marker is removed so counts hold only the worker's datagrams.
        datagrams.pop_back();
        // The marker's source port is dropped from senders, so a later sendersClosed does not
        // probe it.
        senders.remove(sender.localPort());
        return true;
    }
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
        finishAt = device.elapsed();
    });
    worker.spawn("127.0.0.1", device.port());

    // Three sends about 100 ms apart fit well within 3 s.
    ASSERT_TRUE(waitUntil([&] { return finishes == 1; }, 3000));
    ASSERT_TRUE(device.drained());
    ASSERT_EQ(device.datagrams.size(), 3u);
    for (const auto& [data, at] : device.datagrams)
        EXPECT_EQ(data, QByteArray(R"({"api":"/p2p/peer/remove"})"));
    for (size_t i = 1; i < device.datagrams.size(); ++i) {
        const qint64 gap = device.datagrams[i].second - device.datagrams[i - 1].second;
        // Nominal 100 ms; 80 to 400 ms allows for timer slack on a slow machine.
        EXPECT_GE(gap, 80) << "gap " << i;
        EXPECT_LE(gap, 400) << "gap " << i;
    }
    // notifyFinish must come no earlier than the last arrival, both on the Listener's ms scale.
    EXPECT_GE(finishAt, device.datagrams.back().second);

    // Three sent-data lines, attempts 1 to 3, then the close line.
    ASSERT_EQ(logs.size(), 4);
    EXPECT_EQ(logs[0],
              "[ByeUdpClient]--->Sent data: {\n  \"api\": \"/p2p/peer/remove\"\n} (Attempt 1)");
    EXPECT_TRUE(logs[2].endsWith("(Attempt 3)"));
    EXPECT_EQ(logs[3], "[ByeUdpClient]--->close udp socket");
    // Both the run and the worker's threads must end before the ByeWorker goes out of scope.
    EXPECT_TRUE(waitUntil([&] { return !worker.isRunning() && worker.threadsEnded(); }));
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
    // A host name, not an address literal: the case expects one error log, no datagram, and killed
    // after the 300 ms limit instead of notifyFinish.
    worker.spawn("kvm-device.local", device.port());
    ASSERT_TRUE(waitUntil([&] { return killed == 1; }, 3000));
    EXPECT_EQ(finishes, 0);
    ASSERT_TRUE(device.drained());
    EXPECT_TRUE(device.datagrams.empty());
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs[0].startsWith("[ByeUdpClient]--->Error: "));
    EXPECT_TRUE(waitUntil([&] { return worker.threadsEnded(); }));
}

TEST(ByeNotice, MessagesOfAKilledWorkerAreDropped) {
    Listener device;
    ByeWorker worker;
    int finishes = 0;
    int killed = 0;
    int messages = 0;
    QObject::connect(&worker, &ByeWorker::killed, [&] { ++killed; });
    QObject::connect(&worker, &ByeWorker::message, [&](const QVariant&) { ++messages; });
    QObject::connect(&worker, &ByeWorker::notifyFinish, [&] { ++finishes; });
    worker.spawn("127.0.0.1", device.port());
    // The event loop stands still: the worker runs to its end (all sent, its
    // socket closed) while everything it said waits in the queue.
    QDeadlineTimer deadline(5000);
    for (;;) {
        // Called directly, since no event loop runs to wake the notifier.
        device.readAll();
        if (device.datagrams.size() == 3 && device.sendersClosed())
            break;
        ASSERT_FALSE(deadline.hasExpired()) << device.datagrams.size();
        QThread::msleep(5);
    }
    // Killed after it already ended on its own; the signals it queued must then be discarded.
    worker.kill();
    EXPECT_FALSE(worker.isRunning());
    // Delivers whatever is queued now; none of it may reach the connected lambdas.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(messages, 0);
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(killed, 0);
    ASSERT_TRUE(device.drained());
    EXPECT_EQ(device.datagrams.size(), 3u);
    EXPECT_TRUE(waitUntil([&] { return worker.threadsEnded(); }));
}

TEST(ByeNotice, ANewSpawnReplacesTheRunningWorker) {
    Listener first;
    Listener second;
    ByeWorker worker;
    int finishes = 0;
    QObject::connect(&worker, &ByeWorker::notifyFinish, [&] { ++finishes; });
    worker.spawn("127.0.0.1", first.port());
    // Spawned again at once: the first listener gets at most one datagram, the second all three,
    // and notifyFinish comes once.
    worker.spawn("127.0.0.1", second.port());
    ASSERT_TRUE(waitUntil([&] { return finishes == 1; }, 3000));
    ASSERT_TRUE(first.drained());
    ASSERT_TRUE(second.drained());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(second.datagrams.size(), 3u);
    EXPECT_LE(first.datagrams.size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return worker.threadsEnded(); }));
}

// Only literal IPv4 or IPv6 text is accepted; a name, leading whitespace or an empty string is
// rejected.
TEST(ByeNotice, OnlyAddressLiteralsAreAccepted) {
    EXPECT_TRUE(ByeUdpClient::parseAddress("10.8.0.12"));
    EXPECT_TRUE(ByeUdpClient::parseAddress("fd00::12"));
    EXPECT_FALSE(ByeUdpClient::parseAddress("localhost"));
    EXPECT_FALSE(ByeUdpClient::parseAddress(" 10.8.0.12"));
    EXPECT_FALSE(ByeUdpClient::parseAddress(""));
}
