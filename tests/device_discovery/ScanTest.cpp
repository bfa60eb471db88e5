#include "base/ServiceHost.h"
#include "core/log/LogData.h"
#include "device/discovery/MulticastDnsScan.h"
#include "device/discovery/ScanManager.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

LocalScanM record(const QString& id, const QString& name, const QString& version = {}) {
    LocalScanM m;
    m.deviceID = id;
    m.name = name;
    m.model = QStringLiteral("tq4");
    if (!version.isEmpty())
        m.version = version;
    return m;
}

// What the scanner emits: every answer it holds, the newest last.
void emitAnswers(const QList<LocalScanM>& list) {
    emit MulticastDnsScan::instance().localResultChanged(list);
}

// Each case merges into a manager of its own (its host's).
using ScanManagerMerge = ::testing::Test;

// Whether this process holds a UDP socket bound to `port`.
bool holdsUdpPort(quint16 port) {
    QSet<QString> mine;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System))
        mine << fd.symLinkTarget().section(QLatin1Char('/'), -1);
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QString local = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        if (fields.size() > 9 && fields[1].endsWith(local) &&
            mine.contains(QStringLiteral("socket:[%1]").arg(fields[9])))
            return true;
    }
    return false;
}

} // namespace

TEST_F(ScanManagerMerge, RepeatedAnswersCollapseIntoTheLatestPerDevice) {
    ScanManager& manager = ScanManager::instance();
    emitAnswers({});
    QSignalSpy spy(&manager, &ScanManager::scanResultChanged);
    // The same device answering in three passes; the list grows each time.
    QList<LocalScanM> held;
    for (const char* v : {"1", "2", "3"}) {
        held << record("ABC", "Desk", v);
        emitAnswers(held);
    }
    // Once per record of every emitted list: 1 + 2 + 3.
    EXPECT_EQ(spy.count(), 6);
    ASSERT_EQ(manager.scanResults().size(), 1);
    EXPECT_EQ(manager.scanResults()[0].local.version, "3");

    held << record("XYZ", "Lab");
    emitAnswers(held);
    ASSERT_EQ(manager.scanResults().size(), 2);
    EXPECT_EQ(manager.scanResults()[1].local.name, "Lab");
}

TEST_F(ScanManagerMerge, DevicesWithoutIdShareOneEntry) {
    ScanManager& manager = ScanManager::instance();
    manager.stopScan();
    QList<LocalScanM> held{record("", "First")};
    emitAnswers(held);
    const int before = manager.scanResults().size();
    held << record("", "Second");
    emitAnswers(held);
    EXPECT_EQ(manager.scanResults().size(), before);
    bool found = false;
    for (const ScanResultM& r : manager.scanResults())
        if (r.local.deviceID.isEmpty()) {
            EXPECT_EQ(r.local.name, "Second");
            found = true;
        }
    EXPECT_TRUE(found);
}

// A scanner that ends (with its host) closes its socket at once, and its pass, still
// waiting for its lookup, ends after the scanner has gone without touching it.
TEST(ScannerLife, AnEndedScannerClosesItsSocketAndItsPassEndsWithoutIt) {
    MulticastDnsScan::Options options;
    options.client.port = 45355; // nothing answers there
    options.timings.windowMs = 200;
    LogData::setMemoryLogEnabled(true);
    {
        ServiceHost run;
        MulticastDnsScan& scan = run.make<MulticastDnsScan>(options);
        scan.start();
        ASSERT_TRUE(scan.isScaning());
        ASSERT_FALSE(scan.restartArmed()); // the pass waits for its lookup
        ASSERT_TRUE(holdsUdpPort(options.client.port));
    }
    EXPECT_FALSE(holdsUdpPort(options.client.port));
    // The stopped lookup completes from the event loop, and the window would have ended.
    testsupport::waitPastTimersOf(options.timings.windowMs);
    MulticastDnsScan& next = MulticastDnsScan::instance();
    EXPECT_FALSE(next.isScaning());
    EXPECT_FALSE(next.restartArmed());
    for (const LogData& entry : LogData::memoryLog())
        EXPECT_FALSE(entry.log.startsWith(QStringLiteral("Start discovery error")))
            << entry.log.toStdString();
}

// The manager listens to the scanner of its host, the one a test made with its options.
TEST(ScannerLife, TheManagerListensToTheScannerOfItsHost) {
    MulticastDnsScan& scan = ServiceHost::current().make<MulticastDnsScan>(
        MulticastDnsScan::Options{.client = {.port = 45355}});
    ScanManager& manager = ScanManager::instance();
    QSignalSpy spy(&manager, &ScanManager::scanResultChanged);
    emit scan.localResultChanged({record("ABC", "Desk")});
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(manager.scanResults().size(), 1);
}
