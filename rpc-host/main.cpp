#include "RpcHost.h"
#include "process/RpcHostProtocol.h"
#include "process/SignalWatcher.h"
#include "process/StdioChannel.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

// The program's local gRPC server, in a process of its own that lives as long
// as a tunnel: the program itself then loads no gRPC code at start, and all of
// it goes back to the system when the tunnel ends.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 1) {
        std::fprintf(stderr, "tessaro-rpc-host takes no arguments; the program starts it and "
                             "drives it over stdin.\n");
        return 2;
    }
    SignalWatcher::installHandlers({SIGTERM, SIGINT});
    QCoreApplication app(argc, argv);

    RpcHost host;
    StdioChannel stdio(QStringLiteral("tessaro-rpc-host"), rpchostproto::kMaxLineBytes);
    SignalWatcher signalWatcher;
    QObject::connect(&stdio, &StdioChannel::lineReceived, &host, &RpcHost::handleCommand);
    QObject::connect(&stdio, &StdioChannel::inputClosed, &host, &RpcHost::handleInputClosed);
    QObject::connect(&host, &RpcHost::output, &stdio, &StdioChannel::send);
    QObject::connect(&host, &RpcHost::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    QObject::connect(&signalWatcher, &SignalWatcher::signalReceived, &host,
                     &RpcHost::handleInputClosed);
    return app.exec();
}
