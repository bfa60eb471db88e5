#include "Capabilities.h"
#include "TunnelService.h"
#include "TunnelServiceProtocol.h"
#include "process/SignalWatcher.h"
#include "process/StdioChannel.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {
// The service may run with CAP_NET_ADMIN on behalf of an ordinary user: no
// plugin or module is to be loaded from a folder the caller names.
void scrubEnvironment() {
    for (const char* name :
         {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_PLATFORM", "QT_LOGGING_CONF",
          "GIO_MODULE_DIR", "GIO_EXTRA_MODULES", "GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", "http_proxy",
          "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "grpc_proxy", "GRPC_TRACE"})
        ::unsetenv(name);
}
} // namespace

int main(int argc, char** argv) {
    // Everything it writes is private to the user.
    ::umask(077);
    // A write to a vanished program must not end us before the interface is down.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    scrubEnvironment();
    if (argc > 1) {
        std::fprintf(stderr, "tessaro-tunnel-service takes no arguments; the program starts it "
                             "and drives it over stdin.\n");
        return 2;
    }
    QString why;
    if (!raiseNetAdminForChildren(&why))
        std::fprintf(stderr, "tessaro-tunnel-service: %s\n", qPrintable(why));
    SignalWatcher::installHandlers({SIGTERM, SIGINT});

    QCoreApplication app(argc, argv);
    TunnelService service(SystemTools::fromBuild());
    StdioChannel stdio(QStringLiteral("tessaro-tunnel-service"), tunnelproto::kMaxLineBytes);
    SignalWatcher signalWatcher;
    QObject::connect(&stdio, &StdioChannel::lineReceived, &service, &TunnelService::handleCommand);
    QObject::connect(&stdio, &StdioChannel::inputClosed, &service,
                     &TunnelService::handleInputClosed);
    QObject::connect(&signalWatcher, &SignalWatcher::signalReceived, &service,
                     &TunnelService::handleSignal);
    QObject::connect(&service, &TunnelService::output, &stdio, &StdioChannel::send);
    QObject::connect(&service, &TunnelService::finished, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    return app.exec();
}
