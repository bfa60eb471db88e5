/*
 * Runs the mDNS scanner and querier against real multicast traffic inside a private network
 * namespace. LinkNamespace unshares the process's network and mount namespaces, makes /run private
 * and builds a veth pair. AvahiNamespace then starts its own D-Bus and an avahi-daemon limited to
 * v0, and publishes services with avahi-publish. The cases check three things: ScanManager finds
 * and filters announced devices across restart cycles; MdnsClient accepts only answers sent from
 * port 5353 by a host on the link, and drops records on a goodbye; and a flood of new PTR records
 * stays within the cache limits. Every case skips without root or the tools it needs.
 */
#include "base/ServiceHost.h"
#include "core/log/LogData.h"
#include "device/discovery/MdnsClient.h"
#include "device/discovery/MulticastDnsScan.h"
#include "device/discovery/ScanManager.h"
#include "tests/device_discovery/CapturedPackets.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// QProcess::execute returns the exit code, or a negative value when the program cannot start or
// crashes, so every caller compares against 0.
int run(const QString& program, const QStringList& args) {
    return QProcess::execute(program, args);
}

// A network namespace of this process with a veth pair, v0 (10.77.0.1) and
// v1 (10.77.0.2), both joined by a querier, and a private /run.  Everything
// goes with the process.
class LinkNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        // Creating namespaces and mounting both need root.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for a network namespace";
        // Looks only in the system directories listed, so a tool that is found elsewhere on PATH
        // counts as missing.
        for (const char* tool : neededTools()) {
            const QString path =
                QStandardPaths::findExecutable(tool, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
            if (path.isEmpty())
                GTEST_SKIP() << tool << " is not installed";
            tools[tool] = path;
        }
        // The namespaces are never left, so each case's SetUp unshares again from inside the
        // previous one. That gives every case a fresh, empty network in which the names v0 and v1
        // are free.
        ASSERT_EQ(unshare(CLONE_NEWNET | CLONE_NEWNS), 0) << "unshare failed";
        // Nothing mounted here may reach the host.
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        // A fresh /run gives the daemons empty runtime directories, with no pid files or sockets
        // from a system instance.
        ASSERT_EQ(mount("tmpfs", "/run", "tmpfs", 0, nullptr), 0);
        const QString ip = tools["ip"];
        // Loopback starts down in a new network namespace.
        ASSERT_EQ(run(ip, {"link", "set", "lo", "up"}), 0);
        ASSERT_EQ(run(ip, {"link", "add", "v0", "type", "veth", "peer", "name", "v1"}), 0);
        ASSERT_EQ(run(ip, {"addr", "add", "10.77.0.1/24", "dev", "v0"}), 0);
        ASSERT_EQ(run(ip, {"addr", "add", "10.77.0.2/24", "dev", "v1"}), 0);
        ASSERT_EQ(run(ip, {"link", "set", "v0", "up"}), 0);
        ASSERT_EQ(run(ip, {"link", "set", "v1", "up"}), 0);
    }
    // Virtual so that a subclass can add its daemons; the base SetUp resolves whatever list it
    // returns.
    virtual std::vector<const char*> neededTools() const { return {"ip"}; }

    QHash<QString, QString> tools;
};

