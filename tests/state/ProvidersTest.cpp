// The registry of state holders: registration order, creation on first lookup, one instance
// per holder, and holders added later without changes to the registry.  The installed
// hooks and options, which every test gets back at their defaults.
#include "state/Providers.h"

#include "base/ServiceHost.h"
#include "core/storage/StorageTool.h"
#include "core/util/Installable.h"
#include "state/AppSettingProvider.h"
#include "state/LogProvider.h"
#include "tests/support/TestSupport.h"

#include <functional>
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

// A holder with timings, made with the default ones unless a test gives its own.
class StandInTimedHolder : public QObject {
    Q_OBJECT
public:
    explicit StandInTimedHolder(int delayMs = 1000) : delayMs(delayMs) {}
    const int delayMs;
};

// Each case starts with no holder registered or made.
class ProvidersTest : public ::testing::Test {
protected:
    void SetUp() override { StandInNetworkHolder::made = 0; }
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

TEST_F(ProvidersTest, ATestsArgumentsMakeTheHolderOnItsFirstLookupInItsHost) {
    Providers::makeWith<StandInTimedHolder>(20);
    Providers::registerHolders<StandInNetworkHolder, StandInTimedHolder>();
    EXPECT_EQ(Providers::registrationOrder(),
              (QStringList{"StandInNetworkHolder", "StandInTimedHolder"}));
    EXPECT_FALSE(Providers::isCreated<StandInTimedHolder>());
    StandInTimedHolder& made = Providers::get<StandInTimedHolder>();
    EXPECT_EQ(made.delayMs, 20);
    EXPECT_EQ(&made, &Providers::get<StandInTimedHolder>());
    EXPECT_EQ(Providers::creationOrder(), QStringList{"StandInTimedHolder"});

    {
        // Another host has holders of its own, made with the defaults.
        ServiceHost other;
        EXPECT_TRUE(Providers::creationOrder().isEmpty());
        EXPECT_EQ(Providers::get<StandInTimedHolder>().delayMs, 1000);
    }
    EXPECT_EQ(&made, &Providers::get<StandInTimedHolder>());
}

struct StandInHooks : Installable<StandInHooks> {
    std::function<int()> answer;
    int delayMs = 250;
};

TEST(Installable, AValueStaysInstalledUntilItsHostEnds) {
    EXPECT_FALSE(StandInHooks::current().answer);
    StandInHooks::install({.answer = [] { return 42; }});
    ASSERT_TRUE(StandInHooks::current().answer);
    EXPECT_EQ(StandInHooks::current().answer(), 42);
    EXPECT_EQ(StandInHooks::current().delayMs, 250); // not named: its default
    StandInHooks changed = StandInHooks::current();
    changed.delayMs = 5;
    StandInHooks::install(changed);
    EXPECT_EQ(StandInHooks::current().answer(), 42);
    EXPECT_EQ(StandInHooks::current().delayMs, 5);

    {
        ServiceHost other;
        EXPECT_FALSE(StandInHooks::current().answer);
        EXPECT_EQ(StandInHooks::current().delayMs, 250);
        StandInHooks::install({.delayMs = 7});
    }
    EXPECT_EQ(StandInHooks::current().delayMs, 5);
}

// Whichever of the two runs second in one process finds what the first installed gone.
TEST(Installable, EachTestStartsWithTheDefaults) {
    EXPECT_EQ(StandInHooks::current().delayMs, 250);
    StandInHooks::install({.delayMs = 1});
}

TEST(Installable, EachTestStartsWithTheDefaultsAgain) {
    EXPECT_EQ(StandInHooks::current().delayMs, 250);
    StandInHooks::install({.delayMs = 2});
}

} // namespace

#include "ProvidersTest.moc"
