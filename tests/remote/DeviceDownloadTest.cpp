// The download's checks of what a device page asks for, without a web engine:
// where the device's cookie may go, and how a "download_file" message reads.
#include "remote/DeviceDownload.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace dd = device_download;

TEST(DeviceDownload, OnlyTheDevicesOwnHttpsAddressGetsItsCookie) {
    struct Case {
        const char* url;
        const char* channelIp;
        bool device;
    };
    const Case cases[] = {
        {"https://10.66.0.7/api/log?id=1", "10.66.0.7", true},
        {"https://127.0.0.1:8443/files/a.bin", "127.0.0.1:8443", true},
        {"https://[fd00::7]/x", "[fd00::7]", true},
        // Another scheme, host or port.
        {"http://10.66.0.7/x", "10.66.0.7", false},
        {"https://10.66.0.8/x", "10.66.0.7", false},
        {"https://10.66.0.7:444/x", "10.66.0.7", false},
        {"https://10.66.0.7/x", "10.66.0.7:8443", false},
        // A path that turns the device's address into user information.
        {"https://10.66.0.7@example.com/x", "10.66.0.7", false},
        {"https://user:pw@10.66.0.7/x", "10.66.0.7", false},
        // No device address, or none at all.
        {"https:///x", "", false},
        {"https://10.66.0.7/x", "", false},
        {"", "10.66.0.7", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dd::isDeviceDownloadUrl(QUrl(QString::fromLatin1(c.url)),
                                          QString::fromLatin1(c.channelIp)),
                  c.device)
            << c.url << " on " << c.channelIp;
}

TEST(DeviceDownload, TheMessageGivesTheAddressOnTheDeviceAndTheName) {
    QString error;
    auto read = [&](const char* message) {
        error.clear();
        return dd::parseRequest(QString::fromUtf8(message), QStringLiteral("10.66.0.7"), &error);
    };
    const auto full =
        read(R"({"type":"download_file","payload":{"url":"/api/log","fileName":"a.zip"}})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->url, "https://10.66.0.7/api/log");
    EXPECT_EQ(full->fileName, "a.zip");
    // Without a name the default is suggested; an empty name stays empty.
    const auto unnamed = read(R"({"payload":{"url":"/x"}})");
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->fileName, dd::kDefaultFileName);
    const auto emptyName = read(R"({"payload":{"url":"/x","fileName":""}})");
    ASSERT_TRUE(emptyName);
    EXPECT_EQ(emptyName->fileName, QString());
    // A payload that is no object: no address and no name.
    const auto bare = read(R"({"type":"download_file","payload":"x"})");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->url.isEmpty());
    EXPECT_FALSE(bare->fileName);
    const auto noPath = read(R"({"payload":{"fileName":"b.zip"}})");
    ASSERT_TRUE(noPath);
    EXPECT_TRUE(noPath->url.isEmpty());
    // Not an object at all.
    EXPECT_FALSE(read("download_file"));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(read(R"(["download_file"])"));
    EXPECT_EQ(error, "not a JSON object");
}
