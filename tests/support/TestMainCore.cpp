/*
 * A core-only test binary's main: every test under a QCoreApplication.
 */
#include "tests/support/TestMain.h"

int main(int argc, char** argv) {
    return testsupport::runTestMain(argc, argv, [](int& count, char** values) {
        return std::make_unique<QCoreApplication>(count, values);
    });
}
