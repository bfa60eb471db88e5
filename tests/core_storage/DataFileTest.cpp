// Data files: JSON encoding per file, protected records for secrets, atomic
// replacement and the handling of damaged or unwritable files.
#include "core/crypto/EncryptUtil.h"
#include "core/device/DesktopInfoSources.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "tests/core_storage/StorageTestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

using storagetest::MachineFixture;
using storagetest::MessageCapture;
using storagetest::mode;

namespace {

// Fixture for the data-file tests. Member initializers run before SetUp, so StorageTool::init sees
// the fixed host name and machine id. That gives protected records a known identity in every test.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override { StorageTool::init(); }

    // Reads a data file's bytes straight from disk, bypassing StorageTool's decoding, so tests can
    // check the exact encoding on disk.
    static QByteArray raw(const QString& name) {
        return testsupport::readFile(StorageTool::dataFilePath(name));
    }
    // Checks the path on disk rather than through a getter, since a getter also reports no value
    // when a read fails.
    static bool exists(const QString& name) {
        return QFileInfo::exists(StorageTool::dataFilePath(name));
    }

    // Both values end in a newline, so the identity readers must strip it before using them.
    MachineFixture machine{"desk-a\n", "0123456789abcdef0123456789abcdef\n"};
};

// A fresh data folder is owner-only (0700), and none of the three cloud values can be read from it
// yet.
TEST_F(DataFileTest, InitCreatesThePrivateDataFolder) {
    EXPECT_TRUE(QFileInfo(Paths::dataDir()).isDir());
    EXPECT_EQ(mode(Paths::dataDir()), 0700);
    EXPECT_FALSE(StorageTool::cloudToken());
    EXPECT_FALSE(StorageTool::cloudPwd());
    EXPECT_FALSE(StorageTool::cloudUsername());
}

