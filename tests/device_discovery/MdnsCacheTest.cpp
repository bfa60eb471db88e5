// The querier's record cache under a flood: bounded per name and in all, the
// oldest going first, and the cost of a packet independent of what it holds.
#include "device/discovery/MdnsCache.h"

#include <QElapsedTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

const QString kService = QStringLiteral("_veltrix._tcp.local");

mdns::Record ptr(int n) {
    mdns::Record r;
    r.type = mdns::typePtr;
    r.rrClass = mdns::classIn;
    r.name = kService;
    r.ttl = 4500;
    r.ptrName = QStringLiteral("Device %1.").arg(n) + kService;
    return r;
}

mdns::Record txt(int n) {
    mdns::Record r;
    r.type = mdns::typeTxt;
    r.rrClass = mdns::classIn;
    r.name = QStringLiteral("Device %1.").arg(n) + kService;
    r.ttl = 4500;
    r.txt = {QStringLiteral("t=0x0005"), QStringLiteral("devid=%1").arg(n)};
    return r;
}

// One answer of ever-new records: half new instances of the service, half
// the TXT records of new names.
QList<mdns::Record> floodPacket(int packet, int size = 700) {
    QList<mdns::Record> records;
    for (int i = 0; i < size / 2; ++i) {
        const int n = packet * size + i;
        records << ptr(n) << txt(n);
    }
    return records;
}

qint64 medianNs(std::vector<qint64> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

TEST(MdnsCache, AFloodIsHeldToTheLimitsOldestFirst) {
    const QDateTime now = QDateTime::currentDateTime();
    mdns::Cache cache({.perName = 100, .total = 1000});
    // A device that answered before the flood.
    const mdns::Record early = txt(-1);
    EXPECT_EQ(cache.apply({early}, now), 0);

    int dropped = 0;
    for (int p = 0; p < 20; ++p) {
        dropped += cache.apply(floodPacket(p), now);
        EXPECT_LE(cache.size(), 1000);
        EXPECT_LE(cache.sizeOf(kService, mdns::typePtr), 100);
    }
    // 20 packets of 700 and the early record, of which 1000 stay.
    EXPECT_EQ(dropped, 20 * 700 + 1 - 1000);
    EXPECT_EQ(cache.size(), 1000);
    EXPECT_EQ(cache.sizeOf(kService, mdns::typePtr), 100);
    EXPECT_TRUE(cache.find(early.name, mdns::typeTxt).isEmpty());

    // What stays is the newest: the last packet's service instances and the
    // TXT records that came last, oldest first.
    const QList<mdns::Record> instances = cache.find(kService, mdns::typePtr);
    ASSERT_EQ(instances.size(), 100);
    EXPECT_EQ(instances.first().ptrName, ptr(19 * 700 + 250).ptrName);
    EXPECT_EQ(instances.last().ptrName, ptr(19 * 700 + 349).ptrName);
    EXPECT_FALSE(cache.find(txt(19 * 700 + 349).name, mdns::typeTxt).isEmpty());
    EXPECT_TRUE(cache.find(txt(0).name, mdns::typeTxt).isEmpty());

    // A record already held is refreshed in its place, not added again.
    const int before = cache.size();
    EXPECT_EQ(cache.apply({instances.last()}, now.addSecs(5)), 0);
    EXPECT_EQ(cache.size(), before);
    EXPECT_EQ(cache.find(kService, mdns::typePtr).last().expires, now.addSecs(5 + 4500));
    // Names are matched in any letter case.
    EXPECT_EQ(cache.find(kService.toUpper(), mdns::typePtr).size(), 100);
}

// At 84,000 held records a packet of 700 costs what it costs at 7,000: no
// lookup walks the cache.
TEST(MdnsCache, APacketCostsTheSameHoweverFullTheCacheIs) {
    const QDateTime now = QDateTime::currentDateTime();
    mdns::Cache cache({.perName = 1'000'000, .total = 1'000'000});
    std::vector<qint64> early, late;
    QElapsedTimer clock;
    for (int p = 0; p < 120; ++p) {
        const QList<mdns::Record> packet = floodPacket(p);
        clock.start();
        cache.apply(packet, now);
        const qint64 ns = clock.nsecsElapsed();
        if (p >= 5 && p < 20)
            early.push_back(ns);
        if (p >= 105)
            late.push_back(ns);
    }
    ASSERT_EQ(cache.size(), 84'000);
    const qint64 earlyNs = medianNs(early);
    const qint64 lateNs = medianNs(late);
    // A walk over the cache would make the late packets over ten times slower
    // (at the size seen in the field, a second a packet).
    EXPECT_LT(lateNs, std::max<qint64>(6 * earlyNs, 20'000'000))
        << "early " << earlyNs / 1000 << " us, late " << lateNs / 1000 << " us";
    // The defaults hold such a flood to their total.
    mdns::Cache bounded;
    for (int p = 0; p < 15; ++p)
        bounded.apply(floodPacket(p), now);
    EXPECT_EQ(bounded.size(), bounded.limits().total);
    EXPECT_LE(bounded.sizeOf(kService, mdns::typePtr), bounded.limits().perName);
}
