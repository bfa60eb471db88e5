// The preference store: types, removal rules, persistence, the per-channel
// device-list key and recovery from a damaged file.
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "models/DeviceInfoM.h"
#include "tests/core_storage/StorageTestUtil.h"
#include "tests/support/NextStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sys/stat.h>

using storagetest::MachineFixture;
using storagetest::mode;

namespace {

// Fixture with a fixed identity, so device_token records use a known key; sp is the shared store
// instance.
class PreferenceStoreTest : public ::testing::Test {
protected:
    void SetUp() override { StorageTool::init(); }

    MachineFixture machine{"desk-a\n", "0123456789abcdef0123456789abcdef\n"};
    SpUtil& sp = SpUtil::getInstance();
};

// Builds one device-list entry as a JSON object.
QJsonObject device(const QString& id, const QString& name) {
    return QJsonObject{{"id", id}, {"deviceName", name}, {"displayStatus", "001"}};
}

TEST_F(PreferenceStoreTest, EveryKeyRoundTripsThroughTheFile) {
    struct Case {
        const char* key;
        std::function<bool()> write;
        std::function<void()> check;
    };
    // userInfo is stored as a JSON text inside a string value, not as a nested object.
    const QString user = QStringLiteral(R"({"id":"7","username":"alice"})");
    const QList<QJsonObject> devices{device("d1", "Büro KVM"), device("d2", "机房")};
    const QString listKey = QStringLiteral("device_list_ChannelType.dev");
    // The store of the current host (a next start's below).
    const auto store = []() -> SpUtil& { return SpUtil::getInstance(); };
    const std::vector<Case> cases{
        {"channel_type", [&] { return StorageTool::saveChannelTypeIndex(3); },
         [&] { EXPECT_EQ(store().getInt("channel_type"), 3); }},
        {"userInfo", [&] { return sp.putString("userInfo", user); },
         [&] { EXPECT_EQ(store().getString("userInfo"), user); }},
        {"device_token", [&] { return StorageTool::saveDeviceToken("device-token-ß"); },
         [&] {
             EXPECT_EQ(StorageTool::deviceToken(), QStringLiteral("device-token-ß"));
             // Stored as a protected record, never in the clear.
             EXPECT_FALSE(store().getString("device_token")->contains("device-token"));
         }},
        {"AppLogEnable", [&] { return sp.putBool("AppLogEnable", true); },
         [&] { EXPECT_TRUE(store().getBool("AppLogEnable")); }},
        {"device_list_ChannelType.dev", [&] { return sp.putObjectList(listKey, devices); },
         [&] { EXPECT_EQ(store().getObjectList(listKey), devices); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(c.write());
        c.check();
    }
    // The in-memory copy and the file agree: read everything back from disk.
    {
        // Leaving this scope ends the simulated next start.
        testsupport::NextStart next;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            c.check();
        }
    }
    // The preferences file is owner read/write and its folder owner-only.
    EXPECT_EQ(mode(Paths::preferencesFile()), 0600);
    EXPECT_EQ(mode(Paths::appDataDir()), 0700);

    // Types stay apart: a key read with another type gives that type's default.
    EXPECT_EQ(store().getInt("AppLogEnable"), 0);
    EXPECT_FALSE(store().getString("channel_type"));
    EXPECT_FALSE(store().getBool("userInfo"));
    EXPECT_FALSE(store().getObjectList("userInfo"));
}

TEST_F(PreferenceStoreTest, AbsentKeysGiveDefaults) {
    // A fresh store opens with no file, every getter gives its default, and removing an absent key
    // still reports success.
    EXPECT_TRUE(sp.isOpen());
    EXPECT_FALSE(sp.getString("userInfo"));
    EXPECT_EQ(sp.getInt("channel_type"), 0);
    EXPECT_FALSE(sp.getBool("AppLogEnable"));
    EXPECT_FALSE(sp.getObjectList("device_list_ChannelType.dev"));
    EXPECT_FALSE(StorageTool::deviceToken());
    EXPECT_TRUE(sp.remove("userInfo"));
}

// Each case stores a value and clears it by one route, then checks the key is gone from the file
// itself, not only from memory.
TEST_F(PreferenceStoreTest, EmptyOrAbsentValuesRemoveTheKey) {
    struct Case {
        const char* name;
        std::function<bool()> store;
        std::function<bool()> clear;
        const char* key;
    };
    // An empty string or an empty list removes the key, just as std::nullopt does.
    const std::vector<Case> cases{
        {"putString empty", [&] { return sp.putString("userInfo", QStringLiteral("{}")); },
         [&] { return sp.putString("userInfo", QString()); }, "userInfo"},
        {"putString none", [&] { return sp.putString("userInfo", QStringLiteral("{}")); },
         [&] { return sp.putString("userInfo", std::nullopt); }, "userInfo"},
        {"saveDeviceToken empty", [&] { return StorageTool::saveDeviceToken("t"); },
         [&] { return StorageTool::saveDeviceToken(QString()); }, "device_token"},
        {"saveDeviceToken none", [&] { return StorageTool::saveDeviceToken("t"); },
         [&] { return StorageTool::saveDeviceToken(std::nullopt); }, "device_token"},
        {"putInt none", [&] { return sp.putInt("channel_type", 4); },
         [&] { return sp.putInt("channel_type", std::nullopt); }, "channel_type"},
        {"putObjectList empty",
         [&] { return sp.putObjectList("device_list_ChannelType.dev", {device("a", "b")}); },
         [&] { return sp.putObjectList("device_list_ChannelType.dev", {}); },
         "device_list_ChannelType.dev"},
        {"remove", [&] { return sp.putString("userInfo", QStringLiteral("{}")); },
         [&] { return sp.remove("userInfo"); }, "userInfo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.store());
        ASSERT_TRUE(c.clear());
        const QJsonObject onDisk =
            QJsonDocument::fromJson(testsupport::readFile(Paths::preferencesFile())).object();
        EXPECT_FALSE(onDisk.contains(QLatin1String(c.key)));
    }
}

TEST_F(PreferenceStoreTest, DeviceListCacheBelongsToTheChannel) {
    ASSERT_TRUE(sp.putInt("channel_type", 4));
    // The list key is "device_list_ChannelType." plus the channel chosen by channel_type: index 4
    // gives cnrelease, and index 2 gives release.
    EXPECT_EQ(StorageTool::deviceListKey(), QStringLiteral("device_list_ChannelType.cnrelease"));

    DeviceInfoM kvm;
    kvm.id = QStringLiteral("dev-1");
    kvm.deviceName = QStringLiteral("Rack 3");
    kvm.displayStatus = QStringLiteral("001");
    ASSERT_TRUE(StorageTool::saveDeviceList({kvm}));
    ASSERT_TRUE(StorageTool::localDeviceList());
    EXPECT_EQ(StorageTool::localDeviceList()->size(), 1);

    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(2));
    EXPECT_EQ(StorageTool::deviceListKey(), QStringLiteral("device_list_ChannelType.release"));
    // After a channel switch, reads use the new key; the other channel's list stays stored under
    // its own key.
    EXPECT_FALSE(StorageTool::localDeviceList());

    // Back on cnrelease the cache is still there; an empty list removes it.
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(4));
    EXPECT_TRUE(StorageTool::localDeviceList());
    // An empty list removes the key rather than storing an empty array.
    ASSERT_TRUE(StorageTool::saveDeviceList({}));
    EXPECT_FALSE(StorageTool::localDeviceList());
    EXPECT_FALSE(sp.getObjectList("device_list_ChannelType.cnrelease"));
}

TEST_F(PreferenceStoreTest, DamagedListEntryKeepsItsPlace) {
    // Written by hand as another version might have: one entry is not an object.
    ASSERT_TRUE(testsupport::writeFile(
        Paths::preferencesFile(),
        R"({"device_list_ChannelType.dev": ["{\"id\":\"a\"}", "not json", "{\"id\":\"c\"}"]})"));
    // A new SpUtil reads the hand-written file. Each entry is a JSON text, and the one that cannot
    // be parsed becomes an empty object in place, so the others keep their indices.
    const auto list = SpUtil().getObjectList("device_list_ChannelType.dev");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->at(0).value("id").toString(), "a");
    EXPECT_TRUE(list->at(1).isEmpty());
    EXPECT_EQ(list->at(2).value("id").toString(), "c");
}

