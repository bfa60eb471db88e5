#include "tests/support/TestMain.h"

#include "base/ServiceHost.h"
#include "tests/support/ChildSanitizerReports.h"
#include "tests/support/TestIsolation.h"
#include "tests/support/TestSupervisor.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace testsupport {

int runTestMain(int& argc, char** argv, const ApplicationFactory& makeApplication) {
    // What a test starts ends with it, however it ends.
    superviseTestProcess();
    // Before any thread or child exists.
    routeChildSanitizerReports();
    int result = 0;
    {
        const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Tessaro"));
        // What runs outside a case; each case has a host of its own.
        ServiceHost services;
        useScratchRoot(scratchRoot());
        ::testing::InitGoogleTest(&argc, argv);
        installTestIsolation();
        result = RUN_ALL_TESTS();
    }
    // The hosts' end deleted the cloud calls' network managers; their
    // threads must be gone before OpenSSL cleans up at exit.
    waitForNetworkThreadsToEnd();
    // A sanitizer report of a program a test ran fails the run.
    if (printChildSanitizerReports())
        result = 1;
    return result;
}

} // namespace testsupport
