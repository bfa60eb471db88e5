// Device facts from the host name and machine-id files.
#include "core/device/DesktopInfoUtil.h"

#include "core/device/DeviceInfoUtil.h"
#include "tests/core_storage/StorageTestUtil.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <gtest/gtest.h>

using storagetest::MachineFixture;
using storagetest::MessageCapture;

namespace {

// The exact set of keys deviceFacts must return; both lists are sorted before comparing, so their
// order does not matter.
const QStringList kKeys{"computerName",     "numberOfCores",    "systemMemoryInMegabytes",
                        "userName",         "majorVersion",     "minorVersion",
                        "buildNumber",      "platformId",       "csdVersion",
                        "servicePackMajor", "servicePackMinor", "suitMask",
                        "productType",      "reserved",         "buildLab",
                        "buildLabEx",       "digitalProductId", "displayVersion",
                        "editionId",        "installDate",      "productId",
                        "productName",      "registeredOwner",  "releaseId",
                        "deviceId"};

TEST(DesktopInfoUtil, FactsComeFromTheFixtureFiles) {
    // The host name file has surrounding spaces and a second line; only the trimmed first line may
    // become the client name.
    MachineFixture machine("  kvm-desk  \nsecond line\n", "0123456789abcdef0123456789abcdef\n");
    // Nothing has been loaded yet, so the accessors report no value even though valid files are in
    // place.
    EXPECT_FALSE(DesktopInfoUtil::clientId());
    EXPECT_FALSE(DesktopInfoUtil::deviceFacts());

    // DeviceInfoUtil::loadInfo alone is enough to fill DesktopInfoUtil's stored values.
    DeviceInfoUtil::loadInfo();
    EXPECT_EQ(DesktopInfoUtil::clientName(), QStringLiteral("kvm-desk"));
    // HMAC-SHA256(machine id, "tessaro-device-id"), as a version 8 UUID.
    EXPECT_EQ(DesktopInfoUtil::clientId(), QStringLiteral("83582278-0bc2-8e4c-b69b-4dac4e1ec5e4"));
    // Even with the dashes stripped, the derived id must not contain the raw machine id.
    EXPECT_FALSE(DesktopInfoUtil::clientId()->remove('-').contains("0123456789abcdef"));

    const auto facts = DesktopInfoUtil::deviceFacts();
    ASSERT_TRUE(facts);
    QStringList keys = facts->keys();
    QStringList expected = kKeys;
    keys.sort();
    expected.sort();
    EXPECT_EQ(keys, expected);
}

// Once loadInfo has stored values, a second call does not replace them, while readDeviceFacts
// reads the files afresh.
TEST(DesktopInfoUtil, FactsStayFixedOnceLoaded) {
    MachineFixture first("first-host\n", "11111111111111111111111111111111\n");
    DesktopInfoUtil::loadInfo();
    const auto id = DesktopInfoUtil::clientId();
    ASSERT_TRUE(id);
    testsupport::writeFile(first.hostnameFile, "second-host\n");
    testsupport::writeFile(first.machineIdFile, "22222222222222222222222222222222\n");
    DesktopInfoUtil::loadInfo();
    EXPECT_EQ(DesktopInfoUtil::clientName(), QStringLiteral("first-host"));
    EXPECT_EQ(DesktopInfoUtil::clientId(), id);
    // A fresh read sees the change.
    EXPECT_EQ(DesktopInfoUtil::readDeviceFacts()->value("computerName"), "second-host");
    EXPECT_NE(DesktopInfoUtil::readDeviceFacts()->value("deviceId").toString(), *id);
}

// Each bad id makes loading log "Failed to get platform info." and leaves id, name and facts
// absent. readMachineIdentity rejects it as well.
TEST(DesktopInfoUtil, MissingOrInvalidMachineIdLeavesTheFactsAbsent) {
    struct Case {
        const char* name;
        std::optional<QByteArray> machineId;
    };
    const std::vector<Case> cases{{"missing", std::nullopt},
                                  {"empty", QByteArray()},
                                  {"uninitialized", QByteArray("uninitialized\n")},
                                  {"not hex", QByteArray("0123456789abcdef0123456789abcdeg\n")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The missing case starts from an empty file, which is then removed.
        MachineFixture machine("host\n", c.machineId.value_or(QByteArray()));
        if (!c.machineId) {
            ASSERT_TRUE(QFile::remove(machine.machineIdFile));
        }
        MessageCapture capture;
        DesktopInfoUtil::loadInfo();
        // Both loaders run, so neither may fill values from an unusable id.
        DeviceInfoUtil::loadInfo();
        EXPECT_TRUE(capture.text().contains("Failed to get platform info."));
        EXPECT_FALSE(DesktopInfoUtil::clientId());
        EXPECT_FALSE(DesktopInfoUtil::clientName());
        EXPECT_FALSE(DesktopInfoUtil::deviceFacts());
        EXPECT_FALSE(DesktopInfoUtil::readMachineIdentity());
    }
}

// Without a host name file, clientName falls back to the system's host name.
TEST(DesktopInfoUtil, MissingHostnameFileFallsBackToTheSystem) {
    MachineFixture machine("", "0123456789abcdef0123456789abcdef\n");
    ASSERT_TRUE(QFile::remove(machine.hostnameFile));
    DesktopInfoUtil::loadInfo();
    EXPECT_EQ(DesktopInfoUtil::clientName(), QSysInfo::machineHostName());
}

TEST(DesktopInfoUtil, DeviceIdIsAUuid) {
    // The pattern requires lower-case hex, the version digit 8, and a fourth group that starts
    // with 8, 9, a or b (variant bits 10).
    const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    for (const char* id : {"00000000000000000000000000000000", "ffffffffffffffffffffffffffffffff"})
        EXPECT_TRUE(uuid.match(DesktopInfoUtil::deriveDeviceId(id)).hasMatch());
    // Ids differing only in their last bit must still give different device ids.
    EXPECT_NE(DesktopInfoUtil::deriveDeviceId("00000000000000000000000000000000"),
              DesktopInfoUtil::deriveDeviceId("00000000000000000000000000000001"));
}

} // namespace
