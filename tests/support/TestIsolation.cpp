#include "tests/support/TestIsolation.h"

#include "base/ServiceHost.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

namespace {

class Isolation : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        services_ = std::make_unique<ServiceHost>();
        // In the case's host: its store opens there, empty.
        startFreshScratchRoot();
    }
    // What the case made ends with it, newest first: the hooks it installed may point into
    // its fixture, which is gone now.
    void OnTestEnd(const ::testing::TestInfo&) override { services_.reset(); }

    std::unique_ptr<ServiceHost> services_;
};

} // namespace

void installTestIsolation() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Isolation);
}

} // namespace testsupport
