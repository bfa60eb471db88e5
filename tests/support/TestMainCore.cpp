#include "ChildSanitizerReports.h"
#include "Paths.h"
#include "TestIsolation.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testsupport::routeChildSanitizerReports();
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Tessaro"));
        testsupport::scratchRoot();
        // The helper programs of this build.
        Paths::setHelperProgramDirForTesting(QStringLiteral(TESSARO_BINARY_DIR "/bin"));
        ::testing::InitGoogleTest(&argc, argv);
        testsupport::installTestIsolation();
        result = RUN_ALL_TESTS();
    }
    // The application's end deletes the cloud calls' network manager; its
    // thread must be gone before OpenSSL cleans up at exit.
    testsupport::waitForNetworkThreadsToEnd();
    // A sanitizer report of a program a test ran fails the run.
    if (testsupport::printChildSanitizerReports())
        result = 1;
    return result;
}
