// The registry of state holders: registration order, creation on first lookup, one instance
// per holder, and holders added later without changes to the registry.
#include "Providers.h"

#include "AppSettingProvider.h"
#include "LogProvider.h"
#include "TestSupport.h"
#include "storage/StorageTool.h"

#include <gtest/gtest.h>

namespace {

// Stand-ins for holders that live in other libraries.
class StandInNetworkHolder : public QObject {
    Q_OBJECT
public:
    StandInNetworkHolder() { ++made; }
    static inline int made = 0;
};

class StandInCloudHolder : public QObject {
    Q_OBJECT
public:
    // Like a holder that reads another one while it is made.
    StandInCloudHolder() : network(&Providers::get<StandInNetworkHolder>()) {}
    StandInNetworkHolder* network;
};

// Each case starts with no holder registered or made.
class ProvidersTest : public ::testing::Test {
protected:
    void SetUp() override {
        Providers::resetForTesting();
        StandInNetworkHolder::made = 0;
    }
    void TearDown() override { Providers::resetForTesting(); }
};

TEST_F(ProvidersTest, RegisteredInOrderAndCreatedOnFirstLookup) {
    StorageTool::init();
    Providers::registerHolders<AppSettingProvider, StandInNetworkHolder, LogProvider,
                               StandInCloudHolder>();
    EXPECT_EQ(Providers::registrationOrder(),
              (QStringList{"AppSettingProvider", "StandInNetworkHolder", "LogProvider",
                           "StandInCloudHolder"}));
    EXPECT_TRUE(Providers::creationOrder().isEmpty());
    EXPECT_FALSE(Providers::isCreated<AppSettingProvider>());
    EXPECT_FALSE(Providers::isCreated<LogProvider>());

    // Registered once: a second registration changes nothing.
    Providers::registerHolder<LogProvider>();
    EXPECT_EQ(Providers::registrationOrder().size(), 4);

    LogProvider& log = Providers::log();
    EXPECT_TRUE(Providers::isCreated<LogProvider>());
    EXPECT_FALSE(Providers::isCreated<AppSettingProvider>());
    EXPECT_EQ(&log, &LogProvider::provider());
    EXPECT_EQ(&log, &Providers::get<LogProvider>());

    StandInCloudHolder& cloud = Providers::get<StandInCloudHolder>();
    EXPECT_EQ(cloud.network, &Providers::get<StandInNetworkHolder>());
    EXPECT_EQ(StandInNetworkHolder::made, 1);

    AppSettingProvider& settings = AppSettingProvider::provider();
    EXPECT_EQ(&settings, &Providers::appSetting());
    // The order of completed creations; a holder made from another's constructor comes first.
    EXPECT_EQ(Providers::creationOrder(),
              (QStringList{"LogProvider", "StandInNetworkHolder", "StandInCloudHolder",
                           "AppSettingProvider"}));
}

TEST_F(ProvidersTest, AnUnregisteredHolderIsStillMadeOnce) {
    StandInNetworkHolder& a = Providers::get<StandInNetworkHolder>();
    StandInNetworkHolder& b = Providers::get<StandInNetworkHolder>();
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(StandInNetworkHolder::made, 1);
    EXPECT_TRUE(Providers::registrationOrder().isEmpty());
    EXPECT_EQ(Providers::creationOrder(), QStringList{"StandInNetworkHolder"});
}

} // namespace

#include "ProvidersTest.moc"
