#include "core/process/JsonLines.h"
#include "core/process/StdioHost.h"
#include "tunnel-service/RouteApplier.h"
#include "tunnel-service/ServiceLog.h"
#include "tunnel-service/TunnelService.h"
#include "tunnel-service/UserSlots.h"
#include "tunnel/TunnelServiceProtocol.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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

void writeWhole(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the caller is gone
        done += n;
    }
}

struct Options {
    QString runFolder = QStringLiteral("/run/tessaro-tunnel");
    UserSlots::Limits limits;
    // The step that follows an instance's end, however it ended.
    bool ended = false;
};

// The unit's own options (`--name=value`); nothing else is taken.
bool readOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        const QString value = arg.section(QLatin1Char('='), 1);
        bool ok = false;
        const int number = value.toInt(&ok);
        if (name == QLatin1String("--run-folder") && value.startsWith(QLatin1Char('/'))) {
            options->runFolder = value;
        } else if (name == QLatin1String("--connections-per-user") && ok && number > 0) {
            options->limits.connections = number;
        } else if (name == QLatin1String("--tunnels-per-user") && ok && number > 0) {
            options->limits.tunnels = number;
        } else if (arg == QLatin1String("--ended")) {
            options->ended = true;
        } else {
            std::fprintf(stderr, "tessaro-tunnel-service: unknown option %s\n", argv[i]);
            return false;
        }
    }
    return true;
}
// This run's name in its record: systemd's invocation id, which the unit's
// ExecStopPost= sees too.  None without systemd.
QString instanceName() {
    const QString id = qEnvironmentVariable("INVOCATION_ID");
    return RouteApplier::isInstance(id) ? id : QString();
}

// Ends the application with 0 once they are gone, 1 when they stay.
QCoro::Task<> removeLeftovers(RouteApplier* routing, QString instance) {
    if (const QString why = co_await routing->lock(); !why.isEmpty()) {
        serviceLog(QStringLiteral("the ended tunnel's leftovers stay for the next start: ") + why);
        QCoreApplication::exit(1);
        co_return;
    }
    co_await routing->removeDead(instance);
    routing->unlock();
    QCoreApplication::exit(0);
}

// After an instance ended, by a stop or a SIGKILL: what its record names
// goes, and nothing else.  Its connection is not read.
int cleanUpAfter(const Options& options, char** argv) {
    const QString instance = instanceName();
    if (instance.isEmpty())
        return 0; // nothing to tell its record by
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    UserSlots userSlots(options.runFolder, ::getuid(), options.limits);
    const SystemTools tools = SystemTools::fromBuild();
    RouteApplier routing(RoutingTools{tools.ip, tools.wg, tools.nft}, ::getuid(), &userSlots);
    QMetaObject::invokeMethod(
        &app, [&routing, instance] { removeLeftovers(&routing, instance); }, Qt::QueuedConnection);
    return app.exec();
}
} // namespace

// One tunnel for one connection to the service's socket: the connection is
// stdin and stdout (systemd's Accept=yes, or systemd-socket-activate --inetd).
int main(int argc, char** argv) {
    // wireguard-go's control socket is for root alone.
    ::umask(077);
    std::signal(SIGHUP, SIG_IGN);
    // A refusal written to a caller that already left must not end us by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    scrubEnvironment();
    Options options;
    if (!readOptions(argc, argv, &options))
        return 2;
    if (options.ended)
        return cleanUpAfter(options, argv);
    // Whose connection this is, before the protocol moves off stdin.
    const uid_t user = UserSlots::peerOf(STDIN_FILENO);
    // A connection over its user's limit costs nothing more than this: told,
    // then closed, before any of its input is read or anything is set up.
    auto userSlots = std::make_unique<UserSlots>(options.runFolder, user, options.limits);
    if (const QString refusal = userSlots->takeConnection(); !refusal.isEmpty()) {
        serviceLog(QStringLiteral("connection of user %1 refused: ").arg(user) + refusal);
        for (const QJsonObject& line : TunnelService::connectionRefusal(refusal))
            writeWhole(STDOUT_FILENO, jsonlines::encode(line));
        return 0;
    }
    // Its options are read above.
    if (!prepareStdioHost("tessaro-tunnel-service", 1))
        return 2;

    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    TunnelService service(SystemTools::fromBuild(), std::move(userSlots), instanceName());
    return runStdioHost(service, QStringLiteral("tessaro-tunnel-service"),
                        tunnelproto::kMaxLineBytes);
}
