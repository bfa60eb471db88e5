// Build channel -> region, base URL, web links and version file.
#include "core/config/AppLink.h"
#include "core/config/BuildConfig.h"
#include "core/config/ChannelType.h"
#include "core/config/ConfigText.h"
#include "core/config/KvmRegion.h"
#include "core/storage/SpUtil.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE in a void helper returns only from the helper, not from the calling test. A failed
// store is reported, but the test goes on.
void storeChannel(std::optional<int> index) {
    if (index) {
        ASSERT_TRUE(SpUtil::getInstance().putInt(QStringLiteral("channel_type"), *index));
    } else {
        // Removing the key is the "nothing stored" case, which the table expects to read as dev.
        SpUtil::getInstance().remove(QStringLiteral("channel_type"));
    }
}

// Expected global links, built from the build's global hosts. The document file names differ from
// the China ones, so a wrong host or a wrong file name both fail.
struct GlobalLinks {
    QString terms = fromView(BuildConfig::staticHostGlobal) +
                    "/www/images/products/qn-tq4/tq4_user-service-agreement_20250225.pdf";
    QString privacy = fromView(BuildConfig::staticHostGlobal) +
                      "/www/images/products/qn-tq4/tq4_privacy-policy_20250225.pdf";
    QString manual = fromView(BuildConfig::docsHostGlobal) + "/router/en/4/user_guide/qn-tq4/";
    QString contacts = fromView(BuildConfig::webHostGlobal) + "/contacts/";
};

// Expected China links. The manual path has a different layout from the global one, not just a
// different host.
struct ChinaLinks {
    QString terms = fromView(BuildConfig::staticHostCn) +
                    "/www/images/products/qn-tq4/tq4_user-service-agreement_20250224.pdf";
    QString privacy = fromView(BuildConfig::staticHostCn) +
                      "/www/images/products/qn-tq4/tq4_privacy-policy_20250224.pdf";
    QString manual = fromView(BuildConfig::docsHostCn) + "/kvm/user_guide/qn-tq4/";
    QString contacts = fromView(BuildConfig::webHostCn) + "/contacts/";
};

struct ChannelCase {
    std::optional<int> stored;
    ChannelType channel;
    const char* name;
    KvmRegion region;
    std::string_view baseUrl;
    bool china;
    const char* versionFile;
};

// Indices 0 through 5 map one to one onto channels. A missing key, 9 and -1 all read as dev. Index
// 5 (obl) uses the omb region but keeps global links and the test version file, while only 3 and 4
// count as China.
const ChannelCase kChannels[] = {
    {std::nullopt, ChannelType::dev, "dev", KvmRegion::dev, BuildConfig::apiDev, false,
     "app_version_test.json"},
    {0, ChannelType::dev, "dev", KvmRegion::dev, BuildConfig::apiDev, false,
     "app_version_test.json"},
    {1, ChannelType::test, "test", KvmRegion::test, BuildConfig::apiTest, false,
     "app_version_test.json"},
    {2, ChannelType::release, "release", KvmRegion::release, BuildConfig::apiRelease, false,
     "app_version.json"},
    {3, ChannelType::cntest, "cntest", KvmRegion::testcn, BuildConfig::apiTestCn, true,
     "app_version_cnTest.json"},
    {4, ChannelType::cnrelease, "cnrelease", KvmRegion::releasecn, BuildConfig::apiReleaseCn, true,
     "app_version_cn.json"},
    {5, ChannelType::obl, "obl", KvmRegion::omb, BuildConfig::apiOmb, false,
     "app_version_test.json"},
    // Out of range reads as dev.
    {9, ChannelType::dev, "dev", KvmRegion::dev, BuildConfig::apiDev, false,
     "app_version_test.json"},
    {-1, ChannelType::dev, "dev", KvmRegion::dev, BuildConfig::apiDev, false,
     "app_version_test.json"},
};

} // namespace

