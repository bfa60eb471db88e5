/*
 * A widget test binary's main: every test runs under a QApplication.
 */
#include "tests/support/TestMain.h"

#include <QApplication>
#include <unistd.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As root, WebEngine is told to run without its sandbox; an already chosen platform is kept.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return testsupport::runTestMain(argc, argv, [](int& count, char** values) {
        return std::make_unique<QApplication>(count, values);
    });
}
