#include "core/process/StdioHost.h"
#include "tunnel-service/TunnelService.h"
#include "tunnel/TunnelServiceProtocol.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>

namespace {
// The service runs as root for whoever connected: no plugin or module is to be
// loaded from a folder the caller names, and it talks to loopback only.
void scrubEnvironment() {
    for (const char* name :
         {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_PLATFORM", "QT_LOGGING_CONF",
          "GIO_MODULE_DIR", "GIO_EXTRA_MODULES", "GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", "http_proxy",
          "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "grpc_proxy", "GRPC_TRACE"})
        ::unsetenv(name);
}
} // namespace

// One tunnel for one connection to the service's socket: the connection is
// stdin and stdout (systemd's Accept=yes, or systemd-socket-activate --inetd).
int main(int argc, char** argv) {
    // wireguard-go's control socket is for root alone.
    ::umask(077);
    std::signal(SIGHUP, SIG_IGN);
    scrubEnvironment();
    // It ignores SIGPIPE as well: a write to a vanished program must not end
    // us before the interface is down.
    if (!prepareStdioHost("tessaro-tunnel-service", argc))
        return 2;

    QCoreApplication app(argc, argv);
    TunnelService service(SystemTools::fromBuild());
    return runStdioHost(service, QStringLiteral("tessaro-tunnel-service"),
                        tunnelproto::kMaxLineBytes);
}
