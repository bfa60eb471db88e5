#include "ChildSanitizerReports.h"
#include "Paths.h"
#include "TestIsolation.h"
#include "TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv) {
    testsupport::routeChildSanitizerReports();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    int result = 0;
    {
        QApplication app(argc, argv);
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
