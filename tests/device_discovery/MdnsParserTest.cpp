/*
 * Checks the mDNS wire parser against captured announcements and broken packets, then each step
 * that takes its output further: acceptedRecords filters a parsed message by sender, port and
 * record class, Cache stores and refreshes what passes and drops it on a goodbye, buildQuery makes
 * the question, and MulticastDnsScan turns one SRV and one TXT record into a found device. Cases
 * that vary a single field start from a copy of a real announcement and patch bytes at its known
 * offsets, so the rest of the packet stays as captured.
 */
#include "device/discovery/MdnsMessage.h"
#include "device/discovery/MulticastDnsScan.h"
#include "tests/device_discovery/CapturedPackets.h"

#include <gtest/gtest.h>

using namespace captured;

namespace {

// Gives the first record of the type in packet order, or null. An announcement with two PTR
// records yields the first one here, which is why the closing PTR is read through records.last()
// instead.
const mdns::Record* find(const mdns::Message& m, quint16 type) {
    for (const mdns::Record& r : m.records)
        if (r.type == type)
            return &r;
    return nullptr;
}

// Fills only what handleAnswer reads from an SRV record: the instance name, the target and the
// port. Class and TTL keep their defaults.
mdns::Record srvNamed(const QString& name) {
    mdns::Record r;
    r.type = mdns::typeSrv;
    r.name = name;
    r.target = QStringLiteral("kvm.local");
    r.port = 443;
    return r;
}

// A TXT record with no name, for the cases where only its lines matter to handleAnswer.
mdns::Record txtOf(const QStringList& lines) {
    mdns::Record r;
    r.type = mdns::typeTxt;
    r.txt = lines;
    return r;
}

} // namespace

// The captured announcement's names can only be read by following compression pointers. The six
// records come back in the order they appear in the packet.
TEST(MdnsParser, ReadsACapturedAnnouncementWithCompressedNames) {
    QString error;
    const auto m = mdns::parse(hex(kDeskAnnouncement), &error);
    ASSERT_TRUE(m) << error.toStdString();
    EXPECT_TRUE(m->isResponse());
    ASSERT_EQ(m->records.size(), 6);
    const mdns::Record* txt = find(*m, mdns::typeTxt);
    const mdns::Record* ptr = find(*m, mdns::typePtr);
    const mdns::Record* srv = find(*m, mdns::typeSrv);
    ASSERT_TRUE(txt && ptr && srv);
    EXPECT_EQ(txt->name, "Desk._veltrix._tcp.local");
    EXPECT_EQ(txt->rrClass, 1); // the cache-flush bit is not part of the class
    EXPECT_EQ(txt->ttl, 4500u);
    EXPECT_EQ(txt->txt, (QStringList{"G=1", "mn=TQ4", "mac=MDI6MDA6YTE6MDA6MDA6MDY=", "t=0x0005",
                                     "devid=ABC", "v=1.2.3"}));
    // PTR name and data both through pointers.
    EXPECT_EQ(ptr->name, "_veltrix._tcp.local");
    EXPECT_EQ(ptr->ptrName, "Desk._veltrix._tcp.local");
    EXPECT_EQ(srv->name, "Desk._veltrix._tcp.local");
    EXPECT_EQ(srv->port, 8080);
    EXPECT_EQ(srv->target, "vm.local");
    // The last record is the second PTR, which find above never reaches because it stops at the
    // first.
    EXPECT_EQ(m->records.last().name, "_services._dns-sd._udp.local");

    // Joins one instance's SRV and TXT into a device. The name is the SRV owner name with the
    // service suffix cut off, ip and port come from the SRV target and port, and the other fields
    // come from the TXT keys.
    const auto local = MulticastDnsScan::handleAnswer(*srv, *txt);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->name, "Desk");
    EXPECT_EQ(local->deviceID, "ABC");
    EXPECT_EQ(local->mac, "02:00:a1:00:00:06");
    EXPECT_EQ(local->model, "TQ4");
    EXPECT_EQ(local->version, "1.2.3");
    EXPECT_FALSE(local->key);
    // ip holds the SRV target name as it stands, a host name here and not an address.
    EXPECT_EQ(local->ip, "vm.local");
    EXPECT_EQ(local->port, 8080);
    // This TXT has G=1 together with mn and t=0x0005, so the device counts as QN. The acceptance
    // table below shows that G=0 or an empty G turns QN off.
    EXPECT_TRUE(local->isQNDev);
}

