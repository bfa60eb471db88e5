#include "console/ConsoleHost.h"
#include "core/process/ConsoleProtocol.h"
#include "core/process/StdioHost.h"

#include <QApplication>

// The program's console windows, in a process of their own: the program
// itself then carries no browser engine and no GL stack while no console is
// open, and all of it goes back to the system when the last console closes.
int main(int argc, char** argv) {
    if (!prepareStdioHost("tessaro-console", argc))
        return 2;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine keeps its pages out of the accessibility tree on Linux
    // unless asked: a screen reader then reads the console's pages as well.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro"));
    // The console windows belong to the program's desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.veltrix.Tessaro"));
    // Windows come and go on the program's word; only its end of input ends us.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    ConsoleHost host;
    return runStdioHost(host, QStringLiteral("tessaro-console"), consoleproto::kMaxLineBytes);
}
