#include "tests/support/TestIsolation.h"

#include "core/Paths.h"
#include "core/crypto/EncryptUtil.h"
#include "core/device/DesktopInfoUtil.h"
#include "core/log/LogData.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/SpUtil.h"
#include "core/util/ServiceHost.h"
#include "l10n/MessageRuntime.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

namespace {

class Isolation : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        startFreshScratchRoot();
        DesktopInfoUtil::setSourceFilesForTesting(QString(), QString());
        EncryptUtil::resetInstance();
        l10n::MessageRuntime::resetInstance();
        AppGlobalData::cloudToken.reset();
        AppGlobalData::cloudPwd.reset();
        LogData::setMemoryLogEnabled(false);
        LogData::clearMemoryLog();
        // Reopens at the new root: an empty store.
        SpUtil::getInstance().reloadForTesting();
        services_ = std::make_unique<ServiceHost>();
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