// avahi-daemon with its own D-Bus on v0 of the link namespace.
class AvahiNamespace : public LinkNamespace {
protected:
    std::vector<const char*> neededTools() const override {
        return {"avahi-daemon", "avahi-publish", "dbus-daemon", "ip"};
    }
    void SetUp() override {
        LinkNamespace::SetUp();
        // A GTEST_SKIP in the base SetUp only returns from that function, so the subclass must
        // check for it before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        QDir().mkpath("/run/avahi-daemon");
        QDir().mkpath("/run/dbus");

        // The temporary directory holds the bus socket and both configuration files.
        ASSERT_TRUE(dir.isValid());
        const QString bus = dir.filePath("bus");
        // A system bus listening on a private socket, with a policy that lets anyone own names and
        // send or receive.
        testsupport::writeFile(
            dir.filePath("bus.conf"),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
            "Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>unix:path=" +
                bus.toUtf8() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                "<allow receive_sender=\"*\"/></policy></busconfig>\n");
        // IPv4 only, on v0 only, with no wide-area lookups and no host records, so that avahi
        // announces just the services published by the cases.
        testsupport::writeFile(dir.filePath("avahi.conf"),
                               "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=v0\n"
                               "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                               "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        // Every child started later inherits this environment, so avahi-daemon and avahi-publish
        // reach the private bus instead of the host's.
        env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus);
        dbus =
            start(tools["dbus-daemon"], {"--config-file=" + dir.filePath("bus.conf"), "--nofork"});
        // avahi-daemon needs the bus, so it is started only once the socket file exists.
        ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(bus); }, 10'000));
        avahi = start(tools["avahi-daemon"], {"-f", dir.filePath("avahi.conf"), "--no-drop-root",
                                              "--no-chroot", "--no-rlimits"});
        // avahiLog gathers the merged output of every child, including dbus-daemon and the
        // publishers.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return avahiLog.contains("Server startup complete"); }, 20'000))
            << avahiLog.toStdString();
    }

    void TearDown() override {
        // Each child is killed and given up to five seconds to exit before the fixture destroys
        // its QProcess.
        for (auto& p : children) {
            p->kill();
            p->waitForFinished(5'000);
        }
    }

    QProcess* start(const QString& program, const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        QProcess* raw = p.get();
        // Output is appended as it arrives; the tests wait on lines such as "Established under
        // name" in it.
        QObject::connect(raw, &QProcess::readyRead, [this, raw] { avahiLog += raw->readAll(); });
        raw->start(program, args);
        children.push_back(std::move(p));
        return raw;
    }

    QProcess* publish(const QStringList& args) {
        return start(tools["avahi-publish"], QStringList{"-s"} + args);
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> children;
    QProcess* dbus = nullptr;
    QProcess* avahi = nullptr;
    QString avahiLog;
};

bool hasDevice(const QList<ScanResultM>& list, const QString& name) {
    for (const ScanResultM& r : list)
        if (r.local.name == name)
            return true;
    return false;
}

} // namespace

