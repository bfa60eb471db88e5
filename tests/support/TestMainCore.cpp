#include "Paths.h"
#include "TestIsolation.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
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
    return result;
}
