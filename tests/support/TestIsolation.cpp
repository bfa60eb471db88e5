#include "tests/support/TestIsolation.h"

#include "core/Paths.h"
#include "core/crypto/EncryptUtil.h"
#include "core/device/DesktopInfoUtil.h"
#include "core/log/LogData.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/SpUtil.h"
#include "core/util/Installable.h"
#include "l10n/MessageRuntime.h"
#include "tests/support/TestSupport.h"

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
