#include "core/log/LogData.h"
#include "device/discovery/MulticastDnsScan.h"
#include "device/discovery/ScanManager.h"
#include "tests/support/TestSupport.h"

#include <QScopeGuard>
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

// Each case merges into a manager of its own.
class ScanManagerMerge : public ::testing::Test {
protected:
    void SetUp() override { ScanManager::resetInstance(); }
    void TearDown() override { ScanManager::resetInstance(); }
};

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

// A test's own scanner: the one it replaces stops at once, and that scanner's pass, still
// waiting for its lookup, ends after the scanner has gone without touching it.
TEST(ScannerHolder, AReplacedScannerStopsAndItsPassEndsWithoutIt) {
    MulticastDnsScan::Options options;
    options.client.port = 45355; // nothing answers there
    options.timings.windowMs = 200;
    MulticastDnsScan::resetInstance(options);
    // The next case gets the usual scanner, whatever fails here.
    const auto usual = qScopeGuard([] { MulticastDnsScan::resetInstance(); });
    LogData::setMemoryLogEnabled(true);
    MulticastDnsScan& first = MulticastDnsScan::instance();
    QSignalSpy scanning(&first, &MulticastDnsScan::isScaningChanged);
    first.start();
    ASSERT_TRUE(first.isScaning());
    ASSERT_FALSE(first.restartArmed()); // the pass waits for its lookup

    MulticastDnsScan::resetInstance(options);
    ASSERT_EQ(scanning.count(), 2);
    EXPECT_FALSE(scanning.last().first().toBool());
    // The stopped lookup completes from the event loop, and the window would have ended.
    testsupport::waitPastTimersOf(options.timings.windowMs);
    MulticastDnsScan& second = MulticastDnsScan::instance();
    EXPECT_FALSE(second.isScaning());
    EXPECT_FALSE(second.restartArmed());
    for (const LogData& entry : LogData::memoryLog())
        EXPECT_FALSE(entry.log.startsWith(QStringLiteral("Start discovery error")))
            << entry.log.toStdString();
}