// Every case overwrites the store before reading, so the cases run in any order. The results show
// that each reader consults the store on every call.
TEST(ChannelRegionLinks, EveryStoredIndexSelectsItsRegionLinksAndVersionFile) {
    for (const ChannelCase& c : kChannels) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : std::string("none"));
        storeChannel(c.stored);
        EXPECT_EQ(currentChannelType(), c.channel);
        EXPECT_EQ(channelTypeName(currentChannelType()), QLatin1String(c.name));
        EXPECT_EQ(isChinaChannel(currentChannelType()), c.china);
        EXPECT_EQ(KvmRegionTool::defautMainRegion(), c.region);
        EXPECT_EQ(kvmRegionBaseUrl(KvmRegionTool::defautMainRegion()), fromView(c.baseUrl));
        // The version file always lives on the global static host, even for China channels. Only
        // the file name depends on the channel.
        EXPECT_EQ(AppLink::versionFileUrl(),
                  fromView(BuildConfig::staticHostGlobal) + "/app/kvm/" + c.versionFile);
        if (c.china) {
            const ChinaLinks cn;
            EXPECT_EQ(AppLink::termsOfServiceUrl(), cn.terms);
            EXPECT_EQ(AppLink::privacyPolicy(), cn.privacy);
            EXPECT_EQ(AppLink::userManualUrl(), cn.manual);
            EXPECT_EQ(AppLink::contacts(), cn.contacts);
        } else {
            const GlobalLinks global;
            EXPECT_EQ(AppLink::termsOfServiceUrl(), global.terms);
            EXPECT_EQ(AppLink::privacyPolicy(), global.privacy);
            EXPECT_EQ(AppLink::userManualUrl(), global.manual);
            EXPECT_EQ(AppLink::contacts(), global.contacts);
        }
    }
}

TEST(ChannelRegionLinks, NothingStoredIsDevWithGlobalLinks) {
    storeChannel(std::nullopt);
    EXPECT_EQ(KvmRegionTool::defautMainRegion(), KvmRegion::dev);
    EXPECT_EQ(kvmRegionBaseUrl(KvmRegionTool::defautMainRegion()), fromView(BuildConfig::apiDev));
    EXPECT_EQ(AppLink::contacts(), GlobalLinks().contacts);
    EXPECT_EQ(AppLink::termsOfServiceUrl(), GlobalLinks().terms);
}

// Switching from 4 to 5 between calls must change the region and the links at once, which rules
// out any value cached from the first read.
TEST(ChannelRegionLinks, AChangedIndexTakesEffectOnTheNextCall) {
    storeChannel(4);
    EXPECT_EQ(KvmRegionTool::defautMainRegion(), KvmRegion::releasecn);
    EXPECT_EQ(AppLink::userManualUrl(), ChinaLinks().manual);
    // The log view's environment selector stores 5: partner deployment, global links.
    storeChannel(5);
    EXPECT_EQ(kvmRegionBaseUrl(KvmRegionTool::defautMainRegion()), fromView(BuildConfig::apiOmb));
    EXPECT_EQ(AppLink::userManualUrl(), GlobalLinks().manual);
    EXPECT_EQ(AppLink::privacyPolicy(), GlobalLinks().privacy);
}

TEST(ChannelRegionLinks, RegionsCarryTheirConfiguredBaseUrls) {
    const std::pair<KvmRegion, std::string_view> table[] = {
        {KvmRegion::dev, BuildConfig::apiDev},
        {KvmRegion::test, BuildConfig::apiTest},
        {KvmRegion::release, BuildConfig::apiRelease},
        {KvmRegion::testcn, BuildConfig::apiTestCn},
        {KvmRegion::releasecn, BuildConfig::apiReleaseCn},
        {KvmRegion::omb, BuildConfig::apiOmb},
    };
    // Every region and static host is told apart from every other.
    QSet<QString> distinct{fromView(BuildConfig::staticHostGlobal),
                           fromView(BuildConfig::staticHostCn)};
    // Each base URL must use https and must match its configured value exactly.
    for (const auto& [region, url] : table) {
        EXPECT_EQ(kvmRegionBaseUrl(region), fromView(url));
        EXPECT_TRUE(kvmRegionBaseUrl(region).startsWith(QLatin1String("https://")));
        distinct.insert(kvmRegionBaseUrl(region));
    }
    // Six region URLs plus two static hosts make 8. A smaller set would mean two of them coincide,
    // including a region URL equal to a static host.
    EXPECT_EQ(distinct.size(), 8);
}