// An announcement with no devid and a mac value that is not Base64 still gives a device. Those
// fields come back empty instead of the device being refused.
TEST(MdnsParser, ADeviceWithoutIdAndWithABrokenMacIsStillAccepted) {
    const auto m = mdns::parse(hex(kLabAnnouncement));
    ASSERT_TRUE(m);
    const mdns::Record* txt = find(*m, mdns::typeTxt);
    const mdns::Record* srv = find(*m, mdns::typeSrv);
    ASSERT_TRUE(txt && srv);
    EXPECT_EQ(srv->name, "Lab Box._veltrix._tcp.local");
    const auto local = MulticastDnsScan::handleAnswer(*srv, *txt);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->name, "Lab Box");
    EXPECT_EQ(local->deviceID, "");
    EXPECT_EQ(local->mac, ""); // "!!" is not Base64
    EXPECT_FALSE(local->isQNDev);
    // version is optional and stays unset for this announcement.
    EXPECT_FALSE(local->version);
    EXPECT_EQ(local->port, 8443);
}

// A refused packet gives no Message at all. When an error pointer is passed, the text explaining
// why is filled in.
TEST(MdnsParser, MalformedPacketsAreRefused) {
    // n runs 0, 7, 14 and so on, but stays below the full size. This covers an empty input, a cut
    // header, and cuts inside names and record data, each of them a truncation.
    const QByteArray good = hex(kDeskAnnouncement);
    // Cut anywhere inside: never a crash, always refused.
    for (int n = 0; n < good.size(); n += 7)
        EXPECT_FALSE(mdns::parse(good.left(n))) << n;
    // A name pointer to itself.
    QByteArray loop = QByteArray::fromHex("000084000000000100000000c00c000c00010000000a0002c00c");
    // The parser has to see that the pointer leads back to the name it is reading, then refuse the
    // packet and fill in error.
    QString error;
    EXPECT_FALSE(mdns::parse(loop, &error));
    EXPECT_FALSE(error.isEmpty());
    // A TXT string longer than its record.
    QByteArray txt = QByteArray::fromHex("0000840000000001000000000178000010000100000000000205ff");
    // Called with no error pointer, so parse must also work without one.
    EXPECT_FALSE(mdns::parse(txt));
}

