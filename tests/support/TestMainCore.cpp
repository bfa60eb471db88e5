#include "Paths.h"
#include "TestIsolation.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro"));
    testsupport::scratchRoot();
    // The helper programs of this build.
    Paths::setHelperProgramDirForTesting(QStringLiteral(TESSARO_BINARY_DIR "/bin"));
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::installTestIsolation();
    return RUN_ALL_TESTS();
}