// Each case clears the app data folder and writes a damaged preferences file before any store is
// built.
TEST(PreferenceStoreRecovery, CorruptFileIsLoggedKeptAsideAndStoreStartsEmpty) {
    struct Case {
        const char* name;
        QByteArray content;
    };
    const std::vector<Case> cases{
        {"not json", QByteArray("{\"channel_type\": 4, \"userInfo\": ")},
        {"not an object", QByteArray("[1, 2, 3]")},
        {"binary", QByteArray("\x00\xff\xfe garbage", 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clean slate for each case.
        QDir(Paths::appDataDir()).removeRecursively();
        ASSERT_TRUE(testsupport::writeFile(Paths::preferencesFile(), c.content));

        // Opening moves the damaged file aside under a corrupt- name, logs the move and starts
        // with no keys while staying open.
        SpUtil sp;
        EXPECT_TRUE(sp.isOpen());
        EXPECT_EQ(sp.getInt("channel_type"), 0);
        EXPECT_FALSE(sp.getString("userInfo"));

        const QStringList aside =
            QDir(Paths::appDataDir())
                .entryList({QStringLiteral("preferences.json.corrupt-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        // The moved file keeps the damaged bytes unchanged.
        EXPECT_EQ(testsupport::readFile(Paths::appDataDir() + "/" + aside.first()), c.content);
        EXPECT_FALSE(QFileInfo::exists(Paths::preferencesFile()));

        // The main log names the store and the file it moved aside.
        const QByteArray log = testsupport::readFile(storagetest::mainLog());
        EXPECT_TRUE(log.contains("Preference store")) << log.constData();
        EXPECT_TRUE(log.contains(aside.first().toUtf8()));

        // The store works again and writes a fresh file.
        ASSERT_TRUE(sp.putInt("channel_type", 5));
        // A new store reads the fresh file, so the damaged content did not come back.
        EXPECT_EQ(SpUtil().getInt("channel_type"), 5);
    }
}

TEST_F(PreferenceStoreTest, AValuePutAgainAsItStandsWritesNothing) {
    // Gives 0 when stat fails, as it does when the file is missing.
    auto inode = [] {
        struct stat st {};
        return ::stat(QFile::encodeName(Paths::preferencesFile()).constData(), &st) == 0 ? st.st_ino
                                                                                         : ino_t(0);
    };
    ASSERT_TRUE(sp.putBool("AppLogEnable", false));
    ASSERT_TRUE(sp.putInt("channelTypeIndex", 4));
    ASSERT_TRUE(sp.putString("userInfo", QStringLiteral("kept")));
    // Also as read back from the file at the next start.
    SpUtil next;
    const ino_t written = inode();
    ASSERT_NE(written, ino_t(0));
    EXPECT_TRUE(next.putBool("AppLogEnable", false));
    EXPECT_TRUE(next.putInt("channelTypeIndex", 4));
    EXPECT_TRUE(next.putString("userInfo", QStringLiteral("kept")));
    EXPECT_EQ(inode(), written); // each save replaces the file
    // A changed value is written; a file gone meanwhile is written again.
    EXPECT_TRUE(next.putBool("AppLogEnable", true));
    // A changed value is written as a new file, which gets a new inode.
    EXPECT_NE(inode(), written);
    ASSERT_TRUE(QFile::remove(Paths::preferencesFile()));
    // The file was removed outside the store, so putting an equal value writes it again instead of
    // counting the match in memory as no change.
    EXPECT_TRUE(next.putBool("AppLogEnable", true));
    // All three keys are in the rewritten file, so the rewrite carries the whole store, not only
    // the key that was put.
    const SpUtil again;
    EXPECT_TRUE(again.getBool("AppLogEnable"));
    EXPECT_EQ(again.getInt("channelTypeIndex"), 4);
    EXPECT_EQ(again.getString("userInfo"), QStringLiteral("kept"));
}

TEST_F(PreferenceStoreTest, FailedWriteReportsFalseAndKeepsTheStoredValue) {
    ASSERT_TRUE(sp.putString("userInfo", QStringLiteral("old")));
    // A folder where the file goes defeats the atomic rename, also for root.
    ASSERT_TRUE(QFile::remove(Paths::preferencesFile()));
    ASSERT_TRUE(QDir().mkpath(Paths::preferencesFile()));

    // Both puts report false, and the in-memory values stay at the last successful save.
    EXPECT_FALSE(sp.putString("userInfo", QStringLiteral("new")));
    EXPECT_FALSE(sp.putBool("AppLogEnable", true));
    EXPECT_EQ(sp.getString("userInfo"), QStringLiteral("old"));
    // The failed bool put is not kept in memory either.
    EXPECT_FALSE(sp.getBool("AppLogEnable"));
    EXPECT_TRUE(QFileInfo(Paths::preferencesFile()).isDir());
    // No temporary file is left behind.
    EXPECT_EQ(QDir(Paths::appDataDir()).entryList({"preferences.json*"}, QDir::Files).size(), 0);
}

TEST_F(PreferenceStoreTest, ShortWriteKeepsTheOldFile) {
    ASSERT_TRUE(sp.putString("userInfo", QStringLiteral("old")));
    const QByteArray before = testsupport::readFile(Paths::preferencesFile());
    {
        // 256 bytes is too small for 4000 characters, so the write stops partway; the limit ends
        // at scope exit, before the checks.
        storagetest::FileSizeLimit limit(256);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(sp.putString("userInfo", QString(4000, QLatin1Char('u'))));
    }
    EXPECT_EQ(testsupport::readFile(Paths::preferencesFile()), before);
    EXPECT_EQ(sp.getString("userInfo"), QStringLiteral("old"));
    // A separate store read from disk sees the old value too.
    EXPECT_EQ(SpUtil().getString("userInfo"), QStringLiteral("old"));
}

} // namespace