// Each case changes one thing from an on-link announcement and lists the record types that pass. A
// packet from a port other than 5353, from an address off the link or from loopback, or a query,
// loses everything. A TXT whose class is not IN loses only that TXT.
TEST(MdnsAnswer, OnlyWhatAQuerierMayTakeIsAccepted) {
    const QByteArray desk = hex(kDeskAnnouncement);
    const QHostAddress onLink(QStringLiteral("10.77.0.1"));
    const QList<mdns::LocalNetwork> networks{{QHostAddress(QStringLiteral("10.77.0.2")), 24}};
    struct Case {
        const char* what;
        QByteArray packet;
        QHostAddress sender;
        quint16 port;
        QList<quint16> types; // of the accepted records, in order
    };
    // The types of the announcement's six records in packet order. A case that expects all of them
    // accepts the whole packet.
    const QList<quint16> all{mdns::typeTxt, mdns::typePtr, mdns::typeSrv, 28,
                             mdns::typeA,   mdns::typePtr};
    // TXT is the first record, so all.mid(1) is the announcement without its TXT.
    const Case cases[] = {
        {"an announcement from the link", desk, onLink, 5353, all},
        {"from another source port", desk, onLink, 40000, {}},
        {"from an address off the link", desk, QHostAddress(QStringLiteral("10.78.0.1")), 5353, {}},
        {"from loopback", desk, QHostAddress(QStringLiteral("127.0.0.1")), 5353, {}},
        {"a query", patched(desk, kFlagsAt, QByteArray::fromHex("0000")), onLink, 5353, {}},
        {"TXT of class CH with the cache-flush bit",
         patched(desk, kTxtClassAt, QByteArray::fromHex("8003")), onLink, 5353, all.mid(1)},
        {"TXT of class ANY", patched(desk, kTxtClassAt, QByteArray::fromHex("00ff")), onLink, 5353,
         all.mid(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto m = mdns::parse(c.packet);
        // Every packet in the table parses. Any refusal comes from acceptedRecords, not from the
        // parser.
        ASSERT_TRUE(m);
        QList<quint16> types;
        for (const mdns::Record& r : mdns::acceptedRecords(*m, c.sender, c.port, networks))
            types << r.type;
        EXPECT_EQ(types, c.types);
    }
}

TEST(MdnsAnswer, AGoodbyeRemovesTheCachedRecords) {
    const QByteArray desk = hex(kDeskAnnouncement);
    const QByteArray zero = QByteArray::fromHex("00000000");
    // Each patched call writes four zero bytes at one record's TTL offset. TXT, PTR and SRV get
    // TTL 0, while the A record, the type-28 record and the second PTR keep theirs.
    const QByteArray goodbye =
        patched(patched(patched(desk, kTxtTtlAt, zero), kPtrTtlAt, zero), kSrvTtlAt, zero);
    const QHostAddress sender(QStringLiteral("10.77.0.1"));
    const QList<mdns::LocalNetwork> networks{{sender, 24}};
    const QDateTime now = QDateTime::currentDateTime();
    // parse's result is dereferenced without a check, so only packets known to parse are passed
    // in.
    auto accepted = [&](const QByteArray& packet) {
        return mdns::acceptedRecords(*mdns::parse(packet), sender, 5353, networks);
    };
    // Lists the record types in the order records() returns them.
    auto types = [](const mdns::Cache& cache) {
        QList<quint16> out;
        for (const mdns::Record& r : cache.records())
            out << r.type;
        return out;
    };

    mdns::Cache cache;
    cache.apply(accepted(desk), now);
    ASSERT_EQ(cache.size(), 6);
    // expires is the apply time plus the TTL: now + 4500 s for the first record.
    EXPECT_EQ(cache.records().first().expires, now.addSecs(4500));
    // The same announcement again refreshes, it does not add.
    cache.apply(accepted(desk), now.addSecs(10));
    ASSERT_EQ(cache.size(), 6);
    // Applying at now + 10 s moves expires to now + 4510 s and keeps the count at six.
    EXPECT_EQ(cache.records().first().expires, now.addSecs(4510));

    // The goodbye's time is earlier than the last refresh, yet its TTL 0 still removes the three
    // records.
    cache.apply(accepted(goodbye), now);
    // The three records left keep their packet order.
    EXPECT_EQ(types(cache), (QList<quint16>{28, mdns::typeA, mdns::typePtr}));
    // A goodbye for records not held adds nothing.
    mdns::Cache fresh;
    // An empty cache given the goodbye stores only the three live records. No record with TTL 0
    // enters it.
    fresh.apply(accepted(goodbye), now);
    EXPECT_EQ(types(fresh), (QList<quint16>{28, mdns::typeA, mdns::typePtr}));
}

// The first check pins the exact bytes of a PTR query. The second reads a TXT query back through
// the parser: the result is not a response and holds one question, with the name and type as they
// were passed.
TEST(MdnsParser, TheQuestionIsAPlainMulticastQuery) {
    EXPECT_EQ(mdns::buildQuery("_veltrix._tcp", mdns::typePtr).toHex(),
              "000000000001000000000000085f76656c74726978045f746370056c6f63616c00000c0001");
    const auto m = mdns::parse(mdns::buildQuery("Desk._veltrix._tcp.local", mdns::typeTxt));
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->isResponse());
    ASSERT_EQ(m->questions.size(), 1);
    EXPECT_EQ(m->questions[0].name, "Desk._veltrix._tcp.local");
    EXPECT_EQ(m->questions[0].type, mdns::typeTxt);
}

// handleAnswer decides from the TXT lines whether the device is accepted, and marks QN separately.
// parseTxt and instanceName, the text helpers it relies on, are checked after the table.
TEST(MdnsAnswer, TheAcceptanceRuleAndTheKeyValueLines) {
    // mac is given as the Base64 of its text form, and handleAnswer turns it back into the text
    // "02:00:a1:00:00:06".
    const QString mac = QString::fromLatin1(QByteArray("02:00:a1:00:00:06").toBase64());
    struct Case {
        const char* what;
        QStringList lines;
        bool accepted;
        bool qn;
    };
    // Per the table: t must be exactly "0x0005" in lower case, and G and mn must both be present,
    // even if empty. devid is optional. Of the accepted devices, only the one with G=1 and a
    // non-empty mn is QN.
    const Case cases[] = {
        {"all keys", {"G=1", "mn=TQ4", "mac=" + mac, "t=0x0005", "devid=ABC"}, true, true},
        {"t 0x0006", {"G=1", "mn=TQ4", "mac=" + mac, "t=0x0006"}, false, false},
        {"t in upper case", {"G=1", "mn=TQ4", "mac=" + mac, "t=0X0005"}, false, false},
        {"no G", {"mn=TQ4", "mac=" + mac, "t=0x0005"}, false, false},
        {"no mn", {"G=1", "mac=" + mac, "t=0x0005"}, false, false},
        {"G 0", {"G=0", "mn=TQ4", "mac=" + mac, "t=0x0005"}, true, false},
        {"G empty", {"G=", "mn=", "mac=", "t=0x0005"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto m =
            MulticastDnsScan::handleAnswer(srvNamed("Desk._veltrix._tcp.local"), txtOf(c.lines));
        ASSERT_EQ(m.has_value(), c.accepted);
        if (m) {
            EXPECT_EQ(m->isQNDev, c.qn);
        }
    }
    const auto m = MulticastDnsScan::handleAnswer(
        srvNamed("Desk._veltrix._tcp.local"),
        txtOf({"G=1", "mn=TQ4", "mac=" + mac, "t=0x0005", "devid=ABC"}));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->deviceID, "ABC");
    EXPECT_EQ(m->mac, "02:00:a1:00:00:06");

    // Splits on newlines and cuts each line at its first '=', then trims key and value. So "  mn
    // =  TQ4  " gives mn → TQ4 and "x=a=b" gives x → a=b. Lines with no '=' and empty lines are
    // skipped, a repeated key keeps its last value, and an empty key is kept.
    const QHash<QString, QString> keys =
        MulticastDnsScan::parseTxt("  mn  =  TQ4  \nx=a=b\nnoequals\n\nv=1\nv=2\n=empty");
    EXPECT_EQ(keys.value("mn"), "TQ4");
    EXPECT_EQ(keys.value("x"), "a=b");
    EXPECT_FALSE(keys.contains("noequals"));
    EXPECT_EQ(keys.value("v"), "2");
    EXPECT_EQ(keys.value(""), "empty");

    // Cuts the "._veltrix._tcp.local" suffix. A name under another service comes back whole.
    EXPECT_EQ(MulticastDnsScan::instanceName("Desk._veltrix._tcp.local"), "Desk");
    EXPECT_EQ(MulticastDnsScan::instanceName("Desk.other.local"), "Desk.other.local");
}
