#include "Capabilities.h"
#include "TunnelService.h"
#include "TunnelServiceProtocol.h"
#include "process/StdioHost.h"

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
    std::signal(SIGHUP, SIG_IGN);
    scrubEnvironment();
    // It ignores SIGPIPE as well: a write to a vanished program must not end
    // us before the interface is down.
    if (!prepareStdioHost("tessaro-tunnel-service", argc))
        return 2;
    QString why;
    if (!raiseNetAdminForChildren(&why))
        std::fprintf(stderr, "tessaro-tunnel-service: %s\n", qPrintable(why));

    QCoreApplication app(argc, argv);
    TunnelService service(SystemTools::fromBuild());
    return runStdioHost(service, QStringLiteral("tessaro-tunnel-service"),
                        tunnelproto::kMaxLineBytes);
}
