#include "ConsoleHost.h"
#include "process/ConsoleProtocol.h"
#include "process/SignalWatcher.h"
#include "process/StdioChannel.h"

#include <QApplication>
#include <csignal>
#include <cstdio>

// The program's console windows, in a process of their own: the program
// itself then carries no browser engine and no GL stack while no console is
// open, and all of it goes back to the system when the last console closes.
int main(int argc, char** argv) {
    // A write to a vanished program must not end us; its end of input follows.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 1) {
        std::fprintf(stderr, "tessaro-console takes no arguments; the program starts it and "
                             "drives it over stdin.\n");
        return 2;
    }
    SignalWatcher::installHandlers({SIGTERM, SIGINT});

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro"));
    // The console windows belong to the program's desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.veltrix.Tessaro"));
    // Windows come and go on the program's word; only its end of input ends us.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    ConsoleHost host;
    StdioChannel stdio(QStringLiteral("tessaro-console"), consoleproto::kMaxLineBytes);
    SignalWatcher signalWatcher;
    QObject::connect(&stdio, &StdioChannel::lineReceived, &host, &ConsoleHost::handleCommand);
    QObject::connect(&stdio, &StdioChannel::inputClosed, &host, &ConsoleHost::handleInputClosed);
    QObject::connect(&host, &ConsoleHost::output, &stdio, &StdioChannel::send);
    QObject::connect(&host, &ConsoleHost::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    QObject::connect(&signalWatcher, &SignalWatcher::signalReceived, &host,
                     &ConsoleHost::handleInputClosed);
    return app.exec();
}
