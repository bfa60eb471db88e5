// The owner of the long-lived services: made once, in order, ended in reverse.
#include "base/ServiceHost.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

QStringList& journal() {
    static QStringList lines;
    return lines;
}

// Notes its making and its end, and what it still finds of the older one while it ends.
struct First {
    First() { journal() << "make First"; }
    ~First() { journal() << "end First"; }
    int value = 1;
};
struct Second {
    Second() : first(ServiceHost::get<First>()) { journal() << "make Second"; }
    ~Second() {
        First* still = ServiceHost::find<First>();
        journal() << (still == &first ? "end Second (First still there)" : "end Second alone");
    }
    First& first;
};
struct Options {
    int delayMs = 1000;
};
struct WithOptions {
    explicit WithOptions(Options o = {}) : options(o) {}
    Options options;
};
// Asks at its end for the service it names: one made after it has ended by then.
template <typename Asked> struct AsksAtItsEnd {
    ~AsksAtItsEnd() { ServiceHost::get<Asked>(); }
};
struct Late {};
struct NeverMade {};

struct MadeByItsMaker {
    static std::unique_ptr<MadeByItsMaker> makeService() {
        auto made = std::make_unique<MadeByItsMaker>();
        made->byMaker = true;
        return made;
    }
    bool byMaker = false;
};

} // namespace

TEST(ServiceHost, ServicesEndInTheReverseOrderOfTheirMaking) {
    journal().clear();
    {
        ServiceHost host;
        host.make<WithOptions>();
        ServiceHost::get<Second>(); // makes First on the way
        EXPECT_EQ(&ServiceHost::get<First>(), &ServiceHost::get<Second>().first);
        EXPECT_EQ(journal(), (QStringList{"make First", "make Second"}));
    }
    EXPECT_EQ(journal(), (QStringList{"make First", "make Second", "end Second (First still there)",
                                      "end First"}));
}

TEST(ServiceHost, AHostSeesOnlyItsOwnServicesAndTheOuterOneComesBack) {
    ServiceHost outer;
    First& outers = ServiceHost::get<First>();
    outers.value = 5;
    {
        ServiceHost inner;
        EXPECT_EQ(ServiceHost::find<First>(), nullptr);
        EXPECT_EQ(ServiceHost::get<First>().value, 1);
        EXPECT_NE(&ServiceHost::get<First>(), &outers);
        EXPECT_EQ(&ServiceHost::current(), &inner);
    }
    EXPECT_EQ(&ServiceHost::current(), &outer);
    EXPECT_EQ(&ServiceHost::get<First>(), &outers);
    EXPECT_EQ(ServiceHost::get<First>().value, 5);
}

TEST(ServiceHost, AServicePutOrMadeWithOptionsIsTheOneLookedUp) {
    ServiceHost host;
    WithOptions& made = host.make<WithOptions>(Options{.delayMs = 20});
    EXPECT_EQ(&ServiceHost::get<WithOptions>(), &made);
    EXPECT_EQ(ServiceHost::get<WithOptions>().options.delayMs, 20);

    auto own = std::make_unique<First>();
    First* placed = own.get();
    host.put(std::move(own));
    EXPECT_EQ(&ServiceHost::get<First>(), placed);

    EXPECT_TRUE(ServiceHost::get<MadeByItsMaker>().byMaker);
}

// Threads' first lookups may each make one (a constructor may look up others, so it
// runs outside the host's lock): it keeps no journal.
namespace {
struct Shared {
    int value = 1;
};
} // namespace

TEST(ServiceHost, LookupsFromManyThreadsShareOneService) {
    ServiceHost host;
    std::vector<Shared*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &ServiceHost::get<Shared>(); });
    for (std::thread& t : threads)
        t.join();
    for (Shared* s : seen)
        EXPECT_EQ(s, &ServiceHost::get<Shared>());
}

TEST(ServiceHostDeath, AServiceMadeTwiceStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ServiceHost host;
            host.make<First>();
            host.make<First>();
        },
        "made twice");
}

TEST(ServiceHost, MakeInOrderKeepsWhatWasPutBeforeAndNotesHowEachCame) {
    using Origin = ServiceHost::Origin;
    ServiceHost host;
    auto own = std::make_unique<First>();
    First* put = own.get();
    host.put(std::move(own));
    EXPECT_EQ(&host.makeInOrder<First>(), put);
    host.makeInOrder<WithOptions>();
    ServiceHost::get<MadeByItsMaker>();
    EXPECT_EQ(host.made(),
              (std::vector<ServiceHost::Made>{{typeid(First), Origin::put},
                                              {typeid(WithOptions), Origin::ordered},
                                              {typeid(MadeByItsMaker), Origin::lookup}}));
}

// Nothing is made while the host ends: a service that asks then for one already ended, or
// for one never made, stops the program with both names.
TEST(ServiceHostDeath, AServiceAskedForWhileTheHostEndsStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ServiceHost host;
            host.make<AsksAtItsEnd<Late>>();
            host.make<Late>();
        },
        "Late was asked for by the end of .*AsksAtItsEnd<.*Late>");
    EXPECT_DEATH(
        {
            ServiceHost host;
            host.make<AsksAtItsEnd<NeverMade>>();
        },
        "NeverMade was asked for by the end of .*AsksAtItsEnd<.*NeverMade>");
}

TEST(ServiceHostDeath, AServiceALookupMadeBeforeItsPlaceInTheOrderStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ServiceHost host;
            ServiceHost::get<First>();
            host.makeInOrder<First>();
        },
        "First was made by a lookup before its place in the order");
}
