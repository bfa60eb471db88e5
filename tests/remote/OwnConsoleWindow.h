#pragma once

#include "console/ConsoleWindow.h"
#include "tests/support/TestSupport.h"

#include <QPointer>

namespace remotetest {

// A console window of the case's own, closed and gone when this ends: a
// failed step leaves no window (nor its dialogs) to the next case.
class OwnConsoleWindow {
public:
    OwnConsoleWindow()
        : window(new ConsoleWindow(
              {QStringLiteral("Tessaro"), QSize(640, 480),
               testsupport::scratchRoot() + QStringLiteral("/KVM/WebView2Data")})) {}
    ~OwnConsoleWindow() {
        if (window)
            window->closeQuietly();
        testsupport::waitUntil([&] { return !window; });
    }
    OwnConsoleWindow(const OwnConsoleWindow&) = delete;
    OwnConsoleWindow& operator=(const OwnConsoleWindow&) = delete;

    QPointer<ConsoleWindow> window;
};

} // namespace remotetest
