// The browser launcher and the four link openers, with a recording opener in
// place of the system browser.
#include "desktop/UrlLaunchUtil.h"

#include "core/config/AppLink.h"
#include "core/storage/SpUtil.h"
#include "desktop/AppLinkTool.h"

#include <QList>
#include <QUrl>
#include <gtest/gtest.h>

namespace {
// Before each test, the fixture installs an opener that records every URL handed to the platform
// and returns answer. Each test therefore starts with an empty list and a true answer.
class RecordingOpener : public ::testing::Test {
protected:
    void SetUp() override {
        UrlLaunchHooks::install({.opener = [this](const QUrl& url) {
            opened.append(url);
            return answer;
        }});
    }

    QList<QUrl> opened;
    bool answer = true;
};
} // namespace

// With checking on, each of these fails before the opener runs. The list covers unknown or local
// schemes, a script URL, a scheme with no host or address, and text that is not a URL.
TEST_F(RecordingOpener, CheckedUrlThatCannotBeOpenedGivesFalseWithoutOpening) {
    const char* unopenable[] = {
        "foo-unknown-scheme://host/path",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "https://",
        "http:relative",
        "not a url at all",
        "mailto:",
        "",
    };
    for (const char* url : unopenable)
        EXPECT_FALSE(UrlLaunchUtil::open(QString::fromLatin1(url), true)) << url;
    EXPECT_TRUE(opened.isEmpty());
}

// The false answer on the third call comes from the opener, and that URL is still recorded, so
// three URLs are opened.
TEST_F(RecordingOpener, CheckedOpenableUrlIsOpenedAndGivesThePlatformAnswer) {
    EXPECT_TRUE(UrlLaunchUtil::open(QStringLiteral("https://example.test/a?b=1"), true));
    EXPECT_TRUE(UrlLaunchUtil::open(QStringLiteral("mailto:support@example.test"), true));
    answer = false;
    EXPECT_FALSE(UrlLaunchUtil::open(QStringLiteral("http://example.test/"), true));
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.test/a?b=1")));
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("mailto"));
}

// Without checking, even an unknown scheme reaches the opener. An empty string gives false without
// reaching it, which leaves a single recorded URL.
TEST_F(RecordingOpener, UncheckedOpenHandsAnyParsableUrlToThePlatform) {
    EXPECT_TRUE(UrlLaunchUtil::open(QStringLiteral("foo-unknown-scheme://host/path")));
    EXPECT_FALSE(UrlLaunchUtil::open(QString()));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("foo-unknown-scheme"));
}

TEST_F(RecordingOpener, LinkOpenersOpenTheCurrentChannelsPages) {
    // Channel 0 uses global links and channel 4 uses China links, so both link sets are opened.
    // The list is cleared per channel, so each check sees only that channel's four URLs, in call
    // order.
    for (int channel : {0, 4}) {
        ASSERT_TRUE(SpUtil::getInstance().putInt(QStringLiteral("channel_type"), channel));
        opened.clear();
        AppLinkTool::openTermsOfService();
        AppLinkTool::openPrivacyPolicy();
        AppLinkTool::openUserManual();
        AppLinkTool::openContacts();
        ASSERT_EQ(opened.size(), 4) << channel;
        EXPECT_EQ(opened[0], QUrl(AppLink::termsOfServiceUrl()));
        EXPECT_EQ(opened[1], QUrl(AppLink::privacyPolicy()));
        EXPECT_EQ(opened[2], QUrl(AppLink::userManualUrl()));
        EXPECT_EQ(opened[3], QUrl(AppLink::contacts()));
        for (const QUrl& url : opened)
            EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    }
}
