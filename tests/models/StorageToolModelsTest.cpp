/*
 * Checks that StorageTool keeps the user record as its JSON text under the "userInfo" key and
 * keeps the device list under a key that depends on the saved channel type index, both read back
 * through SpUtil. Records must still read back while a NextStart is alive. Damaged, empty or
 * cleared entries read as absent, and cached devices that cannot be decoded are left out.
 */
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "models/DeviceInfoM.h"
#include "models/UserInfoM.h"
#include "tests/support/NextStart.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// All fields except id and displayStatus are fixed, so the devices in a list differ only in those
// two.
DeviceInfoM device(const char* id, const char* status) {
    DeviceInfoM d;
    d.id = QString::fromLatin1(id);
    d.mac = QStringLiteral("aabbccddeeff");
    d.onlineStatus = 1;
    d.displayStatus = QString::fromLatin1(status);
    return d;
}

} // namespace

TEST(StorageToolModels, UserRecordIsStoredAsItsJsonText) {
    UserInfoM user;
    user.id = QStringLiteral("u1");
    user.username = QStringLiteral("ann");
    user.email = QStringLiteral("ann@example.com");
    user.security = 1;
    ASSERT_TRUE(StorageTool::saveUserInfo(&user));
    EXPECT_EQ(SpUtil::getInstance().getString(QStringLiteral("userInfo")),
              QString::fromUtf8(user.toJsonText()));

    {
        testsupport::NextStart next;
        EXPECT_EQ(StorageTool::getUserInfo(), user);
    }

    // Saving null clears the entry, so both the raw string and the decoded record then read as
    // absent.
    ASSERT_TRUE(StorageTool::saveUserInfo(nullptr));
    EXPECT_FALSE(SpUtil::getInstance().getString(QStringLiteral("userInfo")));
    EXPECT_FALSE(StorageTool::getUserInfo());
}

TEST(StorageToolModels, DamagedUserRecordReadsAsAbsent) {
    // The inputs are non-JSON text, an array, an object whose id is a number, a bare string and
    // cut-off text, and each must read as no user.
    for (const char* stored : {"not json", "[1,2]", R"({"id":5})", R"("text")", "{"}) {
        ASSERT_TRUE(SpUtil::getInstance().putString(QStringLiteral("userInfo"),
                                                    QString::fromLatin1(stored)));
        EXPECT_FALSE(StorageTool::getUserInfo()) << stored;
    }
}

TEST(StorageToolModels, DeviceListCachePerChannel) {
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(4));
    EXPECT_EQ(StorageTool::deviceListKey(), QStringLiteral("device_list_ChannelType.cnrelease"));
    // Nothing has been saved yet under the key for index 4.
    EXPECT_FALSE(StorageTool::localDeviceList());

    // The list is deliberately unsorted ("b" before "a") and ends with a default device, so order
    // and empty fields are both checked.
    const QList<DeviceInfoM> list{device("b", "2.001"), device("a", "1.003"), DeviceInfoM{}};
    ASSERT_TRUE(StorageTool::saveDeviceList(list));
    {
        testsupport::NextStart next;
        EXPECT_EQ(StorageTool::localDeviceList(), list); // stored order, not re-sorted
    }

    // The raw entry holds one JSON object per device, in list order.
    const auto maps = SpUtil::getInstance().getObjectList(StorageTool::deviceListKey());
    ASSERT_TRUE(maps);
    ASSERT_EQ(maps->size(), 3);
    EXPECT_EQ(maps->at(0), list.at(0).toJson());

    // Index 2 yields another key, so the list saved under index 4 is hidden until index 4 is saved
    // again.
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(2));
    EXPECT_FALSE(StorageTool::localDeviceList());
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(4));
    EXPECT_EQ(StorageTool::localDeviceList(), list);

    // An empty list reads back as absent, not as an empty list.
    ASSERT_TRUE(StorageTool::saveDeviceList({}));
    EXPECT_FALSE(StorageTool::localDeviceList());
}

TEST(StorageToolModels, UnreadableCachedDeviceIsSkipped) {
    const DeviceInfoM good = device("a", "001");
    // The second and third entries have mistyped fields, and only the good device comes back.
    ASSERT_TRUE(SpUtil::getInstance().putObjectList(
        StorageTool::deviceListKey(),
        {good.toJson(), QJsonObject{{"mac", 5}}, QJsonObject{{"onlineStatus", "1"}}}));
    EXPECT_EQ(StorageTool::localDeviceList(), QList<DeviceInfoM>{good});
}