TEST_F(AvahiNamespace, TheScanFindsAnnouncedDevicesAndKeepsCycling) {
    // The TXT mac value is the base64 of the colon-separated text, and the scanner must decode it
    // back, as the Desk check below expects.
    const QString mac = QString::fromLatin1(QByteArray("02:00:a1:00:00:06").toBase64());
    publish({"Desk", "_veltrix._tcp", "8080", "G=1", "mn=TQ4", "mac=" + mac, "t=0x0005",
             "devid=ABC", "v=1.2.3"});
    publish({"Lab Box", "_veltrix._tcp", "8443", "G=0", "mn=tq4", "mac=" + mac, "t=0x0005"});
    // Not a device of ours: wrong type code.
    publish({"Printer", "_veltrix._tcp", "9100", "G=1", "mn=x", "mac=" + mac, "t=0x0006"});
    // The wait goes on until avahi reports all three names established, the Printer included,
    // before scanning starts.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return avahiLog.count("Established under name") >= 3; }, 20'000))
        << avahiLog.toStdString();

    MulticastDnsScan& scan = ServiceHost::current().make<MulticastDnsScan>(
        MulticastDnsScan::Options{.timings = {.restartMs = 300, .windowMs = 1'500}});
    ScanManager& manager = ScanManager::instance();
    // Every change of the scanning state is recorded, so the order of true and false emissions can
    // be checked at the end.
    QSignalSpy scanning(&manager, &ScanManager::isScaningChanged);
    manager.startScan();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return hasDevice(manager.scanResults(), "Desk") &&
                   hasDevice(manager.scanResults(), "Lab Box");
        },
        30'000));
    EXPECT_TRUE(manager.isScaning());
    for (const ScanResultM& r : manager.scanResults()) {
        EXPECT_NE(r.local.name, "Printer");
        if (r.local.name == "Desk") {
            EXPECT_EQ(r.local.deviceID, "ABC");
            EXPECT_EQ(r.local.mac, "02:00:a1:00:00:06");
            EXPECT_EQ(r.local.port, 8080);
            EXPECT_TRUE(r.local.isQNDev);
            EXPECT_TRUE(r.local.ip.endsWith(".local"));
        }
    }

    // Further passes: the scanner's list grows, the merged one does not.
    const int heldAfterFirst = scan.localResults().size();
    ASSERT_TRUE(testsupport::waitUntil([&] { return scan.localResults().size() > heldAfterFirst; },
                                       30'000));
    EXPECT_EQ(manager.scanResults().size(), 2);
    ASSERT_GE(scanning.count(), 1);
    EXPECT_TRUE(scanning.first().first().toBool());

    // A new start while scanning empties the merged list at once.
    manager.startScan();
    EXPECT_TRUE(manager.scanResults().isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return manager.scanResults().size() == 2; }, 30'000));

    manager.stopScan();
    EXPECT_FALSE(manager.isScaning());
    // After a stop no restart is pending.
    EXPECT_FALSE(scan.restartArmed());
    EXPECT_FALSE(scanning.last().first().toBool());
    // Every emission before the last one reported scanning.
    for (int i = 0; i < scanning.count() - 1; ++i)
        EXPECT_TRUE(scanning.at(i).first().toBool()) << i;
}

namespace {

// Sends a packet to the mDNS group out of v1, from `address`:`port`.
bool sendFrom(const QString& address, quint16 port, const QByteArray& packet) {
    // Sharing the address lets this socket bind port 5353 next to the client that already holds
    // it.
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(address), port,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        return false;
    socket.setMulticastInterface(QNetworkInterface::interfaceFromName(QStringLiteral("v1")));
    // Counts as sent only when the whole datagram was written.
    return socket.writeDatagram(packet, QHostAddress(QStringLiteral("224.0.0.251")), 5353) ==
           packet.size();
}

// The argument must be exactly seven bytes long so that it fills the instance label without
// changing its length byte; "Ghost-1" and "Onlink1" both fit.
QByteArray labNamed(const char* sevenLetters) {
    return captured::patched(captured::hex(captured::kLabAnnouncement), captured::kLabNameAt,
                             QByteArray(sevenLetters));
}

// Holds means a non-empty cached TXT entry for the instance's full service name.
bool holds(const MdnsClient& client, const char* instance) {
    return !client
                .cached(QString::fromLatin1(instance) + QStringLiteral("._veltrix._tcp.local"),
                        mdns::typeTxt)
                .isEmpty();
}

} // namespace

TEST_F(AvahiNamespace, TheQuerierTakesOnlyAnswersFromTheLinkAndForgetsGoodbyes) {
    // An address of this host on no network the querier asks on.
    ASSERT_EQ(run(tools["ip"], {"addr", "add", "10.99.0.1/32", "dev", "lo"}), 0);
    QProcess* desk = publish({"Desk", "_veltrix._tcp", "8080", "G=1", "mn=TQ4", "t=0x0005",
                              "mac=" + QString::fromLatin1(QByteArray("m").toBase64())});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return avahiLog.contains("Established under name 'Desk'"); }, 20'000))
        << avahiLog.toStdString();

    MdnsClient client({.windowMs = 1'000});
    QString error;
    ASSERT_TRUE(client.start(&error)) << error.toStdString();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // Queries are repeated until avahi's answer is cached, because an early answer can be
            // missed while the daemon settles.
            QCoro::waitFor(client.lookup(QStringLiteral("Desk._veltrix._tcp"), mdns::typeTxt));
            return holds(client, "Desk");
        },
        20'000));

    // Forged answers: another source port, an address off the link.
    ASSERT_TRUE(sendFrom("10.77.0.2", 40000, labNamed("Ghost-1")));
    ASSERT_TRUE(sendFrom("10.99.0.1", 5353, labNamed("Ghost-2")));
    // The same answer sent as a responder on the link would: taken.
    ASSERT_TRUE(sendFrom("10.77.0.2", 5353, labNamed("Onlink1")));
    // The forged packets were sent before Onlink1, so by the time Onlink1 is held they have had
    // their chance to be cached.
    ASSERT_TRUE(testsupport::waitUntil([&] { return holds(client, "Onlink1"); }));
    EXPECT_FALSE(holds(client, "Ghost-1"));
    EXPECT_FALSE(holds(client, "Ghost-2"));

    // The announcer withdraws: its goodbye removes what the querier held.
    desk->terminate();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !holds(client, "Desk"); }, 20'000));
    EXPECT_TRUE(holds(client, "Onlink1"));
    client.stop();
}

namespace {

// Writes each label as a length byte followed by its bytes, then a zero byte, with no compression.
// For example, "_tcp.local" becomes 4 "_tcp" 5 "local" 0.
void putName(QByteArray& out, const QString& name) {
    for (const QString& label : name.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        out.append(char(label.toUtf8().size()));
        out.append(label.toUtf8());
    }
    out.append('\0');
}

// Big-endian: 0x8400 is written as 0x84 followed by 0x00.
void putU16(QByteArray& out, quint16 v) {
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

// A response answering with a PTR record to each of the instance names.
QByteArray ptrAnswers(const QStringList& instances) {
    QByteArray out;
    putU16(out, 0);
    // In standard DNS header layout, 0x8400 marks an authoritative response. The counts that
    // follow are no questions, one answer per instance, and no authority or additional records.
    putU16(out, 0x8400);
    putU16(out, 0);
    putU16(out, quint16(instances.size()));
    putU16(out, 0);
    putU16(out, 0);
    for (const QString& instance : instances) {
        putName(out, QStringLiteral("_veltrix._tcp.local"));
        putU16(out, mdns::typePtr);
        putU16(out, mdns::classIn);
        // The 32-bit TTL is written as two halves, giving 4500 seconds.
        putU16(out, 0);
        putU16(out, 4500);
        QByteArray data;
        putName(data, instance + QStringLiteral("._veltrix._tcp.local"));
        // The rdata length is that of the encoded instance name.
        putU16(out, quint16(data.size()));
        out += data;
    }
    return out;
}

int logLinesWith(const QString& text) {
    int n = 0;
    for (const LogData& entry : LogData::memoryLog())
        n += entry.log.contains(text) ? 1 : 0;
    return n;
}

} // namespace

// A host on the link answering from port 5353 with ever-new instances: the
// querier holds no more than its limits, says so in the log (not once a
// packet), and still takes a real device's answer.
TEST_F(LinkNamespace, AFloodOfNewRecordsIsHeldToTheCacheLimits) {
    // The memory log is cleared so that only this case's lines are counted.
    LogData::setMemoryLogEnabled(true);
    LogData::clearMemoryLog();
    MdnsClient client({.windowMs = 1'000, .cacheLimits = {.perName = 300, .total = 1'000}});
    QString error;
    ASSERT_TRUE(client.start(&error)) << error.toStdString();
    const QString service = QStringLiteral("_veltrix._tcp.local");

    // 20 packets of 300 new instances give 6000 distinct PTR records, well beyond the limit of
    // 1000. Each answer is at most 65 bytes (21 for the owner name, 10 fixed, 34 for the instance
    // name), so a packet is at most 19,512 bytes, which fits one UDP datagram.
    for (int packet = 0; packet < 20; ++packet) {
        QStringList instances;
        for (int i = 0; i < 300; ++i)
            instances << QStringLiteral("flood-%1-%2").arg(packet).arg(i);
        ASSERT_TRUE(sendFrom("10.77.0.2", 5353, ptrAnswers(instances)));
        // One at a time, so no packet is lost to a full receive buffer.
        const QString last = instances.last() + QLatin1Char('.') + service;
        // The check passes only if the packet's newest record is held last, so a full cache must
        // make room for new records rather than refuse them.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const QList<mdns::Record> held = client.cached(service, mdns::typePtr);
            return !held.isEmpty() && held.last().ptrName == last;
        })) << packet;
        EXPECT_LE(client.cache().sizeOf(service, mdns::typePtr), 300);
        EXPECT_LE(client.cache().size(), 1'000);
    }
    // Twenty overflowing packets must produce between one and three "cache full" lines.
    const int lines = logLinesWith(QStringLiteral("[mDNS] cache full: dropped"));
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 3);

    // Even after the flood, a genuine answer from the link is still cached.
    ASSERT_TRUE(sendFrom("10.77.0.2", 5353, labNamed("Onlink1")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return holds(client, "Onlink1"); }));
    client.stop();
}