// One table entry per data file. Each is written through its setter, read back through its getter,
// and its bytes on disk are checked.
TEST_F(DataFileTest, EveryDataFileRoundTrips) {
    struct Case {
        QString name;
        std::function<bool()> write;
        std::function<void()> check;
        // The file's exact bytes when it is not a protected record.
        std::optional<QByteArray> bytes;
    };
    // Plain values are stored as bare JSON: the username's embedded quote is escaped as \" and the
    // numbers carry no quotes. The token and password have no expected bytes because their files
    // hold protected records.
    const std::vector<Case> cases{
        {"cloud_token", [] { return StorageTool::saveCloudToken("tok-\"quoted\"-ü"); },
         [] { EXPECT_EQ(StorageTool::cloudToken(), QStringLiteral("tok-\"quoted\"-ü")); },
         std::nullopt},
        {"cloud_pwd", [] { return StorageTool::saveCloudPwd("pässwörd 密码"); },
         [] { EXPECT_EQ(StorageTool::cloudPwd(), QStringLiteral("pässwörd 密码")); }, std::nullopt},
        {"cloud_username", [] { return StorageTool::saveCloudUsername("al\"ice"); },
         [] { EXPECT_EQ(StorageTool::cloudUsername(), QStringLiteral("al\"ice")); },
         QByteArray(R"("al\"ice")")},
        {"language", [] { return StorageTool::setLanguage("zh"); },
         [] { EXPECT_EQ(StorageTool::language(), QStringLiteral("zh")); }, QByteArray("\"zh\"")},
        {"lastVersionShow", [] { return StorageTool::saveLastDialogVersion(10203); },
         [] { EXPECT_EQ(StorageTool::getData("lastVersionShow")->toInt(), 10203); },
         QByteArray("10203")},
        {"lastBuilderNumber", [] { return StorageTool::saveLastBuilderNumber(-7); },
         [] { EXPECT_EQ(StorageTool::getData("lastBuilderNumber")->toInt(), -7); },
         QByteArray("-7")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_TRUE(c.write());
        c.check();
        // Every data file is owner read/write only, the plain ones included.
        EXPECT_EQ(mode(StorageTool::dataFilePath(c.name)), 0600);
        const QByteArray bytes = raw(c.name);
        if (c.bytes) {
            EXPECT_EQ(bytes, *c.bytes);
        } else {
            // A JSON text holding a protected record, the secret nowhere in it.
            ASSERT_TRUE(bytes.startsWith('"') && bytes.endsWith('"'));
            // Both checks run for each protected file: the token's plain prefix and the UTF-8
            // bytes that start the password must both be absent.
            EXPECT_FALSE(bytes.contains("tok-"));
            EXPECT_FALSE(bytes.contains("p\xc3\xa4ss"));
        }
    }
    // Exactly one visible file per case is left in the folder, so no setter writes a second
    // visible file beside its own.
    EXPECT_EQ(QDir(Paths::dataDir()).entryList(QDir::Files).size(), int(cases.size()));
}

// language() falls back to "auto" when the file is missing and when its value is not a JSON
// string.
TEST_F(DataFileTest, LanguageDefaultsToAuto) {
    EXPECT_EQ(StorageTool::language(), QStringLiteral("auto"));
    ASSERT_TRUE(StorageTool::setLanguage("en"));
    EXPECT_EQ(StorageTool::language(), QStringLiteral("en"));
    // Saving std::nullopt deletes the file rather than writing a JSON null, as the exists check
    // shows.
    ASSERT_TRUE(StorageTool::saveData("language", std::nullopt));
    EXPECT_FALSE(exists("language"));
    EXPECT_EQ(StorageTool::language(), QStringLiteral("auto"));
    // A number where a text belongs is no language.
    ASSERT_TRUE(StorageTool::saveData("language", QJsonValue(3)));
    EXPECT_EQ(StorageTool::language(), QStringLiteral("auto"));
}

// Removal reports success whether the file exists or is already gone, for protected and plain
// names alike.
TEST_F(DataFileTest, NoValueDeletesTheFile) {
    ASSERT_TRUE(StorageTool::saveCloudPwd("secret"));
    ASSERT_TRUE(exists("cloud_pwd"));
    EXPECT_TRUE(StorageTool::saveCloudPwd(std::nullopt));
    EXPECT_FALSE(exists("cloud_pwd"));
    EXPECT_FALSE(StorageTool::cloudPwd());
    // Deleting a missing file is no error.
    EXPECT_TRUE(StorageTool::saveCloudPwd(std::nullopt));
    EXPECT_TRUE(StorageTool::saveData("lastVersionShow", std::nullopt));
}

// No content below is a single valid JSON value. Reading must give no value, log "Get data error:
// " and never copy the file's content into the log.
TEST_F(DataFileTest, DamagedFilesReadAsAbsentWithAConsoleNote) {
    struct Case {
        const char* name;
        QByteArray content;
    };
    // "secret-abc" sits in the truncated and binary cases so the log check can catch raw content
    // leaking.
    const std::vector<Case> cases{
        {"truncated text", QByteArray("\"secret-abc")},       {"two values", QByteArray("1,2")},
        {"closing bracket", QByteArray("\"a\"],[\"b\"")},     {"empty", QByteArray()},
        {"binary", QByteArray("\xff\xfe\x00secret-abc", 13)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // cloud_username is a plain file, so these bytes go straight to the JSON reading without
        // any decryption step.
        ASSERT_TRUE(testsupport::writeFile(StorageTool::dataFilePath("cloud_username"), c.content));
        // Created inside the loop so each case's log text is checked on its own.
        MessageCapture capture;
        EXPECT_FALSE(StorageTool::getData("cloud_username"));
        EXPECT_FALSE(StorageTool::cloudUsername());
        EXPECT_TRUE(capture.text().contains("Get data error: ")) << capture.text().toStdString();
        EXPECT_FALSE(capture.text().contains("secret-abc"));
    }
}

// Each content is either not a usable record or a record for another key. Both StorageTool and the
// AppGlobalData cache must see the token and the password as absent.
TEST_F(DataFileTest, UnopenableRecordReadsAsAbsent) {
    struct Case {
        const char* name;
        QByteArray content;
    };
    // A second identity with its own host, id and salt: its records are well formed but sealed
    // with a different key than the fixture's.
    const EncryptUtil foreign("other-pc", "ffffffffffffffffffffffffffffffff", "LOCAL_TEST_0000");
    const std::vector<Case> cases{
        {"foreign machine", '"' + foreign.encrypt("tok")->toLatin1() + '"'},
        {"not base64", QByteArray("\"%%%not-base64%%%\"")},
        {"not a text", QByteArray("{\"data\":\"x\",\"iv\":\"y\"}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : {StorageTool::kCloudToken, StorageTool::kCloudPwd})
            ASSERT_TRUE(testsupport::writeFile(StorageTool::dataFilePath(name), c.content));
        EXPECT_FALSE(StorageTool::cloudToken());
        EXPECT_FALSE(StorageTool::cloudPwd());
        // The cache is cleared and init run again so the AppGlobalData values come from the
        // damaged files, not from an earlier load.
        AppGlobalData::cloudToken().reset();
        AppGlobalData::init();
        EXPECT_FALSE(AppGlobalData::cloudToken());
        EXPECT_FALSE(AppGlobalData::cloudPwd());
    }
}

// A directory at the file's path makes saving and deleting fail, and reading it is logged as a get
// error.
TEST_F(DataFileTest, FolderInPlaceOfTheFileFailsBothWays) {
    ASSERT_TRUE(QDir().mkpath(StorageTool::dataFilePath("cloud_username")));
    MessageCapture capture;
    EXPECT_FALSE(StorageTool::saveCloudUsername("alice"));
    EXPECT_TRUE(capture.text().contains("Save data error: "));
    // Deleting through std::nullopt fails too: the directory is not removed as though it were the
    // data file.
    EXPECT_FALSE(StorageTool::saveData("cloud_username", std::nullopt));
    EXPECT_FALSE(StorageTool::cloudUsername());
    EXPECT_TRUE(capture.text().contains("Get data error: "));
    EXPECT_TRUE(QFileInfo(StorageTool::dataFilePath("cloud_username")).isDir());
    // Neither failed call left a file in the data folder.
    EXPECT_EQ(QDir(Paths::dataDir()).entryList(QDir::Files).size(), 0);
}

// A write that cannot complete keeps the old file whole.  The file-size limit
// stops writes for root as well; a read-only folder only for other users.
TEST_F(DataFileTest, FailedWriteKeepsTheOldContent) {
    ASSERT_TRUE(StorageTool::saveCloudUsername("old-name"));
    const QByteArray before = raw("cloud_username");
    // The 4000 characters encode to far more than the 512-byte limit below, so the limited write
    // cannot finish.
    const QString longName(4000, QLatin1Char('n'));

    struct Case {
        const char* name;
        std::function<bool()> arrange;
        std::function<void()> restore;
    };
    // Kept in an optional so arrange can install the limit and restore can lift it by destroying
    // it.
    std::optional<storagetest::FileSizeLimit> limit;
    const std::vector<Case> cases{
        {"file size limit", [&] { return limit.emplace(512).ok(); }, [&] { limit.reset(); }},
        {"read-only folder",
         [&] {
             // Root is not stopped by directory permissions, so this case reports that it could
             // not be arranged and is skipped.
             if (geteuid() == 0)
                 return false;
             // Read and search but no write on the folder, so no entry in it can be created or
             // replaced.
             return QFile::setPermissions(Paths::dataDir(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
         },
         [&] { Paths::ensureDir(Paths::dataDir()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restore still runs after a failed arrange, because arrange can leave state behind, such
        // as a limit that was emplaced but is not ok.
        if (!c.arrange()) {
            c.restore();
            continue;
        }
        MessageCapture capture;
        const bool written = StorageTool::saveCloudUsername(longName);
        // Restore runs before the checks so the reads below happen without the limit or the
        // read-only folder.
        c.restore();
        EXPECT_FALSE(written);
        EXPECT_TRUE(capture.text().contains("Save data error: "));
        EXPECT_EQ(raw("cloud_username"), before);
        EXPECT_EQ(StorageTool::cloudUsername(), QStringLiteral("old-name"));
        // Hidden files are counted too, so a leftover temporary file beside the data file would
        // fail the check.
        EXPECT_EQ(QDir(Paths::dataDir()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// AppGlobalData keeps the token in memory. An update changes both the cache and the file, and
// getCloudToken fills an empty cache from disk.
TEST_F(DataFileTest, CloudTokenCacheFollowsUpdates) {
    EXPECT_FALSE(AppGlobalData::getCloudToken());
    ASSERT_TRUE(AppGlobalData::updateCloudToken("token-1"));
    EXPECT_EQ(AppGlobalData::cloudToken(), QStringLiteral("token-1"));
    EXPECT_TRUE(exists("cloud_token"));

    // An empty cache loads from the file.
    AppGlobalData::cloudToken().reset();
    EXPECT_EQ(AppGlobalData::getCloudToken(), QStringLiteral("token-1"));

    // std::nullopt clears the cache and deletes the file together.
    ASSERT_TRUE(AppGlobalData::updateCloudToken(std::nullopt));
    EXPECT_FALSE(AppGlobalData::cloudToken());
    EXPECT_FALSE(exists("cloud_token"));
}

// clearSignedInState removes the token file, the token cache and the userInfo and device_token
// preferences, but leaves the password and the username.
TEST_F(DataFileTest, SignOutKeepsOnlyPasswordAndUserName) {
    ASSERT_TRUE(AppGlobalData::updateCloudToken("token-1"));
    ASSERT_TRUE(StorageTool::saveCloudPwd("pw"));
    ASSERT_TRUE(StorageTool::saveCloudUsername("alice"));
    ASSERT_TRUE(SpUtil::getInstance().putString("userInfo", QStringLiteral("{\"id\":\"1\"}")));
    ASSERT_TRUE(StorageTool::saveDeviceToken("dt"));

    EXPECT_TRUE(StorageTool::clearSignedInState());
    EXPECT_FALSE(exists("cloud_token"));
    EXPECT_FALSE(AppGlobalData::cloudToken());
    // A separate SpUtil reads the preferences file, so the checks see what was persisted rather
    // than the shared instance's memory.
    const SpUtil onDisk;
    EXPECT_FALSE(onDisk.getString("userInfo"));
    EXPECT_FALSE(onDisk.getString("device_token"));
    EXPECT_EQ(StorageTool::cloudPwd(), QStringLiteral("pw"));
    EXPECT_EQ(StorageTool::cloudUsername(), QStringLiteral("alice"));

    // A step that fails makes the whole report false, the other steps still run.
    ASSERT_TRUE(AppGlobalData::updateCloudToken("token-2"));
    ASSERT_TRUE(StorageTool::saveDeviceToken("dt"));
    // A directory in place of the token file makes that removal step fail while the device token
    // step can still succeed.
    ASSERT_TRUE(QFile::remove(StorageTool::dataFilePath("cloud_token")));
    ASSERT_TRUE(QDir().mkpath(StorageTool::dataFilePath("cloud_token")));
    EXPECT_FALSE(StorageTool::clearSignedInState());
    EXPECT_FALSE(AppGlobalData::cloudToken());
    EXPECT_FALSE(StorageTool::deviceToken());
}

// No fixture here: the host name and machine id point at files that do not exist, so no key can be
// derived.
TEST(DataFileNoIdentity, SecretsAreNotStoredWithoutAMachineIdentity) {
    DesktopInfoSources::install({.hostnameFile = testsupport::scratchRoot() + "/none/hostname",
                                 .machineIdFile = testsupport::scratchRoot() + "/none/machine-id"});
    StorageTool::init();
    EXPECT_FALSE(EncryptUtil::instance().hasKey());
    // Secret setters refuse to store anything without a key, leaving neither a data file nor a
    // preference entry.
    EXPECT_FALSE(StorageTool::saveCloudPwd("pw"));
    EXPECT_FALSE(QFileInfo::exists(StorageTool::dataFilePath("cloud_pwd")));
    EXPECT_FALSE(StorageTool::saveDeviceToken("dt"));
    EXPECT_FALSE(SpUtil::getInstance().getString("device_token"));
    // Plain values are unaffected.
    EXPECT_TRUE(StorageTool::saveCloudUsername("alice"));
}

} // namespace
