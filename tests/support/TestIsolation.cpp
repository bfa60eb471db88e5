#include "TestIsolation.h"

#include "MessageRuntime.h"
#include "Paths.h"
#include "TestSupport.h"
#include "crypto/EncryptUtil.h"
#include "device/DesktopInfoUtil.h"
#include "log/LogData.h"
#include "storage/AppGlobalData.h"
#include "storage/SpUtil.h"
#include "util/Installable.h"

#include <gtest/gtest.h>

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
        installable::resetAll();
    }
    // The hooks a case installed may point into its fixture, which is gone now.
    void OnTestEnd(const ::testing::TestInfo&) override { installable::resetAll(); }
};

} // namespace

void installTestIsolation() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Isolation);
}

} // namespace testsupport
